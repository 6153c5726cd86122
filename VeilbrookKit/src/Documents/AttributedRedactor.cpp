#include "VeilbrookKit/AttributedRedactor.h"

#include "VeilbrookKit/GraphemeIndex.h"

#include <algorithm>
#include <limits>

namespace veilbrook {

namespace {

struct Replacement {
    qsizetype location;
    qsizetype length;
    QString token;
};

} // namespace

StyledText AttributedRedactor::apply(const std::vector<DetectedEntity>& findings, const StyledText& text)
{
    const QString plain = text.string();
    const GraphemeIndex index(plain);

    std::vector<Replacement> planned;
    for (const DetectedEntity& finding : findings) {
        if (!finding.isEnabled || !finding.tokenLabel || !finding.isTextLocus())
            continue;
        // Placed by user-perceived characters, then converted back to UTF-16.
        const auto offsets = index.offsets(finding.locus.range());
        if (!offsets)
            continue;
        const auto range = index.utf16Range(offsets->start, offsets->length);
        if (!range)
            continue;
        planned.push_back({ range->start, range->length(), *finding.tokenLabel });
    }

    std::stable_sort(planned.begin(), planned.end(),
        [](const Replacement& a, const Replacement& b) { return a.location > b.location; });

    StyledText copy = text;
    qsizetype bound = std::numeric_limits<qsizetype>::max();
    for (const Replacement& r : planned) {
        if (r.location + r.length > bound)
            continue;
        if (r.location >= copy.length())
            continue;
        copy.replace(r.location, r.length, r.token, copy.attributesAt(r.location));
        bound = r.location;
    }
    return copy;
}

} // namespace veilbrook
