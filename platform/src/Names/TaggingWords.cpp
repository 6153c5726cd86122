#include "Names/Tagging.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <QChar>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook::nametagging {

namespace {

bool isLineBreak(char32_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isOtherWordChar(char32_t c)
{
    if (QChar::isLetterOrNumber(c))
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

inline bool isAsciiLetter(char16_t c)
{
    return unsigned((c | 0x20) - u'a') < 26u;
}

// What an ASCII unit is to the word splitter, by one look-up.
enum AsciiClass : std::uint8_t { asciiLetter = 1, asciiDigit = 2, asciiJoiner = 4 };
constexpr std::array<std::uint8_t, 128> kAsciiClasses = [] {
    std::array<std::uint8_t, 128> t {};
    for (char c = 'a'; c <= 'z'; ++c) {
        t[std::size_t(c)] = asciiLetter;
        t[std::size_t(c - 'a' + 'A')] = asciiLetter;
    }
    for (char c = '0'; c <= '9'; ++c)
        t[std::size_t(c)] = asciiDigit;
    t['\''] = asciiJoiner;
    t['-'] = asciiJoiner;
    return t;
}();

inline bool isWordChar(char32_t c)
{
    if (c < 0x80)
        return kAsciiClasses[c] & (asciiLetter | asciiDigit);
    return isOtherWordChar(c);
}

// Where the run of ASCII letters from `i` ends, before `n`: eight units at a step where eight remain.
inline qsizetype asciiLettersEnd(const char16_t* units, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    const __m128i caseBit = _mm_set1_epi16(0x20);
    const __m128i a = _mm_set1_epi16(u'a');
    const __m128i last = _mm_set1_epi16(u'z' - u'a');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        // (c | 0x20) - 'a', taken unsigned, is at most 25 for letters alone.
        const __m128i offset = _mm_sub_epi16(_mm_or_si128(v, caseBit), a);
        const __m128i letters = _mm_cmpeq_epi16(_mm_subs_epu16(offset, last), _mm_setzero_si128());
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(letters));
        if (mask != 0xFFFFu)
            return i + std::countr_zero(~mask) / 2;
    }
#endif
    while (i < n && isAsciiLetter(units[i]))
        ++i;
    return i;
}

// Texts longer than this count their words before they are split into words.
constexpr qsizetype kCountedFrom = 1 << 20;

// About how many words a text holds: the runs of letters and digits, taking every unit beyond ASCII for a
// letter, and a little more for words split where a name runs into a number.
std::size_t wordsAbout(QStringView text)
{
    std::size_t runs = 0;
    bool inWord = false;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        const bool word = c >= 0x80 || (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z');
        runs += word && !inWord ? 1 : 0;
        inWord = word;
    }
    return runs + runs / 64 + 16;
}

bool isJoiner(char32_t c)
{
    return c == u'\'' || c == 0x2019 || c == u'-' || c == 0x2010 || c == 0x2011;
}

bool isOpener(char32_t c)
{
    switch (c) {
    case u'"':
    case u'(':
    case u'[':
    case u'{':
    case u'<':
    case u'>':
    case u'*':
    case 0x2022:
    case 0x201C:
    case 0x2018:
    case 0x00AB:
    case 0x201E:
        return true;
    default:
        return false;
    }
}

} // namespace

// What a gap between two words says of each: of the word before it, the full stop, colon or comma right
// after it; of the word after it, the kind of gap and whether a quote, bracket or bullet opens it.
struct Tagging::GapReading {
    explicit GapReading(qsizetype from)
        : from(from)
    {
    }
    qsizetype from;
    bool lineBreak = false, stop = false, onlyDots = true, comma = false, colon = false, space = true, opener = false;
    bool following = true, dotAfter = false, colonAfter = false, commaAfter = false;

    // Reads what follows the word before; false once it is read.
    bool readFollowing(qsizetype j, char16_t c)
    {
        if (c == u' ' || c == u'\t')
            return true;
        if (c == u'.' && j == from)
            dotAfter = true;
        if (c == u':')
            colonAfter = true;
        if (c == u',' || c == u';')
            commaAfter = true;
        following = c == u'.';
        return following;
    }

