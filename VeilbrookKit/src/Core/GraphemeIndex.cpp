#include "VeilbrookKit/GraphemeIndex.h"

#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VEILBROOK_WIDE_ASCII_SCAN 1
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace veilbrook {

namespace {

// Blocks of letters and signs, all of grapheme break property Other or
// Control, that are told without asking ICU: Latin-1 to the spacing modifier
// letters, Greek and Coptic and Cyrillic letters, Hebrew letters, Latin and
// Greek extended, common punctuation and the currency signs.
bool aloneWithoutAsking(char16_t u)
{
    return u <= 0x2FF || (u >= 0x370 && u <= 0x482) || (u >= 0x48A && u <= 0x52F) || (u >= 0x5D0 && u <= 0x5EA)
        || (u >= 0x1E00 && u <= 0x1FFF) || (u >= 0x2010 && u <= 0x2027) || (u >= 0x2030 && u <= 0x205E)
        || (u >= 0x20A0 && u <= 0x20C0);
}

#if defined(VEILBROOK_WIDE_ASCII_SCAN)
// Past the blocks of sixty-four plain ASCII units without a CR from `at` on,
// with the wider registers of a processor that has them: no unit has a bit
// above 0x7F and none is a CR. The first block that fails, and the tail, are
// left to the caller.
__attribute__((target("avx2"))) const char16_t* pastPlainAsciiWide(const char16_t* at, const char16_t* end)
{
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i cr = _mm256_set1_epi16('\r');
    while (end - at >= 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 16));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 48));
        const __m256i any = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_or_si256(c, d));
        const __m256i crs = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi16(a, cr), _mm256_cmpeq_epi16(b, cr)),
            _mm256_or_si256(_mm256_cmpeq_epi16(c, cr), _mm256_cmpeq_epi16(d, cr)));
        const __m256i other = _mm256_or_si256(_mm256_and_si256(any, high), crs);
        if (!_mm256_testz_si256(other, other))
            break;
        at += 64;
    }
    return at;
}

bool hasWideRegisters()
{
    static const bool has = [] {
        __builtin_cpu_init(); // in case this runs before the runtime's own start-up code
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
#endif

// Whether a unit is a cluster of its own whatever stands beside it: not a CR
// (which joins a following LF), not a surrogate, and a character that joins
// nothing on either side (grapheme break property Other, Control or LF).
// Every rule that keeps two characters together needs one of another kind.
bool standsAlone(char16_t u)
{
    if (u < 0x80)
        return u != '\r';
    if (aloneWithoutAsking(u))
        return true;
    if (QChar::isSurrogate(u))
        return false;
    const auto kind = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_OTHER || kind == U_GCB_CONTROL || kind == U_GCB_LF;
}

// The first unit from `at` on that does not stand alone (see standsAlone), or `end`.
const char16_t* firstJoining(const char16_t* at, const char16_t* const end)
{
#if defined(VEILBROOK_WIDE_ASCII_SCAN)
    // Where the wide scan is tried again after a block it left: one block on.
    const bool wide = hasWideRegisters();
    const char16_t* wideAgain = at;
#endif
    while (at < end) {
#if defined(VEILBROOK_WIDE_ASCII_SCAN)
        if (wide && at >= wideAgain) {
            at = pastPlainAsciiWide(at, end);
            wideAgain = at + 64;
        }
#endif
#if defined(__SSE2__)
        // Thirty-two plain ASCII units without a CR at a time, then eight: no
        // unit has a bit above 0x7F and none is a CR. A block of eight that
        // fails goes unit by unit.
        if (end - at >= 32) {
            const auto block = [&](int k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8 * k)); };
            const __m128i a = block(0), b = block(1), c = block(2), d = block(3);
            const __m128i cr = _mm_set1_epi16('\r');
            const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
            const __m128i crs = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(a, cr), _mm_cmpeq_epi16(b, cr)),
                _mm_or_si128(_mm_cmpeq_epi16(c, cr), _mm_cmpeq_epi16(d, cr)));
            const __m128i other = _mm_or_si128(_mm_and_si128(any, _mm_set1_epi16(static_cast<short>(0xFF80))), crs);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(other, _mm_setzero_si128())) == 0xFFFF) {
                at += 32;
                continue;
            }
        }
        if (end - at >= 8) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i other = _mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80))),
                _mm_cmpeq_epi16(units, _mm_set1_epi16('\r')));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(other, _mm_setzero_si128())) == 0xFFFF) {
                at += 8;
                continue;
            }
        }
#endif
        for (const char16_t* const stop = at + std::min<std::ptrdiff_t>(8, end - at); at < stop; ++at)
            if (!standsAlone(*at))
                return at;
    }
    return end;
}

// Making a character break iterator costs far more than running it over a
// short text, so each thread keeps one and points it at every new text.
icu::BreakIterator* characterBreaks()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

} // namespace

