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

    const QString& m_text;
    icu::UnicodeString m_subject;
    std::optional<ReusedIcuMatcher> m_matcher; // made when first needed
    qsizetype m_at = 0;
};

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
        // Past plain ASCII that starts no word: eight units at a time while
        // eight are left, up to the first that is an ASCII letter or no ASCII.
#if defined(__SSE2__)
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
