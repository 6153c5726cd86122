#pragma once

// Private to the given-name detector: the words of a text it looks up.

#include "Core/IcuRegex.h"
#include "Core/PackedResource.h"
#include "VeilbrookKit/Locus.h"

#include <QString>

#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook {

namespace givenNameClasses {

// The pattern's classes over plain ASCII, one table lookup each: letters
// (\p{L}), the characters of ICU's words for \b (letters, digits and the
// underscore), and those a word runs over (letters, apostrophe, hyphen).
inline constexpr std::uint8_t kLetter = 1;
inline constexpr std::uint8_t kWordCharacter = 2;
inline constexpr std::uint8_t kContinuesWord = 4;

inline constexpr std::array<std::uint8_t, 128> kAsciiClasses = [] {
    std::array<std::uint8_t, 128> classes {};
    for (char16_t u = u'a'; u <= u'z'; ++u)
        classes[u] = classes[u - 32] = kLetter | kWordCharacter | kContinuesWord;
    for (char16_t u = u'0'; u <= u'9'; ++u)
        classes[u] = kWordCharacter;
    classes[u'_'] = kWordCharacter;
    classes[u'\''] = classes[u'-'] = kContinuesWord;
    return classes;
}();

// Of each ASCII unit that carries a word on (letters, apostrophe, hyphen), its lower case; 0 for any other.
inline constexpr std::array<char16_t, 128> kContinuingLower = [] {
    std::array<char16_t, 128> lower {};
    for (char16_t u = 0; u < 128; ++u)
        if (kAsciiClasses[u] & kContinuesWord)
            lower[u] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    return lower;
}();

} // namespace givenNameClasses

// The words the given-name list is looked up with: the matches of
// `\b\p{L}[\p{L}'\-]+\b` in ICU's reading, in text order. A word of ASCII and
// Latin letters with such characters (or a few common signs) around it is read
// here; from any other character on, ICU's matcher reads on to the next word,
// so the words are always the pattern's.
// The text must outlive the reader and stay unchanged.
class GivenNameWords {
public:
    explicit GivenNameWords(const QString& text);

    // The next word; false after the last. Throws Error when ICU's pattern or
    // matcher cannot be made or the matcher fails.
    bool next(TextRange& word);

    // Whether a word is plain ASCII, and then the hash of its lower case
    // that the given-name list is looked up by. A plain word that `forEach`
    // reads eight units at a time comes instead with the lower case of its
    // first eight units at most, packed a byte a unit (the first lowest), in
    // `lowerStart`, and its hash is left for `lowerHashOf` to work out: most
    // words are told from the list's without it.
    struct Plain {
        bool ascii = false;
        std::uint64_t lowerStart = 0;
        PackedWordHash lowerHash;
    };
    // The hash of the lower case of a plain ASCII word.
    static PackedWordHash lowerHashOf(QStringView plainWord)
    {
        PackedWordHash hash;
        // The units of a plain word are letters, apostrophes and hyphens: this bit lowers the letters only.
        for (const char16_t u : std::u16string_view(plainWord.utf16(), std::size_t(plainWord.size())))
            hash.add(char16_t(u | 0x20));
        return hash;
    }
    // The same, with `plain` set for the word.
    bool next(TextRange& word, Plain& plain);

    // Calls `take(word, plain)` with each word from here on, as `next` gives them, until it returns false.
    template <typename Take> void forEach(Take take);

private:
    bool matchFrom(qsizetype at, TextRange& word);
#if defined(__SSE2__)
    // Reads the words from `p` (past the text's first unit) 64 units at a time while 72 are left, calling `take`
    // with each: plain words told from the classes of the units alone, any other as `next` reads it. Stops, with
    // `p` where the reading goes on a word at a time, near the end or at a word of 64 units or more; false when
    // reading is over (`take` said so, or no word is left).
    template <typename Take> bool readWindows(qsizetype& p, Take& take);
#endif