    [[gnu::always_inline]] void read(qsizetype j, char16_t c)
    {
        if (following)
            readFollowing(j, c);
        if (c == u' ' || c == u'\t' || c == 0xA0)
            return;
        space = false;
        if (isLineBreak(c)) {
            lineBreak = true;
            return;
        }
        if (c == u'.') {
            stop = true;
            return;
        }
        onlyDots = false;
        if (c == u'!' || c == u'?' || c == 0x2026)
            stop = true;
        else if (c == u',' || c == u';')
            comma = true;
        else if (c == u':')
            colon = true;
        else if (isOpener(c))
            opener = true;
    }

    void markFollowing(Word& before) const
    {
        before.dotAfter = dotAfter;
        before.colonAfter = colonAfter;
        before.commaAfter = commaAfter;
    }
};

// A run of written words split again: where its written words stand in the word list, and where its words
// are among those made.
struct Tagging::SplitAgain {
    std::size_t first, last, from, to;
};

// The runs of written words split again, their words, and room to split one.
struct Tagging::SplitRuns {
    std::vector<SplitAgain> runs;
    std::vector<Word> made;
    std::vector<Word> part; // a run split again, after a copy of the word before it
};

void Tagging::tokenise()
{
    const qsizetype n = m_text.size();
    // A line or a sentence at once; a long text counts its words first, so that its list is made once,
    // at about its size, instead of doubling with copies of millions of words.
    std::size_t expected = 0;
    for (std::size_t p = 0; p < 3 && n > kCountedFrom && !m_written; ++p)
        expected += wordsAbout(m_text.segment(p));
    // A text of prose holds a word in about six units: one in five, reserved, seldom grows.
    if (!m_written)
        m_words.reserve(n <= kCountedFrom
                ? std::size_t(std::max<qsizetype>(std::min<qsizetype>(n / 2 + 1, 1024), n / 5))
                : expected);
    qsizetype gapStart = 0;
    if (m_text.rewrite())
        gapStart = m_written ? tokeniseFromWritten(*m_text.rewrite()) : tokeniseRewritten(*m_text.rewrite());
    else
        for (std::size_t p = 0; p < 3; ++p) {
            if (p == 0 && m_opening) {
                m_words.insert(m_words.end(), m_opening->words.begin(), m_opening->words.end());
                gapStart = m_opening->gapStart;
                continue;
            }
            if (p == 1 && m_line) {
                gapStart = placeLine(gapStart);
                continue;
            }
            if (p == 2 && m_ending) {
                gapStart = placeEnding(gapStart);
                continue;
            }
            gapStart = tokenise(m_text.segment(p), m_text.from(p), gapStart);
        }
    if (!m_words.empty()) {
        GapReading after(gapStart);
        m_text.read(gapStart, n, [&](qsizetype j, char16_t c) { return after.readFollowing(j, c); });
        after.markFollowing(m_words.back());
    }
}

// Gives word `w`, placed after word `prev` if any with the gap before it from `gapStart`, its gap and whether
// it starts a sentence, as `tokenise` does, and `prev` what follows it.
void Tagging::placeAfterGap(Word& w, Word* prev, qsizetype gapStart) const
{
    w.sentenceStart = false;
    // One space between two words, the common gap, says nothing more.
    if (prev && w.start - gapStart == 1 && m_text[gapStart] == u' ') {
        w.gap = Gap::space;
        return;
    }
    placeAfterWiderGap(w, prev, gapStart);
}

// `placeAfterGap` for any gap but one space after a word: read unit by unit.
void Tagging::placeAfterWiderGap(Word& w, Word* prev, qsizetype gapStart) const
{
    const GapReading gap = gapAcross(gapStart, w.start);
    if (prev)
        gap.markFollowing(*prev);
    describeGap(w, gap, prev);
    markSentenceStart(w, prev, gap.opener);
}

// Puts the words of the line (segment 1), read before within the text it stands in, after those so far, as
// `tokenise` would make them: only the gap before its first word, which starts at `gapStart`, and what follows
// its last word are read again. Gives where the gap after its last word starts.
qsizetype Tagging::placeLine(qsizetype gapStart)
{
    if (m_line->first == m_line->last)
        return gapStart;
    const std::size_t at = m_words.size();
    // Made in a list of its own, which the compiler keeps at hand.
    std::vector<Word> words = std::move(m_words);
    const std::uint32_t shift = static_cast<std::uint32_t>(m_text.from(1)) - m_line->from;
    for (const Word* w = m_line->first; w != m_line->last; ++w) {
        Word& placed = words.emplace_back(*w);
        placed.start += shift;
        placed.end += shift;
        placed.uncasedSentence = false;
    }
    m_words = std::move(words);
    Word* const placed = m_words.data() + at;
    Word* const end = m_words.data() + m_words.size();
    placeAfterGap(*placed, at > 0 ? placed - 1 : nullptr, gapStart);
    Word& last = end[-1];
    last.dotAfter = false;
    last.colonAfter = false;
    last.commaAfter = false;
    return qsizetype(last.end) + (last.possessive ? 2 : 0);
}

