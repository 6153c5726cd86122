#include "Detection/Detectors/TitleCasing.h"

#include "Core/UnicodeCase.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace veilbrook {

namespace {

bool hasNumericValue(char32_t c)
{
    return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}

// Of each ASCII unit: 0x21 a letter, 0x20 a digit, 0 anything else.
constexpr std::array<std::uint8_t, 128> kAsciiKind = [] {
    std::array<std::uint8_t, 128> kinds {};
    for (char c = 'a'; c <= 'z'; ++c)
        kinds[std::size_t(c)] = kinds[std::size_t(c - 32)] = 0x21;
    for (char c = '0'; c <= '9'; ++c)
        kinds[std::size_t(c)] = 0x20;
    return kinds;
}();

// Whether the `count` units from `units` (8, or 17: sixteen and the one after them) are all ASCII.
inline bool isAscii(const char16_t* units, qsizetype count)
{
    Q_ASSERT(count == 8 || count == 17);
#if defined(__SSE2__)
    __m128i any = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
    if (count > 8)
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8)));
    const __m128i high = _mm_and_si128(any, _mm_set1_epi16(static_cast<short>(0xFF80)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF && (count == 8 || units[16] < 0x80);
#else
    char16_t any = 0;
    for (qsizetype k = 0; k < count; ++k)
        any |= units[k];
    return any < 0x80;
#endif
}

// The first unit from `at` on that is beyond ASCII, or `end`.
inline const char16_t* pastAscii(const char16_t* at, const char16_t* end)
{
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const char16_t* from) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)); };
    const auto ascii
        = [&](__m128i any) { return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(any, high), zero)) == 0xFFFF; };
    // Thirty-two units at a time, then eight.
    while (end - at >= 32
        && ascii(_mm_or_si128(_mm_or_si128(load(at), load(at + 8)), _mm_or_si128(load(at + 16), load(at + 24)))))
        at += 32;
    while (end - at >= 8 && ascii(load(at)))
        at += 8;
#endif
    while (at < end && *at < 0x80)
        ++at;
    return at;
}

// How many of the sixteen units from `units` lead as ASCII: 16 if all are.
inline qsizetype leadingAscii(const char16_t* units)
{
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    const auto asciiBytes = [&](const char16_t* at) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(c, high), zero)));
    };
    // Two bits a unit, set for ASCII.
    return std::countr_one(asciiBytes(units) | (asciiBytes(units + 8) << 16)) / 2;
#else
    qsizetype k = 0;
    while (k < 16 && units[k] < 0x80)
        ++k;
    return k;
#endif
}

// Sixteen units of ASCII title-cased into `out`, a word starting at the first if `wordStart`: a letter is
// upper-cased after a unit that is neither a letter nor a digit, else lower-cased.
inline void titleCaseAsciiBlock(const char16_t* units, bool wordStart, char16_t* out)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i caseBit = _mm_set1_epi16(0x20);
    // All ones where `x - low` (wrapping) is at most `span`.
    const auto within = [&](__m128i x, short low, short span) {
        return _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(x, _mm_set1_epi16(low)), _mm_set1_epi16(span)), zero);
    };
    // Whether the unit before the first one carries a word on: all ones in the lowest lane if so.
    __m128i before = wordStart ? zero : _mm_cvtsi32_si128(0xFFFF);
    for (int half = 0; half < 2; ++half) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + 8 * half));
        const __m128i letter = within(_mm_or_si128(c, caseBit), 'a', 25);
        const __m128i goesOn = _mm_or_si128(letter, within(c, '0', 9));
        const __m128i afterWord = _mm_or_si128(_mm_slli_si128(goesOn, 2), before);
        // A letter's case bit set after a letter or digit, else cleared; other units as they are.
        const __m128i letterCase = _mm_and_si128(letter, caseBit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * half),
            _mm_or_si128(_mm_andnot_si128(letterCase, c), _mm_and_si128(letterCase, afterWord)));
        before = _mm_srli_si128(goesOn, 14);
    }
#else
    for (int k = 0; k < 16; ++k) {
        const char16_t c = units[k];
        const std::uint16_t lower = k == 0 ? (wordStart ? 0 : 0x20) : kAsciiKind[units[k - 1]] & 0x20;
        out[k] = kAsciiKind[c] & 1 ? static_cast<char16_t>((c & ~0x20) | lower) : c;
    }
#endif
}