    const QString& m_text;
    icu::UnicodeString m_subject;
    std::optional<ReusedIcuMatcher> m_matcher; // made when first needed
    qsizetype m_at = 0;
};

#if defined(__SSE2__)
namespace givenNameClasses {

// The classes of 64 units, a bit each, the first lowest.
struct ClassBits {
    std::uint64_t letters = 0; // ASCII letters
    std::uint64_t continuing = 0; // units of ASCII that carry a word on: letters, apostrophes, hyphens
    std::uint64_t beyond = 0; // units beyond ASCII
    std::uint64_t separating = 0; // units of ASCII that are no word characters

    // Shifts in at the top those of the 16 units from `at`.
    void add16(const char16_t* at)
    {
        // Each unit as a byte: a unit of ASCII as it is, any other with the byte's top bit set. Packing
        // saturates as if signed, so a unit of 0x8000 or more goes in without its top bit, and with its
        // high byte ORed in to keep it over 0x7F.
        const auto narrowed
            = [](__m128i v) { return _mm_or_si128(_mm_and_si128(v, _mm_set1_epi16(0x7FFF)), _mm_srli_epi16(v, 8)); };
        const __m128i bytes = _mm_packus_epi16(narrowed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
            narrowed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8))));
        const __m128i zero = _mm_setzero_si128();
        // Whether each byte less `low` is at most `span`: none with its top bit set is.
        const auto within = [&](__m128i v, char low, char span) {
            return _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(v, _mm_set1_epi8(low)), _mm_set1_epi8(span)), zero);
        };
        const __m128i letter = within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 25);
        const __m128i join
            = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\'')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
        const __m128i word
            = _mm_or_si128(letter, _mm_or_si128(within(bytes, '0', 9), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('_'))));
        const auto top = [](__m128i m) { return std::uint64_t(unsigned(_mm_movemask_epi8(m))) << 48; };
        const std::uint64_t high = top(bytes);
        letters = (letters >> 16) | top(letter);
        continuing = (continuing >> 16) | top(_mm_or_si128(letter, join));
        beyond = (beyond >> 16) | high;
        separating = (separating >> 16) | (~(top(word) | high) & (std::uint64_t(0xFFFF) << 48));
    }
};

} // namespace givenNameClasses