// Puts the words of the ending (segment 2), worked out before, after those so far: only the gap before its
// first word, which starts at `gapStart`, is read here. Gives where the gap after its last word starts.
qsizetype Tagging::placeEnding(qsizetype gapStart)
{
    const std::vector<Word>& words = m_ending->words;
    if (words.empty())
        return gapStart;
    const auto base = static_cast<std::uint32_t>(m_text.from(2));
    Word first = words.front();
    first.start += base;
    first.end += base;
    placeAfterGap(first, m_words.empty() ? nullptr : &m_words.back(), gapStart);
    m_words.push_back(first);
    for (auto w = words.begin() + 1; w != words.end(); ++w) {
        Word& placed = m_words.emplace_back(*w);
        placed.start += base;
        placed.end += base;
    }
    return base + m_ending->gapStart;
}

// The gap from `gapStart` to `end`, read through the segments it spans.
Tagging::GapReading Tagging::gapAcross(qsizetype gapStart, qsizetype end) const
{
    GapReading gap(gapStart);
    m_text.read(gapStart, end, [&](qsizetype j, char16_t c) {
        gap.read(j, c);
        return true;
    });
    return gap;
}

// The words of one segment of the text, which starts at `base` of the whole; the gap before the next word
// starts at `gapStart`, perhaps in an earlier segment. Gives where the gap after its last word starts.
qsizetype Tagging::tokenise(QStringView segment, qsizetype base, qsizetype gapStart)
{
    const qsizetype n = segment.size();
    const char16_t* units = segment.utf16();
    qsizetype i = 0;
    while (i < n) {
        // Plain ASCII first: a letter or a digit, or a character that is neither and stands alone.
        if (units[i] < 0x80) {
            if (!(kAsciiClasses[units[i]] & (asciiLetter | asciiDigit))) {
                ++i;
                continue;
            }
        } else {
            const CodePoint point = codePointAt(segment, i);
            if (!isOtherWordChar(point.value)) {
                i += point.width;
                continue;
            }
        }
        const qsizetype start = i;
        bool prevWord = false;
        // Once the word holds a digit it is no capitalised word of letters, whatever follows.
        bool digit = false;
        // Most words are a run of ASCII letters ended by plain ASCII that neither makes nor joins a word.
        if (isAsciiLetter(units[i])) {
            i = asciiLettersEnd(units, i + 1, n);
            prevWord = true;
        }
        const bool ended = i < n && units[i] < 0x80 && kAsciiClasses[units[i]] == 0;
        while (!ended && i < n) {
            const char16_t u = units[i];
            if (u < 0x80) {
                const std::uint8_t k = kAsciiClasses[u];
                if (k & asciiLetter) {
                    i = asciiLettersEnd(units, i + 1, n);
                    prevWord = true;
                    continue;
                }
                if (k & asciiDigit) {
                    // A capitalised word glued to a number ("Delgado234-56-7802") ends where the digits start.
                    if (!digit && gluedToNumber(segment.sliced(start, i - start)))
                        break;
                    digit = true;
                    ++i;
                    prevWord = true;
                    continue;
                }
                // Plain ASCII that neither makes nor joins a word ends it.
                if (!(k & asciiJoiner) || !prevWord || i + 1 >= n)
                    break;
                const char16_t next = units[i + 1];
                if (next < 0x80 ? isAsciiLetter(next) : QChar::isLetter(codePointAt(segment, i + 1).value)) {
                    i += 1;
                    prevWord = false;
                    continue;
                }
                break;
            }
            const CodePoint point = codePointAt(segment, i);
            const char32_t c = point.value;
            if (QChar::isDigit(c)) {
                if (!digit && gluedToNumber(segment.sliced(start, i - start)))
                    break;
                digit = true;
            }
            if (isOtherWordChar(c)) {
                i += point.width;
                prevWord = true;
                continue;
            }
            if (prevWord && isJoiner(c) && i + 1 < n) {
                const char32_t after = codePointAt(segment, i + 1).value;
                if (QChar::isLetter(after)) {
                    i += 1;
                    prevWord = false;
                    continue;
                }
            }
            break;
        }
        // Made in place: the word before it, if any, is the one before it in the list.
        Word& w = m_words.emplace_back();
        Word* const prev = &w != m_words.data() ? &w - 1 : nullptr;
        w.start = static_cast<std::uint32_t>(base + start);
        w.end = static_cast<std::uint32_t>(base + i);
        // One space between two words, the common gap, says nothing more.
        bool opener = false; // the gap holds a quote, bracket or bullet
        if (prev && base + start - gapStart == 1 && (start > 0 ? units[start - 1] : m_text[gapStart]) == u' ') {
            w.gap = Gap::space;
        } else {
            GapReading gap(gapStart);
            if (gapStart >= base) {
                for (qsizetype j = gapStart; j < w.start; ++j)
                    gap.read(j, units[j - base]);
            } else {
                gap = gapAcross(gapStart, w.start);
            }
            if (prev)
                gap.markFollowing(*prev);
            describeGap(w, gap, prev);
            opener = gap.opener;
        }
        describeWord(w, prev, segment.sliced(start, i - start), units + n, opener);
        i = plainWords(segment, i, base);
        gapStart = base + i;
    }
    return gapStart;
}

