/*
 * Swaps the findings in a styled text for their tokens. Findings are placed on the plain string,
 * sorted from the end, thinned so that none overlap, and handed to the text as one batch of edits.
 */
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

    // Chosen from the end, as one replacement after another would be, and
    // then made in one pass over the runs.
    std::vector<StyledText::Edit> edits;
    qsizetype bound = std::numeric_limits<qsizetype>::max();
    qsizetype length = text.length();
    for (Replacement& r : planned) {
        // Where two findings overlap, the one that starts later stays: with 12 to 18 kept, bound
        // is 12, so 10 to 15 is dropped. Of two with the same range the first in findings stays,
        // which is why the sort must be stable.
        if (r.location + r.length > bound)
            continue;
        if (r.location >= length)
            continue;
        length += r.token.size() - r.length;
        bound = r.location;
        edits.push_back({ r.location, r.length, std::move(r.token) });
    }
    // replaceEach gets the edits in rising order, with offsets into the unedited text.
    std::reverse(edits.begin(), edits.end());
    StyledText copy = text;
    copy.replaceEach(edits);
    return copy;
}

} // namespace veilbrook
