#include "VeilbrookPlatform/DataDetector.h"

#include "Text/AddressRecognizer.h"
#include "Text/CalendarWords.h"
#include "Text/DateRecognizer.h"
#include "Text/LinkRecognizer.h"
#include "Text/LocalDateRecognizer.h"
#include "Text/MatchOverlaps.h"
#include "Text/PhoneNumberRecognizer.h"
#include "Text/TextTokens.h"
#include "VeilbrookPlatform/Error.h"

#include <algorithm>
#include <cstdint>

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

// Which of the units from a start on are taken, a bit each.
class TakenUnits {
public:
    TakenUnits(qsizetype from, qsizetype to)
        : m_from(from)
        , m_words(std::size_t((to - from + 63) / 64), 0)
    {
    }

    // Whether any unit of [start, end) is taken; when none is, takes them all.
    bool take(qsizetype start, qsizetype end)
    {
        const qsizetype first = start - m_from;
        const qsizetype last = end - 1 - m_from;
        for (qsizetype w = first / 64; w <= last / 64; ++w)
            if (m_words[std::size_t(w)] & mask(w, first, last))
                return false;
        for (qsizetype w = first / 64; w <= last / 64; ++w)
            m_words[std::size_t(w)] |= mask(w, first, last);
        return true;
    }

private:
    // The bits of word w that lie in [first, last].
    static std::uint64_t mask(qsizetype w, qsizetype first, qsizetype last)
    {
        std::uint64_t bits = ~std::uint64_t(0);
        if (w == first / 64)
            bits &= ~std::uint64_t(0) << (first % 64);
        if (w == last / 64)
            bits &= ~std::uint64_t(0) >> (63 - last % 64);
        return bits;
    }

    qsizetype m_from;
    std::vector<std::uint64_t> m_words;
};

} // namespace

namespace detect {

// Longest first (by kind, then in the order found, among equals); each kept
// match claims its characters.
// A match can only lose to one it overlaps, directly or through others: the
// matches are read by start, and only those of a group that overlap are sorted.
std::vector<DataDetectorMatch> withoutOverlaps(std::vector<DataDetectorMatch> all, const std::vector<std::size_t>& ends)
{
    auto byStart = [&all](std::size_t a, std::size_t b) { return all[a].start < all[b].start; };
    // The matches of each recognizer come by start (sorted here should they
    // not), then all of them, merged; equal starts in the order found.
    std::vector<std::size_t> order(all.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::size_t from = 0;
    for (const std::size_t to : ends) {
        if (!std::is_sorted(order.begin() + qsizetype(from), order.begin() + qsizetype(to), byStart))
            std::stable_sort(order.begin() + qsizetype(from), order.begin() + qsizetype(to), byStart);
        if (from > 0)
            std::inplace_merge(order.begin(), order.begin() + qsizetype(from), order.begin() + qsizetype(to), byStart);
        from = to;
    }
    std::erase_if(order, [&all](std::size_t k) { return all[k].length <= 0; });

    struct Claim {
        qsizetype length;
        int rank;
        std::size_t index;
    };
    std::vector<bool> keep(all.size(), false);
    std::vector<Claim> claims;
    std::size_t first = 0;
    while (first < order.size()) {
        // A group: matches from `first` on, each starting before the end of
        // one before it.
        qsizetype groupEnd = all[order[first]].end();
        std::size_t last = first + 1;
        while (last < order.size() && all[order[last]].start < groupEnd) {
            groupEnd = std::max(groupEnd, all[order[last]].end());
            ++last;
        }
        if (last == first + 1) {
            keep[order[first]] = true;
        } else {
            claims.clear();
            for (std::size_t g = first; g < last; ++g) {
                const DataDetectorMatch& m = all[order[g]];
                claims.push_back({ m.length, rank(m.kind), order[g] });
            }
            std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
                if (a.length != b.length)
                    return a.length > b.length;
                if (a.rank != b.rank)
                    return a.rank < b.rank;
                return a.index < b.index;
            });
            TakenUnits taken(all[order[first]].start, groupEnd);
            for (const Claim& c : claims)
                keep[c.index] = taken.take(all[c.index].start, all[c.index].end());
        }
        first = last;
    }
    // Kept matches never share a unit, so they come out by start.
    std::vector<DataDetectorMatch> kept;
    kept.reserve(std::size_t(std::count(keep.begin(), keep.end(), true)));
    for (const std::size_t k : order)
        if (keep[k])
            kept.push_back(std::move(all[k]));
    return kept;
}

} // namespace detect

namespace {

// The region numbers written without a country code are read in.
const std::string& phoneRegion()
{
    static const std::string region = detect::PhoneNumberRecognizer::defaultRegion();
    return region;
}

} // namespace

DataDetector::DataDetector(std::uint64_t checkingTypes)
    : m_types(checkingTypes)
{
    if (checkingTypes == 0 || (checkingTypes & ~allTypes) != 0)
        throw Error("The data detector cannot look for the requested kinds of data.");
}

void DataDetector::prepare()
{
    detect::PhoneNumberRecognizer::prepare(phoneRegion());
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
    // Each recognizer's matches, gathered into one list of the size they
    // make together: it is not grown match by match.
    std::vector<std::vector<DataDetectorMatch>> found;
    found.reserve(5); // at most one list from each recognizer
    auto append = [&found](std::vector<DataDetectorMatch> matches) { found.push_back(std::move(matches)); };
    if (m_types & (date | address)) {
        // The month and weekday words are looked up as the text is cut.
        const detect::TextTokens tokens(text, (m_types & date) ? &detect::CalendarWords::codes() : nullptr);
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
        append(detect::PhoneNumberRecognizer(phoneRegion(), languages).find(text));
    }
    std::size_t total = 0;
    for (const std::vector<DataDetectorMatch>& matches : found)
        total += matches.size();
    std::vector<DataDetectorMatch> all;
    all.reserve(total);
    std::vector<std::size_t> ends; // of each recognizer's matches in `all`
    ends.reserve(found.size());
    for (std::vector<DataDetectorMatch>& matches : found) {
        all.insert(all.end(), std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end()));
        ends.push_back(all.size());
        // Freed as soon as it is moved from.
        std::vector<DataDetectorMatch>().swap(matches);
    }
    return detect::withoutOverlaps(std::move(all), ends);
}

} // namespace veilbrook
