#include "Detection/Detectors/RuleScan.h"

#include "Detection/Detectors/RuleScanPack.h"

#include <hs/hs.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <climits>
#include <memory>
#include <vector>

namespace veilbrook {

namespace {

// The byte the scanner reads before and after the text: the cores' leads and
// ends take it in where they hold at the start or end of the text, which
// spares the scanner anchors.
constexpr char kEdge = '\n';

// Every thread keeps one scratch area, grown for each database it scans with.
// Growing it checks the whole database again, so it is grown only for a
// database it was not yet grown for; each database has a number of its own
// for this, never given to another. A thread's first area is a copy of the
// one the database made once.
struct Scratch {
    hs_scratch_t* area = nullptr;
    std::vector<std::uint64_t> grownFor;

    // False when the scanner cannot make the area. `prototype` gives the
    // database's own area, when the thread has none yet.
    template <typename Prototype> bool readyFor(const hs_database_t* db, std::uint64_t serial, Prototype&& prototype)
    {
        if (std::find(grownFor.begin(), grownFor.end(), serial) != grownFor.end())
            return true;
        if (!area) {
            const hs_scratch_t* made = prototype();
            if (!made || hs_clone_scratch(made, &area) != HS_SUCCESS) {
                area = nullptr;
                return false;
            }
        } else if (hs_alloc_scratch(db, &area) != HS_SUCCESS) {
            return false;
        }
        if (grownFor.size() >= kMaxDatabases)
            grownFor.clear();
        grownFor.push_back(serial);
        return true;
    }

    ~Scratch()
    {
        if (area)
            hs_free_scratch(area);
    }

    static constexpr std::size_t kMaxDatabases = 16;
};
thread_local Scratch t_scratch;

} // namespace

RuleScan::~RuleScan() = default;

bool foldsSpecially(char32_t c)
{
    if (c < 0x80)
        return false;
    const auto compute = [](char32_t ch) {
        UChar source[2];
        int32_t length = 0;
        U16_APPEND_UNSAFE(source, length, static_cast<UChar32>(ch));
        UChar folded[8];
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = u_strFoldCase(folded, 8, source, length, U_FOLD_CASE_DEFAULT, &status);
        if (U_FAILURE(status) || n != length)
            return true;
        return std::any_of(folded, folded + n, [](UChar u) { return u < 0x80; });
    };
    if (c > 0xFFFF)
        return compute(c);
    // Worked out 64 characters at a time, when a text first holds one of them.
    static std::array<std::atomic<std::uint64_t>, 1024> bits {};
    static std::array<std::atomic<bool>, 1024> known {};
    const std::size_t block = c / 64;
    if (!known[block].load(std::memory_order_acquire)) {
        std::uint64_t word = 0;
        for (char32_t ch = static_cast<char32_t>(block * 64); ch < (block + 1) * 64; ++ch)
            if (ch >= 0x80 && (ch < 0xD800 || ch > 0xDFFF) && compute(ch))
                word |= std::uint64_t { 1 } << (ch % 64);
        bits[block].store(word, std::memory_order_relaxed);
        known[block].store(true, std::memory_order_release);
    }
    return (bits[block].load(std::memory_order_relaxed) >> (c % 64)) & 1u;
}

namespace {

struct Collected {
    const std::vector<RuleScan::Core>* cores;
    std::vector<std::vector<std::pair<qsizetype, qsizetype>>>* spans;
    // The bytes scanned, and for each core the last run read back in them:
    // all bytes from `first` to before `second` are in the core's run, and
    // none stands just before `first`.
    const char* bytes;
    std::vector<std::pair<unsigned long long, unsigned long long>> runs;