// From `i`, where the last word made ends: the common words after it, made at once. Such a word is a run of
// ASCII letters (no longer than the memo keeps) or of fewer than eight ASCII digits, ended by ASCII that
// neither makes nor joins a word, after a gap of a few units of ASCII that neither make nor join a word. Gives
// where the gap after the last word made starts, where the longer way goes on.
qsizetype Tagging::plainWords(QStringView segment, qsizetype i, qsizetype base)
{
#if defined(__SSE2__)
    // Eight units kept, then eight cleared: read from the eighth less the count kept.
    alignas(16) static constexpr std::uint16_t keep[16]
        = { 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0 };
    constexpr qsizetype kLongestGap = 8;
    const char16_t* units = segment.utf16();
    const qsizetype n = segment.size();
    Q_ASSERT(!m_words.empty());
    for (;;) {
        // The gap, and the word after it, with eight units to read.
        qsizetype start = i + 1;
        if (i >= n || units[i] != u' ') {
            start = i;
            while (start < n && start - i < kLongestGap && units[start] < 0x80
                && !(kAsciiClasses[units[start]] & (asciiLetter | asciiDigit)))
                ++start;
        }
        if (start + 8 > n || units[start] >= 0x80)
            return i;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + start));
        qsizetype length = 0;
        if (kAsciiClasses[units[start]] & asciiLetter) {
            // (c | 0x20) - 'a', taken unsigned, is at most 25 for letters alone.
            const __m128i offset = _mm_sub_epi16(_mm_or_si128(v, _mm_set1_epi16(0x20)), _mm_set1_epi16(u'a'));
            const auto letters = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(u'z' - u'a')), _mm_setzero_si128())));
            // Eight letters or more: the eight read are the head.
            length = letters != 0xFFFFu ? std::countr_zero(~letters) / 2 : asciiLettersEnd(units, start + 8, n) - start;
        } else if (kAsciiClasses[units[start]] & asciiDigit) {
            const __m128i offset = _mm_sub_epi16(v, _mm_set1_epi16(u'0'));
            const auto digits = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(offset, _mm_set1_epi16(9)), _mm_setzero_si128())));
            length = digits != 0xFFFFu ? std::countr_zero(~digits) / 2 : 8;
        } else {
            return i;
        }
        if (start + length >= n || length > ShapeMemo::kLongest)
            return i;
        const char16_t after = units[start + length];
        if (after >= 0x80 || kAsciiClasses[after] != 0)
            return i;
        const __m128i kept
            = length >= 8 ? v : _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep + 8 - length)));
        const ShapeMemo::Head head { static_cast<std::uint64_t>(_mm_cvtsi128_si64(kept)),
            static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(kept, kept))) };
        const WordShape* known = length <= qsizetype(ShapeMemo::kHeadUnits)
            ? m_memo.findShort(head, std::size_t(length))
            : m_memo.findLong(std::u16string_view(units + start, std::size_t(length)), head);
        Word& w = m_words.emplace_back();
        if (known)
            static_cast<WordShape&>(w) = *known;
        else
            shapeMissed(w, segment.sliced(start, length));
        if (start == i + 1 && units[i] == u' ') {
            // One space between two words, the common gap, says nothing more.
            w.gap = Gap::space;
        } else {
            Word& prev = *(&w - 1);
            GapReading gap(base + i);
            for (qsizetype j = i; j < start; ++j)
                gap.read(base + j, units[j]);
            gap.markFollowing(prev);
            describeGap(w, gap, &prev);
            markSentenceStart(w, &prev, gap.opener);
        }
        w.start = static_cast<std::uint32_t>(base + start);
        w.end = static_cast<std::uint32_t>(base + start + length);
        i = start + length;
    }