// Whole blocks of sixteen units of ASCII title-cased from `units` into `out`, at most `most` of them, while the unit
// after each block is ASCII too, a word starting at the first unit if `wordStart`, which then tells whether one
// starts after the last block. Returns how many units were title-cased.
inline qsizetype titleCaseAsciiBlocks(const char16_t* units, qsizetype most, bool& wordStart, char16_t* out)
{
    constexpr qsizetype kBlock = 16;
    qsizetype done = 0;
#if defined(__SSE2__)
    // As titleCaseAsciiBlock, with the block's units loaded once, and whether the unit before a half carries a
    // word on (all ones in the lowest lane if so) handed from half to half.
    const __m128i zero = _mm_setzero_si128();
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i letterLow = _mm_set1_epi16(-short('a')), letterSpan = _mm_set1_epi16(25);
    const __m128i digitLow = _mm_set1_epi16(-short('0')), digitSpan = _mm_set1_epi16(9);
    __m128i before = wordStart ? zero : _mm_cvtsi32_si128(0xFFFF);
    const auto half = [&](__m128i c, char16_t* to) {
        const __m128i letter
            = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(_mm_or_si128(c, caseBit), letterLow), letterSpan), zero);
        const __m128i digit = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_add_epi16(c, digitLow), digitSpan), zero);
        const __m128i goesOn = _mm_or_si128(letter, digit);
        const __m128i afterWord = _mm_or_si128(_mm_slli_si128(goesOn, 2), before);
        const __m128i letterCase = _mm_and_si128(letter, caseBit);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
            _mm_or_si128(_mm_andnot_si128(letterCase, c), _mm_and_si128(letterCase, afterWord)));
        before = _mm_srli_si128(goesOn, 14);
    };
    for (; most > 0; --most, done += kBlock) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + done));
        const __m128i upper = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + done + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(low, upper), high), zero)) != 0xFFFF
            || units[done + kBlock] >= 0x80)
            break;
        half(low, out + done);
        half(upper, out + done + 8);
    }
#else
    for (; most > 0 && isAscii(units + done, kBlock + 1); --most, done += kBlock) {
        titleCaseAsciiBlock(units + done, wordStart, out + done);
        wordStart = kAsciiKind[units[done + kBlock - 1]] == 0;
    }
#endif
    if (done > 0)
        wordStart = kAsciiKind[units[done - 1]] == 0;
    return done;
}

bool changesWhenCaseMapped(QStringView cluster)
{
    for (qsizetype k = 0; k < cluster.size();) {
        const CodePoint c = codePointAt(cluster, k);
        if (u_hasBinaryProperty(static_cast<UChar32>(c.value), UCHAR_CHANGES_WHEN_CASEMAPPED))
            return true;
        k += c.width;
    }
    return false;
}

// A cluster of one unit title-cased, if that gives one unit, else 0; remembered on
// each thread for the units seen lately.
char16_t titleCasedUnit(char16_t unit, bool wordStart)
{
    struct Remembered {
        std::uint32_t key = 0; // unit and case, plus one; 0 is empty
        char16_t mapped = 0;
    };
    thread_local std::array<Remembered, 512> remembered {};
    const std::uint32_t key = ((std::uint32_t(unit) << 1) | (wordStart ? 1 : 0)) + 1;
    Remembered& r = remembered[key % remembered.size()];
    if (r.key != key) {
        const QChar source(unit);
        const QString mapped = titleCasedCluster(QStringView(&source, 1), wordStart);
        r = { key, mapped.size() == 1 ? mapped[0].unicode() : char16_t(0) };
    }
    return r.mapped;
}

// Whether letter `a` may stand in for letter `b` without moving a cluster boundary: the boundaries
// between clusters depend on these properties alone.
bool breaksAlike(char32_t a, char32_t b)
{
    const auto ca = static_cast<UChar32>(a), cb = static_cast<UChar32>(b);
    return QChar::isLetter(a) && QChar::isLetter(b)
        && u_getIntPropertyValue(ca, UCHAR_GRAPHEME_CLUSTER_BREAK)
        == u_getIntPropertyValue(cb, UCHAR_GRAPHEME_CLUSTER_BREAK)
        && u_hasBinaryProperty(ca, UCHAR_EXTENDED_PICTOGRAPHIC) == u_hasBinaryProperty(cb, UCHAR_EXTENDED_PICTOGRAPHIC)
        && u_getCombiningClass(ca) == u_getCombiningClass(cb);
}