    Collected(const std::vector<RuleScan::Core>& c, std::vector<std::vector<std::pair<qsizetype, qsizetype>>>& s,
        const char* scanned)
        : cores(&c)
        , spans(&s)
        , bytes(scanned)
        , runs(c.size())
    {
    }
};

// Where the run of core `id` that ends at `at` starts. Matches come mostly in
// order of their ends, so each byte is mostly read once.
unsigned long long runStart(Collected& collected, unsigned id, unsigned long long at)
{
    const RuleScan::Core& core = (*collected.cores)[id];
    auto& [first, second] = collected.runs[id];
    unsigned long long k = at;
    while (k > 0 && core.inRun(static_cast<unsigned char>(collected.bytes[k - 1]))) {
        if (k > first && k <= second) {
            k = first;
            break;
        }
        --k;
    }
    if (k == first) {
        second = std::max(second, at);
    } else {
        first = k;
        second = at;
    }
    return k;
}

void addSpan(Collected& collected, std::uint32_t rule, unsigned long long from, unsigned long long last);

int onMatch(unsigned id, unsigned long long from, unsigned long long to, unsigned /*flags*/, void* context)
{
    auto* collected = static_cast<Collected*>(context);
    const RuleScan::Core& core = (*collected->cores)[id];
    unsigned long long last = to - std::min<unsigned long long>(to, core.shortest);
    if (core.starts) {
        from += core.leadShortest;
    } else {
        from = last > core.longest - core.shortest ? last - (core.longest - core.shortest) : 0;
    }
    if (core.hasRun())
        from = runStart(*collected, id, from);
    addSpan(*collected, core.rule, from, last);
    return 0;
}

// Rule `rule` may match from where the scanner read `from` to where it read `last`.
void addSpan(Collected& collected, std::uint32_t rule, unsigned long long from, unsigned long long last)
{
    // Offsets in the text, after the edge the scanner reads first.
    if (last == 0)
        return;
    --last;
    from = from > 0 ? from - 1 : 0;
    if (from > last)
        return;
    auto& spans = (*collected.spans)[rule];
    const auto start = static_cast<qsizetype>(from);
    // Matches come mostly in order of their ends: widen the last span when they meet.
    const auto end = static_cast<qsizetype>(last);
    if (!spans.empty() && start <= spans.back().second + 1 && end >= spans.back().first - 1) {
        spans.back().first = std::min(spans.back().first, start);
        spans.back().second = std::max(spans.back().second, end);
    } else {
        spans.emplace_back(start, end);
    }
}

// Copies the run of ASCII units that `from` starts with into `out`, a byte
// per unit, a block of 16 at a time while whole blocks are ASCII; how many.
std::size_t copyAscii(const char16_t* from, const char16_t* end, char* out)
{
    constexpr std::ptrdiff_t kBlock = 16;
    const char16_t* at = from;
    while (end - at >= kBlock) {
#if defined(__SSE2__)
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8));
        const __m128i beyond = _mm_and_si128(_mm_or_si128(low, high), _mm_set1_epi16(static_cast<short>(0xFF80)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, _mm_setzero_si128())) != 0xFFFF)
            break;
        // Every unit is below 0x80, so packing keeps each as it is.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
#else
        char16_t any = 0;
        for (std::ptrdiff_t k = 0; k < kBlock; ++k)
            any |= at[k];
        if (any >= 0x80)
            break;
        for (std::ptrdiff_t k = 0; k < kBlock; ++k)
            out[k] = static_cast<char>(at[k]);
#endif
        at += kBlock;
        out += kBlock;
    }
    while (at < end && *at < 0x80)
        *out++ = static_cast<char>(*at++);
    return static_cast<std::size_t>(at - from);
}

void sortAndJoin(std::vector<std::pair<qsizetype, qsizetype>>& spans)
{
    std::sort(spans.begin(), spans.end());
    std::size_t kept = 0;
    for (const auto& span : spans) {
        if (kept > 0 && span.first <= spans[kept - 1].second + 1)
            spans[kept - 1].second = std::max(spans[kept - 1].second, span.second);
        else
            spans[kept++] = span;
    }
    spans.resize(kept);
}

} // namespace