#else
    Q_UNUSED(segment);
    Q_UNUSED(base);
    return i;
#endif
}

// Gives word `w` the shape of `word`, not remembered yet.
void Tagging::shapeMissed(Word& w, QStringView word)
{
    shape(w, word, word.utf16() + word.size());
}

// Gives word `w` the shape of `word`, at once for a short word remembered; the units up to `readable` may
// be read.
void Tagging::shapeQuickly(Word& w, QStringView word, const char16_t* readable)
{
    const std::u16string_view units(word.utf16(), std::size_t(word.size()));
    if (units.size() <= ShapeMemo::kHeadUnits && units.data() + ShapeMemo::kHeadUnits <= readable) {
        if (const WordShape* known = m_memo.findShort(ShapeMemo::headRead(units), units.size())) {
            static_cast<WordShape&>(w) = *known;
            return;
        }
    }
    shapeMissed(w, word);
}

// The words of a rewritten text, rewritten a block at a time. A block ends at the text's end or before
// ASCII that neither makes nor joins a word (a rewrite leaves it alone): there a word ends and nothing
// after it is looked at, so the words and gaps are those of the whole rewritten text. Without such a
// place, a block runs on until one comes. Gives where the gap after the last word starts.
qsizetype Tagging::tokeniseRewritten(const UnitRewrite& rewrite)
{
    const QStringView text = m_text.segment(1); // with nothing before it
    const qsizetype n = text.size();
    std::u16string block;
    qsizetype gapStart = 0;
    for (qsizetype from = 0; from < n;) {
        const qsizetype to = rewrittenBlockEnd(text, from);
        block.resize(std::size_t(to - from));
        rewrite.rewrite(from, to, block.data());
        gapStart = tokenise(QStringView(block.data(), to - from), from, gapStart);
        from = to;
    }
    return gapStart;
}

// Where the block of `text` read rewritten from `from` ends: at the text's end or before ASCII that neither
// makes nor joins a word, about 32 K units on.
qsizetype Tagging::rewrittenBlockEnd(QStringView text, qsizetype from)
{
    constexpr qsizetype kBlock = 1 << 15;
    const char16_t* units = text.utf16();
    const qsizetype n = text.size();
    qsizetype to = std::min(n, from + kBlock);
    while (to < n && !(units[to] < 0x80 && !isWordChar(units[to]) && !isJoiner(units[to])))
        ++to;
    return to;
}