template <typename Take> bool GivenNameWords::readWindows(qsizetype& p, Take& take)
{
    using namespace givenNameClasses;
    const auto* s = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    // The bits of units from `pos` on.
    const auto from = [](int pos) { return ~std::uint64_t(0) << pos; };
    const auto lowest = [](std::uint64_t bits) { return std::countr_zero(bits); };
    TextRange word;
    Plain plain;
    // Anything else as `next` reads it, from `at` of the units from `p`; on from the end of its word, in these
    // units while it ends in them. False when reading is over.
    const auto readNext = [&](int at, int& pos) __attribute__((always_inline))
    {
        m_at = p + at;
        if (!next(word, plain) || !take(word, plain))
            return false;
        if (m_at - p < 64)
            pos = int(m_at - p);
        else
            pos = -1;
        return true;
    };
    while (p > 0 && n - p >= 72) {
        const char16_t* const w = s + p;
        ClassBits bits;
        bits.add16(w);
        bits.add16(w + 16);
        bits.add16(w + 32);
        bits.add16(w + 48);
        // Where a letter or a unit beyond ASCII stops the passing over units that start no word.
        const std::uint64_t stops = bits.letters | bits.beyond;
        // Where a plain word may start (a letter after a separating unit, before a unit that carries a word on,
        // so that the word has two units at least) and end (before a separating unit that does not carry a word
        // on, after a letter).
        const std::uint64_t starts = bits.letters & (bits.continuing >> 1)
            & ((bits.separating << 1) | std::uint64_t(w[-1] < 0x80 && !(kAsciiClasses[w[-1]] & kWordCharacter)));
        const std::uint64_t ends = bits.separating & ~bits.continuing & (bits.letters << 1);
        int pos = 0;
        for (;;) {
            const std::uint64_t ahead = stops & from(pos);
            if (ahead == 0) {
                p += 64;
                break;
            }
            const int at = lowest(ahead);
            // The end of the stretch that carries the word on; the last unit when it runs past them, which
            // `ends` never holds then.
            const std::uint64_t past = ~bits.continuing & from(at);
            const int run = lowest(past | (std::uint64_t(1) << 63));
            if ((starts >> at) & (ends >> run) & 1) {
                // A plain word. The lower case of its first eight units at most, a byte each: a letter's lower
                // case is the unit with this bit set; apostrophe and hyphen have it.
                const int length = run - at;
                const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + at));
                const __m128i inWord
                    = _mm_cmplt_epi16(_mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(std::int16_t(length)));
                std::uint64_t lowerStart;
                _mm_storel_epi64(reinterpret_cast<__m128i*>(&lowerStart),
                    _mm_packus_epi16(
                        _mm_and_si128(_mm_or_si128(start, _mm_set1_epi16(0x20)), inWord), _mm_setzero_si128()));
                const Plain quick { true, lowerStart, {} };
                m_at = p + run;
                if (!take(TextRange { p + at, p + run }, quick))
                    return false;
                pos = run;
                continue;
            }
            // Otherwise as the reading a word at a time.
            const char16_t before = w[at - 1];
            if (((bits.beyond >> at) & 1) || before >= 0x80) {
                if (!readNext(at, pos))
                    return false;
                if (pos < 0) {
                    p = m_at;
                    break;
                }
                continue;
            }
            // Letters after a word character start no word: past the word characters there.
            if (kAsciiClasses[before] & kWordCharacter) {
                qsizetype end = p + at;
                while (end < n && s[end] < 0x80 && (kAsciiClasses[s[end]] & kWordCharacter))
                    ++end;
                if (end - p >= 64) {
                    p = end;
                    break;
                }
                pos = int(end - p);
                continue;
            }
            if (past == 0) {
                // The word runs past these units: read again from its start, unless it filled them all.
                if (at == 0)
                    return true;
                p += at;
                break;
            }
            // A letter alone before ASCII ("a", "I") starts no word: read on after it.
            if (run - at == 1 && !((bits.beyond >> run) & 1)) {
                pos = run;
                continue;
            }
            if (!readNext(at, pos))
                return false;
            if (pos < 0) {
                p = m_at;
                break;
            }
        }
    }
    return true;
}
#endif

template <typename Take> void GivenNameWords::forEach(Take take)
{
    using namespace givenNameClasses;
    const auto* s = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    const auto plainClass = [&](qsizetype at) { return s[at] < 0x80 ? kAsciiClasses[s[at]] : std::uint8_t(0xFF); };
    qsizetype p = m_at;
    TextRange word;
    Plain plain;
    for (;;) {
#if defined(__SSE2__)
        // Most of a long text is read 64 units at a time; what that leaves, a word at a time from here.
        if (!readWindows(p, take))
            return;
        // Past plain ASCII that starts no word: eight units at a time while
        // eight are left, up to the first that is an ASCII letter or no ASCII.
        while (p + 8 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
            const __m128i letter = _mm_cmpeq_epi16(
                _mm_subs_epu16(
                    _mm_sub_epi16(_mm_or_si128(v, _mm_set1_epi16(0x20)), _mm_set1_epi16(u'a')), _mm_set1_epi16(25)),
                _mm_setzero_si128());
            const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x7F)), _mm_setzero_si128());
            const unsigned stops
                = unsigned(_mm_movemask_epi8(_mm_or_si128(letter, _mm_andnot_si128(ascii, _mm_set1_epi16(-1)))));
            if (stops != 0) {
                p += std::countr_zero(stops) / 2;
                break;
            }
            p += 8;
        }