bool RuleScan::scan(const char* bytes, std::size_t size, void* context) const
{
    if (size > UINT_MAX)
        return false;
    if (m_database && m_database->db
        && hs_scan(m_database->db, bytes, static_cast<unsigned>(size), 0, t_scratch.area, onMatch, context)
            != HS_SUCCESS)
        return false;
    if (m_fixed.empty())
        return true;
    auto& collected = *static_cast<Collected*>(context);
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    // Every fixed core starts after its lead with a digit, a capital letter
    // or kBeyondAscii: each such byte is tried for the cores whose first set
    // holds it, whose second set holds the byte after it and whose lead may
    // end with the byte before.
    const auto startsRun = [](unsigned char c) { return (c >= '0' && c <= '9') || c == kBeyondAscii; };
    const auto startsCore = [&](unsigned char c) { return startsRun(c) || (c >= 'A' && c <= 'Z'); };
    // `run` counts the digits and kBeyondAscii from `at` on, up to a block's end.
    const auto tryAt = [&](std::size_t at, std::size_t run) {
        std::uint32_t cores = m_fixedAt[0][text[at]] & (at > 0 ? m_fixedAfter[text[at - 1]] : ~std::uint32_t { 0 });
        for (std::size_t ahead = 1; ahead < kFixedAhead && cores != 0 && at + ahead < size; ++ahead)
            cores &= m_fixedAt[ahead][text[at + ahead]];
        if (cores == 0)
            return;
        while (run + 1 < kFixedRuns && at + run < size && startsRun(text[at + run]))
            ++run;
        cores &= m_fixedRun[std::min(run, kFixedRuns - 1)];
        while (cores != 0) {
            const Fixed& fixed = m_fixed[static_cast<std::size_t>(std::countr_zero(cores))];
            cores &= cores - 1;
            const std::size_t length = fixed.sets.size();
            if (at < fixed.lead || at - fixed.lead + length > size)
                continue;
            // The lead's last set, the run and the sets it stands for hold already.
            const unsigned char* from = text + (at - fixed.lead);
            std::size_t k = fixed.lead + fixed.known;
            while (k < length && holds(fixed.sets[k], from[k]))
                ++k;
            if (k < length)
                continue;
            for (k = 0; k + 1 < fixed.lead && holds(fixed.sets[k], from[k]);)
                ++k;
            if (k + 1 >= fixed.lead)
                addSpan(collected, m_cores[fixed.core].rule, at, at);
        }
    };
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i capitalA = _mm_set1_epi8('A');
    const __m128i smallA = _mm_set1_epi8('a');
    const __m128i letters = _mm_set1_epi8(25);
    const __m128i beyond = _mm_set1_epi8(kBeyondAscii);
    // When no lead may end with a digit, a digit after a digit starts no match.
    bool afterDigit = false;
    for (unsigned char c = '0'; c <= '9'; ++c)
        afterDigit = afterDigit || m_fixedAfter[c] != 0;
    const std::uint64_t skipAfterDigit = afterDigit ? 0u : ~std::uint64_t { 0 };
    // Capital letters are tried only when a fixed core may start with one;
    // only at the start of a word when no such core's lead may end with a
    // letter or digit, and only before a digit, a capital or kBeyondAscii
    // when no such core may go on with anything else.
    const std::uint64_t capitalMask = m_capitals ? ~std::uint64_t { 0 } : 0u;
    const std::uint64_t skipAfterWord = m_capitalAfterWord ? 0u : ~std::uint64_t { 0 };
    const std::uint64_t skipBeforeOther = m_capitalBeforeOther ? 0u : ~std::uint64_t { 0 };
    std::uint64_t lastDigit = 0;
    std::uint64_t lastWord = 0;
    const auto inRange = [](__m128i block, __m128i first, __m128i span) {
        const __m128i shifted = _mm_sub_epi8(block, first);
        return _mm_cmpeq_epi8(_mm_min_epu8(shifted, span), shifted);
    };
    // A bit per byte of a block: digits, capitals, letters and digits, and
    // the bytes of runs (digits and kBeyondAscii).
    struct Masks {
        std::uint64_t digits = 0;
        std::uint64_t upper = 0;
        std::uint64_t word = 0;
        std::uint64_t runs = 0;
    };
    const auto classify = [&](std::size_t from) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
        const __m128i digits = inRange(block, zero, nine);
        const __m128i upper = inRange(block, capitalA, letters);
        const __m128i lower = inRange(block, smallA, letters);
        Masks m;
        m.digits = static_cast<unsigned>(_mm_movemask_epi8(digits));
        m.upper = static_cast<unsigned>(_mm_movemask_epi8(upper));
        m.word = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digits, upper), lower)));
        m.runs = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(digits, _mm_cmpeq_epi8(block, beyond))));
        return m;
    };
    // Tries the places of the `width` bytes from `from` that may start a fixed core.
    const auto tryBlock = [&](std::size_t from, std::size_t width, const Masks& m) {
        std::uint64_t mask = m.runs & ~(((m.digits << 1) | lastDigit) & skipAfterDigit);
        // The bytes after those of the block that may go on from a capital.
        const std::uint64_t next = size - from > width && !startsCore(text[from + width]) ? 0u : 1u;
        const std::uint64_t goesOn = ((m.runs | m.upper) >> 1) | (next << (width - 1));
        mask |= m.upper & capitalMask & ~(((m.word << 1) | lastWord) & skipAfterWord) & ~(~goesOn & skipBeforeOther);
        lastDigit = (m.digits >> (width - 1)) & 1u;
        lastWord = (m.word >> (width - 1)) & 1u;
        for (; mask != 0; mask &= mask - 1) {
            const auto bit = static_cast<unsigned>(std::countr_zero(mask));
            tryAt(from + bit, static_cast<std::size_t>(std::countr_one(m.runs >> bit)));
        }
    };
    // Four blocks of 16 at a time, whose masks are read as one.
    for (; size - at >= 64; at += 64) {
        Masks m;
        for (unsigned k = 0; k < 4; ++k) {
            const Masks part = classify(at + 16 * k);
            m.digits |= part.digits << (16 * k);
            m.upper |= part.upper << (16 * k);
            m.word |= part.word << (16 * k);
            m.runs |= part.runs << (16 * k);
        }
        tryBlock(at, 64, m);
    }
    for (; size - at >= 16; at += 16)
        tryBlock(at, 16, classify(at));
