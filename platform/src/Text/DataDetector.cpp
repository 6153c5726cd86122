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

// Longest first (by kind, then in the order found, among equals); each kept
// match claims its characters.
std::vector<DataDetectorMatch> withoutOverlaps(std::vector<DataDetectorMatch> all)
{
    struct Claim {
        qsizetype length;
        int rank;
        std::size_t index;
    };
    std::vector<Claim> claims;
    claims.reserve(all.size());
    qsizetype from = 0;
    qsizetype to = 0;
    for (std::size_t k = 0; k < all.size(); ++k) {
        const DataDetectorMatch& m = all[k];
        if (m.length <= 0)
            continue;
        from = claims.empty() ? m.start : std::min(from, m.start);
        to = claims.empty() ? m.end() : std::max(to, m.end());
        claims.push_back({ m.length, rank(m.kind), k });
    }
    std::sort(claims.begin(), claims.end(), [](const Claim& a, const Claim& b) {
        if (a.length != b.length)
            return a.length > b.length;
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.index < b.index;
    });
    TakenUnits taken(from, to);
    std::vector<std::size_t> keptAt;
    for (const Claim& c : claims)
        if (taken.take(all[c.index].start, all[c.index].end()))
            keptAt.push_back(c.index);
    // Kept matches never share a unit, so no two share a start.
    std::sort(keptAt.begin(), keptAt.end(), [&](std::size_t a, std::size_t b) { return all[a].start < all[b].start; });
    std::vector<DataDetectorMatch> kept;
    kept.reserve(keptAt.size());
    for (const std::size_t k : keptAt)
        kept.push_back(std::move(all[k]));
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