// The words of a rewritten text from those of the text as written (`m_written`), as `tokeniseRewritten` gives
// them. A rewrite changes letters into letters, so the words stand where they stood but for the one place
// where letter case moves a word's end: a capitalised word glued to a number ends where the digits start.
// Words that meet with no gap between them, and a word that holds a digit after two letters, are split
// again rewritten; every other word keeps its place and its gap and is read again rewritten, where it is.
// Gives where the gap after the last word starts. Kept out of `run`, whose other steps would leave its loop
// short of registers.
qsizetype Tagging::tokeniseFromWritten(const UnitRewrite& rewrite)
{
    m_words = std::move(*m_written);
    m_written.reset();
    const QStringView text = m_text.segment(1);
    const qsizetype n = text.size();
    SplitRuns split;
    // The word before the next one: a written word read again, or the last of a run split again.
    Word* prev = nullptr;
    // Where a written word ends with its possessive ending.
    const auto fullEnd = [](const Word& w) { return qsizetype(w.end) + (w.possessive ? 2 : 0); };
    std::u16string block;
    qsizetype gapStart = 0;
    Word* const words = m_words.data();
    Word* const last = words + m_words.size();
    Word* w = words; // the first written word not read yet
    for (qsizetype from = 0; from < n && w != last;) {
        const qsizetype to = rewrittenBlockEnd(text, from);
        block.resize(std::size_t(to - from));
        rewrite.rewrite(from, to, block.data());
        // Kept at hand: the stores to the words below leave the block where it is.
        const char16_t* const blockUnits = block.data();
        const char16_t* const readable = blockUnits + block.size();
        while (w != last && w->start < to) {
            const qsizetype start = w->start;
            qsizetype end = fullEnd(*w);
            Word* next = w + 1;
            // Most words stand alone and hold no digit: read again where they are.
            bool again = false;
            if (w->hasDigit || (next != last && next->start == end)) {
                again = w->hasDigit && startsWithTwoLetters(text.sliced(start, end - start));
                for (; next != last && next->start == end; ++next) {
                    again = true;
                    end = fullEnd(*next);
                }
            }
            Q_ASSERT(end <= to);
            const QStringView units(blockUnits + (start - from), end - start);
            if (!again) {
                const bool dot = w->gap == Gap::dot;
                // A word of ASCII digits alone reads the same rewritten, and so does many a capitalised
                // word: such a word keeps its shape.
                if (!(w->ascii
                        && (w->letters == 0
                            || (w->capitalised && !w->allCaps
                                && sameUnits(units, text.utf16() + start, text.utf16() + n, readable))))) {
                    shapeQuickly(*w, units, readable);
                    w->end = static_cast<std::uint32_t>(end - (w->possessive ? 2 : 0));
                }
                w->uncasedSentence = false;
                if (dot) {
                    Q_ASSERT(prev);
                    w->sentenceStart = startsSentenceAfterDot(*prev);
                }
                prev = w;
            } else {
                prev = splitAgain(
                    split, std::size_t(w - words), std::size_t(next - words), units, start, gapStart, prev);
            }
            gapStart = end;
            w = next;
        }
        from = to;
    }
    if (!split.runs.empty())
        placeAgain(split.runs, split.made);
    return gapStart;
}

// Whether a short word's `units` read as `written`, when both may be read for eight units: the units up to
// `writtenEnd` and `readable`, where each ends, may be read.
bool Tagging::sameUnits(
    QStringView units, const char16_t* written, const char16_t* writtenEnd, const char16_t* readable)
{
    if (units.size() > qsizetype(ShapeMemo::kHeadUnits) || units.utf16() + ShapeMemo::kHeadUnits > readable
        || written + ShapeMemo::kHeadUnits > writtenEnd)
        return false;
    const std::u16string_view a(units.utf16(), std::size_t(units.size()));
    const std::u16string_view b(written, std::size_t(units.size()));
    const ShapeMemo::Head x = ShapeMemo::headRead(a);
    const ShapeMemo::Head y = ShapeMemo::headRead(b);
    return x.first == y.first && x.next == y.next;
}

// Splits again the run of written words from `first` to `last`, whose units are `units` rewritten, from
// `start` of the text, after word `prev` if any, whose gap after it starts at `gapStart`. Gives the run's
// last word.
Word* Tagging::splitAgain(SplitRuns& split, std::size_t first, std::size_t last, QStringView units, qsizetype start,
    qsizetype gapStart, Word* prev)
{
    split.part.clear();
    if (prev)
        split.part.push_back(*prev);
    std::swap(m_words, split.part);
    tokenise(units, start, gapStart);
    std::swap(m_words, split.part);
    if (prev)
        *prev = split.part.front();
    const std::size_t from = split.made.size();
    split.made.insert(split.made.end(), split.part.begin() + (prev ? 1 : 0), split.part.end());
    split.runs.push_back({ first, last, from, split.made.size() });
    return &split.made.back();
}

// Whether `word` starts with two letters: only then can letter case glue it to a number.
bool Tagging::startsWithTwoLetters(QStringView word)
{
    return word.size() >= 2 && word[0].isLetter() && word[1].isLetter();
}