#endif
    for (; at < size; ++at)
        if (m_fixedAt[0][text[at]] != 0)
            tryAt(at, startsRun(text[at]) ? 1 : 0);
    return true;
}

std::vector<RuleCandidates> RuleScan::candidates(const QString& text) const
{
    std::vector<RuleCandidates> result(m_rules.size());
    if (!m_database || !m_database->db || text.isEmpty())
        return result;
    // The scanner reads one byte per character: ASCII as it is and every
    // other character as kBeyondAscii, which the cores treat like any
    // character beyond ASCII. Offsets differ from UTF-16 ones only after a
    // surrogate pair; then `unitAt` maps them back. Before and after the
    // text the scanner reads kEdge.
    const qsizetype length = text.size();
    // Every byte is written below before it is read.
    const std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(length) + 2);
    bytes[0] = kEdge;
    char* const out = bytes.get() + 1;
    std::size_t written = 0;
    std::vector<qsizetype> unitAt;
    bool mapped = false;
    std::vector<qsizetype> special;
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < length; ++i) {
        if (!mapped) {
            // A run of ASCII before any pair: one byte per unit, copied at once.
            const std::size_t copied = copyAscii(units + i, units + length, out + written);
            i += static_cast<qsizetype>(copied);
            written += copied;
            if (i == length)
                break;
        }
        const char16_t u = units[i];
        if (u < 0x80) {
            out[written++] = static_cast<char>(u);
            if (mapped)
                unitAt.push_back(i);
            continue;
        }
        char32_t c = u;
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < length && QChar::isLowSurrogate(units[i + 1]);
        if (pair && !mapped) {
            mapped = true;
            unitAt.resize(written);
            for (std::size_t k = 0; k < unitAt.size(); ++k)
                unitAt[k] = static_cast<qsizetype>(k);
        }
        const qsizetype at = i;
        if (mapped)
            unitAt.push_back(at);
        if (pair)
            c = QChar::surrogateToUcs4(u, units[++i]);
        if (foldsSpecially(c))
            special.push_back(at);
        out[written++] = kBeyondAscii;
    }
    out[written] = kEdge;
    const std::size_t scanned = written + 2;
    if (mapped)
        unitAt.push_back(length);
    if (!t_scratch.readyFor(m_database->db, m_database->serial, [this] { return m_database->prototype(); }))
        return result;
    std::vector<Spans> spans(m_rules.size());
    Collected collected(m_cores, spans, bytes.get());
    if (!scan(bytes.get(), scanned, &collected))
        return result;
    if (mapped)
        for (Spans& ruleSpans : spans)
            for (auto& span : ruleSpans)
                span = { unitAt[static_cast<std::size_t>(span.first)], unitAt[static_cast<std::size_t>(span.second)] };
    if (!special.empty() && !addAroundSpecial(text, special, spans))
        return result;
    for (std::size_t r = 0; r < m_rules.size(); ++r) {
        const Rule& rule = m_rules[r];
        if (!rule.scanned || (rule.caseless && !special.empty() && rule.reach == kUnbounded))
            continue; // tried everywhere
        sortAndJoin(spans[r]);
        result[r].everywhere = false;
        result[r].spans = std::move(spans[r]);
    }
    return result;
}

