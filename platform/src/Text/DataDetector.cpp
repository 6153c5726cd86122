#include "VeilbrookPlatform/DataDetector.h"

#include "Text/AddressRecognizer.h"
#include "Text/CalendarWords.h"
#include "Text/DateRecognizer.h"
#include "Text/LinkRecognizer.h"
#include "Text/LocalDateRecognizer.h"
#include "Text/PhoneNumberRecognizer.h"
#include "Text/TextTokens.h"
#include "VeilbrookPlatform/Error.h"

#include <algorithm>
#include <map>

namespace veilbrook {
namespace {

// Which kind keeps the characters when two matches of equal length collide.
int rank(DataDetectorMatch::Kind kind)
{
    switch (kind) {
    case DataDetectorMatch::Kind::link:
        return 0;
    case DataDetectorMatch::Kind::date:
        return 1;
    case DataDetectorMatch::Kind::phoneNumber:
        return 2;
    case DataDetectorMatch::Kind::address:
        return 3;
    }
    return 4;
}

// Longest first; each kept match claims its characters.
std::vector<DataDetectorMatch> withoutOverlaps(std::vector<DataDetectorMatch> all)
{
    std::stable_sort(all.begin(), all.end(), [](const DataDetectorMatch& a, const DataDetectorMatch& b) {
        if (a.length != b.length)
            return a.length > b.length;
        return rank(a.kind) < rank(b.kind);
    });
    std::map<qsizetype, qsizetype> taken; // start -> end
    std::vector<DataDetectorMatch> kept;
    for (DataDetectorMatch& m : all) {
        if (m.length <= 0)
            continue;
        auto next = taken.lower_bound(m.start);
        if (next != taken.end() && next->first < m.end())
            continue;
        if (next != taken.begin() && std::prev(next)->second > m.start)
            continue;
        taken.emplace(m.start, m.end());
        kept.push_back(std::move(m));
    }
    std::sort(kept.begin(), kept.end(),
        [](const DataDetectorMatch& a, const DataDetectorMatch& b) { return a.start < b.start; });
    return kept;
}

} // namespace

DataDetector::DataDetector(std::uint64_t checkingTypes)
    : m_types(checkingTypes)
{
    if (checkingTypes == 0 || (checkingTypes & ~allTypes) != 0)
        throw Error("The data detector cannot look for the requested kinds of data.");
}

std::vector<DataDetectorMatch> DataDetector::matches(const QString& text) const
{
    return matches(text, {});
}

std::vector<DataDetectorMatch> DataDetector::matches(
    const QString& text, const std::vector<LanguageSpan>& languages) const
{
    if (text.isEmpty())
        return {};
    std::vector<DataDetectorMatch> all;
    auto append = [&all](std::vector<DataDetectorMatch> found) {
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    };
    if (m_types & (date | address)) {
        const detect::TextTokens tokens(text);
        if (m_types & date) {
            const detect::CalendarWords words(tokens);
            append(detect::DateRecognizer().find(tokens, words));
            append(detect::LocalDateRecognizer().find(tokens, words));
        }
        if (m_types & address)
            append(detect::AddressRecognizer().find(tokens));
    }
    if (m_types & link)
        append(detect::LinkRecognizer().find(text));
    if (m_types & phoneNumber) {
        static const std::string region = detect::PhoneNumberRecognizer::defaultRegion();
        append(detect::PhoneNumberRecognizer(region, languages).find(text));
    }
    return withoutOverlaps(std::move(all));
}

} // namespace veilbrook