#endif
        while (p < n && !(plainClass(p) & kLetter))
            ++p;
        if (p == n)
            return;
        // Letters after a word character of ASCII start no word: past the word characters of ASCII there.
        if (s[p] < 0x80 && p > 0 && s[p - 1] < 0x80 && (kAsciiClasses[s[p - 1]] & kWordCharacter)) {
            while (p < n && (plainClass(p) & kWordCharacter) && s[p] < 0x80)
                ++p;
            continue;
        }
        // Read here, the common case: a word of plain ASCII letters, apostrophes and hyphens after a unit of
        // ASCII that is no word character, ending with a letter before the text's end or a unit of ASCII
        // that is no word character either.
#if defined(__SSE2__)
        // Eight units at a time, while eight are left.
        if (s[p] < 0x80 && p > 0 && s[p - 1] < 0x80 && p + 8 <= n) {
            // How many of the eight units of `v` carry a word on before the first that does not.
            const auto continuing = [](__m128i v) {
                const __m128i lower = _mm_or_si128(v, _mm_set1_epi16(0x20));
                const __m128i letter
                    = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(lower, _mm_set1_epi16(u'a')), _mm_set1_epi16(25)),
                        _mm_setzero_si128());
                const __m128i joining
                    = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'\'')), _mm_cmpeq_epi16(v, _mm_set1_epi16(u'-')));
                return std::countr_one(unsigned(_mm_movemask_epi8(_mm_or_si128(letter, joining)))) / 2;
            };
            for (;;) {
                const __m128i start = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p));
                const int startLength = continuing(start);
                qsizetype run = p + startLength;
                if (startLength == 8) {
                    for (int more = 8; more == 8 && run + 8 <= n; run += more)
                        more = continuing(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + run)));
                    while (run < n && (plainClass(run) & kContinuesWord) && s[run] < 0x80)
                        ++run;
                }
                // `run` ends the stretch of ASCII that carries the word on, as read a unit at a time below.
                if (run - p < 2 || !(kAsciiClasses[s[run - 1]] & kLetter)
                    || (run < n && (plainClass(run) & kWordCharacter))) {
                    // A letter alone before ASCII ("a", "I") starts no word: read on after it.
                    if (startLength == 1 && s[run] < 0x80) {
                        p = run;
                        break;
                    }
                    // Anything else as `next` reads it, from here.
                    m_at = p;
                    if (next(word, plain) && take(word, plain)) {
                        p = m_at;
                        break;
                    }
                    return;
                }
                // A letter's lower case is the unit with this bit set; apostrophe and hyphen have it.
                const __m128i inWord = _mm_cmplt_epi16(
                    _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), _mm_set1_epi16(std::int16_t(startLength)));
                Plain quick { true, 0, {} };
                _mm_storel_epi64(reinterpret_cast<__m128i*>(&quick.lowerStart),
                    _mm_packus_epi16(
                        _mm_and_si128(_mm_or_si128(start, _mm_set1_epi16(0x20)), inWord), _mm_setzero_si128()));
                m_at = run;
                if (!take(TextRange { p, run }, quick))
                    return;
                // The unit after the word is ASCII and no word character: when a letter of ASCII follows it
                // and eight units are left, the next word starts there.
                if (run + 9 > n || s[run + 1] >= 0x80 || !(kAsciiClasses[s[run + 1]] & kLetter)) {
                    p = run;
                    break;
                }
                p = run + 1;
            }
            continue;
        }
#endif
        if (s[p] < 0x80 && p > 0 && s[p - 1] < 0x80) {
            PackedWordHash hash;
            qsizetype run = p;
            for (; run < n && s[run] < 0x80; ++run) {
                const char16_t lower = kContinuingLower[s[run]];
                if (lower == 0)
                    break;
                hash.add(lower);
            }
            if (run - p >= 2 && (kAsciiClasses[s[run - 1]] & kLetter)
                && (run == n || !(plainClass(run) & kWordCharacter))) {
                m_at = run;
                if (!take(TextRange { p, run }, Plain { true, 0, hash }))
                    return;
                p = run;
                continue;
            }
        }
        // Anything else as `next` reads it, from here.
        m_at = p;
        if (!next(word, plain) || !take(word, plain))
            return;
        p = m_at;
    }
}

} // namespace veilbrook