// Near a character that folds specially, a rule may match where its cores do
// not, when the character stands in a part that ignores case: there it stands
// for its folding ("ss" for the sharp s, "k" for the Kelvin sign). Where such
// a character is the only one in reach, the text around it is read once more
// with the character as its folding and scanned again: every match of a core
// whose case-insensitive part holds the character lies within `reach` before
// it and `width` after it, and holds no other such character. Near several of
// them, and for rules whose cores reach without bound, the rule is tried
// everywhere near the character.
bool RuleScan::addAroundSpecial(
    const QString& text, const std::vector<qsizetype>& special, std::vector<Spans>& spans) const
{
    const qsizetype length = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    std::uint32_t before = 0;
    std::uint32_t after = 0;
    for (const Rule& rule : m_rules)
        if (rule.scanned && rule.caseless && rule.reach != kUnbounded && rule.width != kUnbounded) {
            before = std::max(before, rule.reach);
            after = std::max(after, rule.width);
        }
    // The window of each special character, whole characters from `before`
    // ones before it to `after` ones after it.
    const auto back = [&](qsizetype at, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count && at > 0; ++k)
            at -= at >= 2 && QChar::isLowSurrogate(units[at - 1]) && QChar::isHighSurrogate(units[at - 2]) ? 2 : 1;
        return at;
    };
    const auto forth = [&](qsizetype at, std::uint32_t count) {
        for (std::uint32_t k = 0; k < count && at < length; ++k)
            at += at + 1 < length && QChar::isHighSurrogate(units[at]) && QChar::isLowSurrogate(units[at + 1]) ? 2 : 1;
        return at;
    };
    struct Window {
        qsizetype from;
        qsizetype at;
        qsizetype next; // after the special character
        qsizetype to;
        bool alone;
    };
    std::vector<Window> windows;
    windows.reserve(special.size());
    for (const qsizetype at : special) {
        const qsizetype next = forth(at, 1);
        windows.push_back({ back(at, before), at, next, forth(next, after), true });
    }
    for (std::size_t k = 0; k < windows.size(); ++k)
        windows[k].alone = (k == 0 || special[k - 1] < windows[k].from)
            && (k + 1 == special.size() || special[k + 1] >= windows[k].to);
    std::vector<Spans> folded(m_rules.size());
    {
        std::vector<Spans> found(m_rules.size());
        std::string bytes;
        std::vector<qsizetype> unitOf;
        for (const Window& window : windows) {
            if (!window.alone)
                continue;
            // The window as the scanner reads it, with its special character as its folding.
            bytes.assign(1, kEdge);
            unitOf.clear();
            for (qsizetype i = window.from; i < window.to;) {
                const qsizetype next = forth(i, 1);
                if (i == window.at) {
                    UChar folds[8];
                    UErrorCode status = U_ZERO_ERROR;
                    const int32_t n = u_strFoldCase(folds, 8, reinterpret_cast<const UChar*>(units + i),
                        static_cast<int32_t>(next - i), U_FOLD_CASE_DEFAULT, &status);
                    if (U_FAILURE(status))
                        return false;
                    for (int32_t f = 0; f < n; ++f) {
                        if (U16_IS_TRAIL(folds[f]))
                            continue;
                        bytes.push_back(folds[f] < 0x80 ? static_cast<char>(folds[f]) : kBeyondAscii);
                        unitOf.push_back(i);
                    }
                } else {
                    bytes.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : kBeyondAscii);
                    unitOf.push_back(i);
                }
                i = next;
            }
            unitOf.push_back(window.to);
            bytes.push_back(kEdge);
            for (Spans& ruleSpans : found)
                ruleSpans.clear();
            Collected collected(m_cores, found, bytes.data());
            if (!scan(bytes.data(), bytes.size(), &collected))
                return false;
            for (std::size_t r = 0; r < m_rules.size(); ++r)
                for (const auto& [first, last] : found[r])
                    folded[r].emplace_back(
                        unitOf[static_cast<std::size_t>(first)], unitOf[static_cast<std::size_t>(last)]);
        }
    }
    for (std::size_t r = 0; r < m_rules.size(); ++r) {
        const Rule& rule = m_rules[r];
        if (!rule.scanned || !rule.caseless || rule.reach == kUnbounded)
            continue;
        Spans& ruleSpans = spans[r];
        const bool folds = rule.width != kUnbounded;
        if (folds)
            ruleSpans.insert(ruleSpans.end(), folded[r].begin(), folded[r].end());
        const qsizetype reach = 2 * static_cast<qsizetype>(rule.reach);
        for (const Window& window : windows)
            if (!folds || !window.alone)
                ruleSpans.emplace_back(std::max<qsizetype>(0, window.at - reach), std::min(length, window.at + reach));
    }
    return true;
}

} // namespace veilbrook