// Whether `mapped` differs from `cluster` only in letters, each changed into a letter as wide that breaks
// into clusters alike.
bool changesInPlace(QStringView cluster, QStringView mapped)
{
    if (mapped.size() != cluster.size())
        return false;
    for (qsizetype k = 0; k < cluster.size();) {
        const CodePoint a = codePointAt(cluster, k);
        const CodePoint b = codePointAt(mapped, k);
        if (a.width != b.width || (a.value != b.value && !breaksAlike(a.value, b.value)))
            return false;
        k += a.width;
    }
    return true;
}

} // namespace

QString titleCasedCluster(QStringView cluster, bool wordStart)
{
    if (cluster.size() == 1 && cluster[0].unicode() < 0x80) {
        const char16_t c = cluster[0].unicode();
        if (wordStart && c >= u'a' && c <= u'z')
            return QString(QChar(c - 32));
        if (!wordStart && c >= u'A' && c <= u'Z')
            return QString(QChar(c + 32));
        return cluster.toString();
    }
    const QString source = cluster.toString();
    const QString mapped = wordStart ? fullUppercase(source) : fullLowercase(source);
    if (mapped.size() == 1 || GraphemeIndex(mapped).count() == 1)
        return mapped;
    return source;
}

TitleCasing::TitleCasing(const QString& text, const GraphemeIndex& index)
    : m_text(text)
    , m_index(index)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    bool moved = false;
    const auto inPlace = [&](qsizetype, QStringView source, QStringView mapped) {
        if (mapped == source)
            return true;
        m_reading = Reading::inPlace;
        moved = !changesInPlace(source, mapped);
        return !moved;
    };
    // Up to the first change (in most texts, the first word or so).
    qsizetype changedBy = n;
    walk(
        0, n, true,
        [&](qsizetype i, char16_t c) {
            if (c != units[i] && m_reading == Reading::unchanged) {
                m_reading = Reading::inPlace;
                changedBy = i;
            }
        },
        [&](qsizetype at, QStringView source, QStringView mapped) {
            const bool go = inPlace(at, source, mapped);
            if (m_reading == Reading::inPlace)
                changedBy = at + source.size();
            return go && m_reading == Reading::unchanged;
        },
        [&](qsizetype i) { return i < changedBy; });
    // Past it only clusters beyond ASCII can move a unit: each read on its own. What becomes of a cluster of
    // one unit depends on that unit and whether a word starts at it alone: remembered on each thread.
    struct Remembered {
        std::uint32_t key = 0; // unit and word start, plus one; 0 is empty
        bool moves = false;
    };
    thread_local std::array<Remembered, 256> remembered {};
    for (qsizetype i = changedBy; !moved; ++i) {
        i = pastAscii(units + i, units + n) - units;
        if (i == n)
            break;
        const qint64 cluster = m_index.isTrivial() ? i : m_index.clusterAt(i);
        const qsizetype start = m_index.isTrivial() ? i : m_index.boundary(cluster);
        const qsizetype end = m_index.isTrivial() ? i + 1 : m_index.boundary(cluster + 1);
        const bool wordStart = wordStartAt(start);
        if (start == i && end == i + 1) {
            const std::uint32_t key = ((std::uint32_t(units[i]) << 1) | (wordStart ? 1 : 0)) + 1;
            Remembered& r = remembered[key % remembered.size()];
            if (r.key != key) {
                walk(
                    i, i + 1, wordStart, [](qsizetype, char16_t) {}, inPlace);
                r = { key, moved };
            }
            moved = r.moves;
            continue;
        }
        walk(
            start, i + 1, wordStart, [](qsizetype, char16_t) {}, inPlace);
        i = end - 1;
    }
    if (moved)
        m_reading = Reading::moved;
}

void TitleCasing::rewrite(qsizetype from, qsizetype to, char16_t* out) const
{
    Q_ASSERT(m_reading != Reading::moved && 0 <= from && from <= to && to <= m_text.size());
    const qsizetype start = m_index.isTrivial() ? from : m_index.boundary(m_index.clusterAt(from));
    walk(
        start, to, wordStartAt(start),
        [&](qsizetype i, char16_t c) {
            if (i >= from)
                out[i - from] = c;
        },
        [&](qsizetype at, QStringView, QStringView mapped) {
            const qsizetype end = std::min(at + mapped.size(), to);
            for (qsizetype k = std::max(at, from); k < end; ++k)
                out[k - from] = mapped[k - at].unicode();
            return true;
        },
        [](qsizetype) { return true; }, out - from);
}