// Puts the words of each run split again (`made`, from `to` of each) in place of its written words in the
// word list (from `first` to `last` of each), in order.
void Tagging::placeAgain(const std::vector<SplitAgain>& again, const std::vector<Word>& made)
{
    const std::size_t count = m_words.size();
    std::size_t total = count;
    bool shorter = false;
    for (const SplitAgain& a : again) {
        total += (a.to - a.from) - (a.last - a.first);
        shorter = shorter || a.to - a.from < a.last - a.first;
    }
    if (shorter) {
        // Never seen: a run read as fewer words rewritten. Made anew.
        std::vector<Word> words;
        words.reserve(total);
        std::size_t k = 0;
        for (const SplitAgain& a : again) {
            words.insert(words.end(), m_words.begin() + std::ptrdiff_t(k), m_words.begin() + std::ptrdiff_t(a.first));
            words.insert(words.end(), made.begin() + std::ptrdiff_t(a.from), made.begin() + std::ptrdiff_t(a.to));
            k = a.last;
        }
        words.insert(words.end(), m_words.begin() + std::ptrdiff_t(k), m_words.end());
        m_words = std::move(words);
        return;
    }
    // As long or longer: moved from the end back, each word to where it stands or further on.
    m_words.resize(total);
    std::size_t end = count; // the written words not moved yet end here
    std::size_t to = total; // and are moved to end here
    for (auto a = again.rbegin(); a != again.rend(); ++a) {
        std::move_backward(m_words.begin() + std::ptrdiff_t(a->last), m_words.begin() + std::ptrdiff_t(end),
            m_words.begin() + std::ptrdiff_t(to));
        to -= end - a->last;
        to -= a->to - a->from;
        std::copy(made.begin() + std::ptrdiff_t(a->from), made.begin() + std::ptrdiff_t(a->to),
            m_words.begin() + std::ptrdiff_t(to));
        end = a->first;
    }
    Q_ASSERT(to == end);
}

// Whether `word` is one capitalised word of letters only ("Delgado", not "COVID" or "B").
bool Tagging::gluedToNumber(QStringView word)
{
    if (word.size() < 2 || !word[0].isUpper())
        return false;
    for (qsizetype j = 1; j < word.size(); ++j)
        if (!word[j].isLower())
            return false;
    return true;
}

void Tagging::describeGap(Word& w, const GapReading& gap, const Word* prev)
{
    if (!prev)
        w.gap = Gap::start;
    else if (gap.lineBreak)
        w.gap = Gap::lineBreak;
    else if (gap.stop)
        w.gap = gap.onlyDots ? Gap::dot : Gap::sentenceEnd;
    else if (gap.colon)
        w.gap = Gap::colon;
    else if (gap.comma)
        w.gap = Gap::comma;
    else if (gap.space)
        w.gap = Gap::space;
    else
        w.gap = Gap::other;
}

// Gives word `w` the shape of `word`, its characters; the units up to `readable` may be read.
void Tagging::shape(Word& w, QStringView word, const char16_t* readable)
{
    const auto make = [&] { return shapeOf(word); };
    if (word.size() <= ShapeMemo::kLongest)
        static_cast<WordShape&>(w)
            = m_memo.shape(std::u16string_view(word.utf16(), std::size_t(word.size())), readable, make);
    else
        static_cast<WordShape&>(w) = make();
}

// Whether a word after a full stop, and one space or more, after word `prev`, starts a sentence.
bool Tagging::startsSentenceAfterDot(const Word& prev)
{
    return !((prev.cue() & abbreviation) || prev.letters == 1);
}

// Describes word `w`, whose characters are `word`, after word `prev` if any; the units up to `readable`
// may be read.
void Tagging::describeWord(Word& w, const Word* prev, QStringView word, const char16_t* readable, bool opener)
{
    shape(w, word, readable);
    if (w.possessive)
        w.end -= 2;
    markSentenceStart(w, prev, opener);
}

// Whether word `w`, after its gap and word `prev` if any, starts a sentence (`opener`: a quote, bracket or
// bullet opens its gap): capital letters there say nothing.
void Tagging::markSentenceStart(Word& w, const Word* prev, bool opener)
{
    switch (w.gap) {
    case Gap::start:
    case Gap::lineBreak:
    case Gap::sentenceEnd:
    case Gap::colon:
        w.sentenceStart = true;
        break;
    case Gap::dot: {
        w.sentenceStart = startsSentenceAfterDot(*prev);
        break;
    }
    case Gap::other:
        w.sentenceStart = opener;
        break;
    default:
        break;
    }
}