GraphemeIndex::GraphemeIndex(const QString& text)
    : m_text(text)
    , m_size(text.size())
{
    if (m_size > qsizetype(std::numeric_limits<std::uint32_t>::max()))
        throw Error("the text is too long to count its characters");
    // Plain ASCII without CR, and most other text: every code unit is a
    // cluster, and none is a surrogate.
    const char16_t* const units = reinterpret_cast<const char16_t*>(m_text.utf16());
    const char16_t* const end = units + m_size;
    const char16_t* joining = firstJoining(units, end);
    if (joining == end) {
        m_noSurrogates = true;
        return;
    }
    icu::BreakIterator* it = characterBreaks();
    if (!it)
        return;
    // Between two units that each stand alone lies a boundary, whatever the
    // text around them holds; the break iterator is asked only about the
    // stretches between such boundaries that hold a unit that may join
    // another. Every rule that joins characters, or that looks back over
    // several (emoji sequences, pairs of regional indicators), reaches no
    // further than such a stretch, so each is split as in the whole text.
    const auto certain = [&](qsizetype at) {
        return at <= 0 || at >= m_size || (standsAlone(units[at - 1]) && standsAlone(units[at]));
    };
    // Stretches closer together than this are asked about as one.
    constexpr qsizetype kJoinGap = 64;
    qsizetype done = 0; // a boundary; every inner offset before it is recorded
    while (joining != end) {
        qsizetype from = joining - units;
        while (from > done && !certain(from))
            --from;
        qsizetype to = (joining - units) + 1;
        while (true) {
            while (!certain(to))
                ++to;
            const char16_t* next = firstJoining(units + to, units + std::min(m_size, to + kJoinGap));
            if (next == units + std::min(m_size, to + kJoinGap))
                break;
            to = (next - units) + 1;
        }
        UErrorCode status = U_ZERO_ERROR;
        UText ut = UTEXT_INITIALIZER;
        utext_openUChars(&ut, reinterpret_cast<const UChar*>(units + from), to - from, &status);
        it->setText(&ut, status);
        if (U_FAILURE(status)) {
            utext_close(&ut);
            throw Error("the text's characters could not be counted");
        }
        qsizetype previous = from;
        for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
            const qsizetype at = std::min<qsizetype>(from + b, to);
            for (qsizetype inside = previous + 1; inside < at; ++inside)
                m_inner.push_back(static_cast<std::uint32_t>(inside));
            previous = std::max(previous, at);
        }
        utext_close(&ut);
        // Whatever the iterator left after its last boundary is one cluster.
        for (qsizetype inside = previous + 1; inside < to; ++inside)
            m_inner.push_back(static_cast<std::uint32_t>(inside));
        done = to;
        joining = firstJoining(units + done, end);
    }
}

qint64 GraphemeIndex::clusterAtCounted(qsizetype utf16) const
{
    // Boundaries at or before `utf16` are the offsets up to it less the inner ones.
    if (utf16 < 0)
        return static_cast<qint64>(utf16);
    const auto inner
        = std::upper_bound(m_inner.begin(), m_inner.end(), std::uint32_t(std::min<qsizetype>(utf16, m_size)))
        - m_inner.begin();
    return static_cast<qint64>(utf16 - inner);
}

qint64 GraphemeIndex::boundariesBeforeCounted(qsizetype utf16) const
{
    if (utf16 < 0)
        return static_cast<qint64>(utf16);
    const auto inner
        = std::lower_bound(m_inner.begin(), m_inner.end(), std::uint32_t(std::min<qsizetype>(utf16, m_size)))
        - m_inner.begin();
    return static_cast<qint64>(utf16 - inner);
}

qsizetype GraphemeIndex::boundaryCounted(qint64 k) const
{
    // Boundary k lies at k plus the inner offsets before it. The i-th inner
    // offset has (offset - i) boundaries before it, a count that never falls,
    // so the inner offsets before boundary k are those with at most k.
    std::size_t lo = 0, hi = m_inner.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (qsizetype(m_inner[mid]) - static_cast<qsizetype>(mid) <= k)
            lo = mid + 1;
        else
            hi = mid;
    }
    return static_cast<qsizetype>(k) + static_cast<qsizetype>(lo);
}

std::optional<qint64> GraphemeIndex::graphemeOffset(qsizetype utf16) const
{
    if (utf16 < 0 || utf16 > m_size)
        return std::nullopt;
    // Looking at the text costs a cache miss for each offset of a long text.
    if (!m_noSurrogates && splitsSurrogatePair(m_text, utf16))
        return std::nullopt;
    return clusterAt(utf16);
}

std::optional<TextOffsets> GraphemeIndex::offsetsCounted(const TextRange& range) const
{
    if (range.end < range.start)
        return std::nullopt;
    auto start = graphemeOffset(range.start);
    auto end = graphemeOffset(range.end);
    if (!start || !end)
        return std::nullopt;
    return TextOffsets { *start, *end - *start };
}

std::optional<TextOffsets> GraphemeIndex::coveringOffsetsCounted(const TextRange& range) const
{
    if (range.start < 0 || range.end < range.start || range.end > m_size)
        return std::nullopt;
    const qint64 start = clusterAt(range.start);
    return TextOffsets { start, boundariesBefore(range.end) - start };
}

std::optional<qsizetype> GraphemeIndex::utf16Offset(qint64 grapheme) const
{
    if (grapheme < 0 || grapheme > count())
        return std::nullopt;
    return boundary(grapheme);
}

std::optional<TextRange> GraphemeIndex::utf16Range(qint64 start, qint64 length) const
{
    if (length < 0)
        return std::nullopt;
    auto s = utf16Offset(start);
    auto e = utf16Offset(start + length);
    if (!s || !e)
        return std::nullopt;
    return TextRange { *s, *e };
}

std::vector<qsizetype> GraphemeIndex::boundaries() const
{
    std::vector<qsizetype> out;
    out.reserve(static_cast<std::size_t>(count()) + 1);
    auto inner = m_inner.begin();
    for (qsizetype i = 0; i <= m_size; ++i) {
        if (inner != m_inner.end() && qsizetype(*inner) == i) {
            ++inner;
            continue;
        }
        out.push_back(i);
    }
    return out;
}

} // namespace veilbrook