// Whether a word starts at a cluster: after the text's start or a cluster that is neither a letter nor a number.
bool TitleCasing::wordStartAt(qsizetype clusterStart) const
{
    if (clusterStart == 0)
        return true;
    // A unit of ASCII after another one (or first) is a cluster of its own, or with a CR before its LF one
    // that reads the same.
    const auto* units = reinterpret_cast<const char16_t*>(m_text.utf16());
    if (units[clusterStart - 1] < 0x80 && (clusterStart == 1 || units[clusterStart - 2] < 0x80))
        return kAsciiKind[units[clusterStart - 1]] == 0;
    const qsizetype previous
        = m_index.isTrivial() ? clusterStart - 1 : m_index.boundary(m_index.clusterAt(clusterStart) - 1);
    const char32_t c = codePointAt(m_text, previous).value;
    return !(QChar::isLetter(c) || hasNumericValue(c));
}

// Title-cases the clusters from `from` (where one starts) until `to` is reached, a word starting at the first
// one if `wordStart`: calls `ascii` with each unit of ASCII that stands alone and its title-cased unit (the CR
// and the LF of one cluster each so, which reads the same), and `cluster` with each other cluster's start,
// units and title-cased units, until it returns false or `goOn` does for where the next cluster starts. A unit
// of ASCII before another one stands alone. With `blocks`, plain ASCII past `from` is written there (at its
// offset) sixteen units at a time instead of unit by unit, the last few too.
template <typename Ascii, typename Cluster, typename GoOn>
void TitleCasing::walk(
    qsizetype from, qsizetype to, bool wordStart, Ascii ascii, Cluster cluster, GoOn goOn, char16_t* blocks) const
{
    const char16_t* units = reinterpret_cast<const char16_t*>(m_text.utf16());
    const qsizetype n = m_text.size();
    // Past a CR whose LF may start the range asked for: a cluster of ASCII spans two units only so.
    const qsizetype blocksFrom = from < n && units[from] == u'\r' ? from + 1 : from;
    for (qsizetype i = from; i < to && goOn(i);) {
        constexpr qsizetype kBlock = 16;
        // Whole blocks while the unit after each is ASCII too: each within `to`, with a unit after it in the text.
        if (blocks && i >= blocksFrom)
            i += titleCaseAsciiBlocks(
                units + i, std::min((to - i) / kBlock, (n - i - 1) / kBlock), wordStart, blocks + i);
        if (i >= to)
            break;
        // The few units left before `to` title-cased as a block into a copy, when the text goes on far enough.
        if (blocks && i >= blocksFrom && to - i < kBlock && n - i > kBlock && isAscii(units + i, kBlock + 1)) {
            std::array<char16_t, kBlock> cased {};
            titleCaseAsciiBlock(units + i, wordStart, cased.data());
            std::copy_n(cased.begin(), to - i, blocks + i);
            break;
        }
        // Before a unit beyond ASCII within a block's reach, the ASCII units before the one next to it (which
        // may start its cluster) as a block too: a unit title-cased depends on none after it.
        if (blocks && i >= blocksFrom && n - i > kBlock) {
            const qsizetype plain = std::min(leadingAscii(units + i) - 1, to - i);
            if (plain >= 2) {
                std::array<char16_t, kBlock> cased {};
                titleCaseAsciiBlock(units + i, wordStart, cased.data());
                std::copy_n(cased.begin(), plain, blocks + i);
                wordStart = kAsciiKind[units[i + plain - 1]] == 0;
                i += plain;
                if (i >= to)
                    break;
            }
        }
        if (units[i] < 0x80 && (i + 1 == n || units[i + 1] < 0x80)) {
            ascii(i, titleCasedAscii(units[i], wordStart));
            ++i;
            continue;
        }
        const qsizetype end = m_index.boundary(m_index.clusterAt(i) + 1);
        const QStringView source = QStringView(m_text).sliced(i, end - i);
        if (source.size() == 1 && units[i] < 0x80) {
            ascii(i, titleCasedAscii(units[i], wordStart));
        } else if (const char32_t first = codePointAt(source, 0).value; QChar::isLetter(first)) {
            // A letter of one unit (most letters beyond ASCII) as remembered on this thread; without a character
            // that letter case changes (most scripts), a cluster stays as it is.
            const char16_t single = source.size() == 1 ? titleCasedUnit(source[0].unicode(), wordStart) : 0;
            QString mapped;
            if (!single && changesWhenCaseMapped(source))
                mapped = titleCasedCluster(source, wordStart);
            wordStart = false;
            const QStringView to = single ? QStringView(&single, 1) : mapped.isNull() ? source : QStringView(mapped);
            if (!cluster(i, source, to))
                return;
        } else {
            wordStart = !hasNumericValue(first);
            if (!cluster(i, source, source))
                return;
        }
        i = end;
    }
}

} // namespace veilbrook