WordShape Tagging::shapeOf(QStringView word) const
{
    WordShape w;
    // A possessive ending belongs to no name.
    QStringView body = word;
    if (word.size() > 2) {
        const char16_t apostrophe = word[word.size() - 2].unicode();
        const char16_t s = word[word.size() - 1].unicode();
        if ((apostrophe == u'\'' || apostrophe == 0x2019) && (s == u's' || s == u'S')) {
            body.chop(2);
            w.possessive = true;
        }
    }
    const char16_t* units = body.utf16();
    const qsizetype size = body.size();
    qsizetype ascii = 0;
    while (ascii < size && units[ascii] < 0x80)
        ++ascii;
    w.ascii = ascii == size;
    int letters = 0;
    bool firstLetter = true, upper = false, lower = false;
    if (w.ascii) {
        // Plain ASCII, nearly every word: letters, case and digits in one go, lower-cased on the way.
        m_lower.resize(std::size_t(size));
        for (qsizetype j = 0; j < size; ++j) {
            char16_t c = units[j];
            const bool isUp = c >= u'A' && c <= u'Z';
            const bool isLow = c >= u'a' && c <= u'z';
            if (isUp || isLow) {
                ++letters;
                if (firstLetter)
                    w.capitalised = isUp;
                firstLetter = false;
                upper |= isUp;
                lower |= isLow;
                if (isUp)
                    c += 32;
            } else if (c >= u'0' && c <= u'9') {
                w.hasDigit = true;
            }
            m_lower[std::size_t(j)] = c;
        }
    } else {
        for (qsizetype j = 0; j < size;) {
            const auto [c, width] = codePointAt(body, j);
            j += width;
            if (QChar::isLetter(c)) {
                ++letters;
                const bool isUp = QChar::isUpper(c) || QChar::isTitleCase(c);
                const bool isLow = QChar::isLower(c);
                if (firstLetter)
                    w.capitalised = isUp;
                firstLetter = false;
                upper |= isUp;
                lower |= isLow;
            } else if (QChar::isDigit(c) || QChar::isNumber(c)) {
                w.hasDigit = true;
            }
        }
        NameLexicon::lowerInto(body, m_lower);
    }
    w.letters = static_cast<std::uint8_t>(std::min(letters, 7));
    w.allCaps = letters >= 2 && upper && !lower;
    w.lowercase = !upper;
    // "CEOs", "MRIs": a plural acronym counts as one written in capitals.
    if (!w.allCaps && letters >= 3 && body.endsWith(u's')) {
        const QStringView stem = body.chopped(1);
        w.allCaps = std::none_of(stem.begin(), stem.end(), [](QChar c) { return c.isLower(); });
    }

    const std::size_t key = NameLexicon::hash(m_lower);
    w.lex = m_lexicon.kinds(m_lower, key);
    w.listedPlace = w.lex & NameLexicon::place;
    if (w.lex == 0 && m_lower.find(u'-') != std::u16string::npos)
        w.lex = hyphenatedKinds();
    const std::uint32_t cue = cueTable().find(m_lower, key);
    w.hasCue = cue != 0;
    w.cueOrKey = w.hasCue ? cue : static_cast<std::uint32_t>(key);
    if (w.lex == 0)
        w.clinical = looksClinical(m_lower) || !hasVowel(m_lower);
    w.neverCandidate = neverCandidate(w);
    w.pairStartShape = pairStartShape(w);
    w.repeatable = repeatableShape(w);
    w.plainShape = plainShape(w);
    return w;
}

// Kinds of a hyphenated word from its parts: an ordinary word when every
// part is one ("son-in-law"), else a name when any part is one.
std::uint8_t Tagging::hyphenatedKinds() const
{
    std::uint8_t any = 0;
    bool allCommon = true;
    std::size_t from = 0;
    while (from <= m_lower.size()) {
        std::size_t to = m_lower.find(u'-', from);
        if (to == std::u16string::npos)
            to = m_lower.size();
        const auto part = std::u16string_view(m_lower).substr(from, to - from);
        const std::uint8_t k = part.empty() ? 0 : m_lexicon.kinds(part);
        any |= k;
        allCommon = allCommon && (k & NameLexicon::commonWord);
        from = to + 1;
    }
    if (allCommon)
        return NameLexicon::commonWord;
    return any & ~NameLexicon::commonWord;
}

} // namespace veilbrook::nametagging
