#include "Detection/Detectors/GivenNameWords.h"

#include "VeilbrookKit/Error.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace veilbrook {

namespace {

const icu::RegexPattern& wordPattern()
{
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parse;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString(u"\\b\\p{L}[\\p{L}'\\-]+\\b"), 0, parse, status));
        return U_SUCCESS(status) ? std::move(p) : nullptr;
    }();
    if (!pattern)
        throw Error("the word pattern could not be compiled");
    return *pattern;
}

using givenNameClasses::kAsciiClasses;
using givenNameClasses::kContinuesWord;
using givenNameClasses::kLetter;
using givenNameClasses::kWordCharacter;

constexpr std::array<char16_t, 128> kAsciiLower = [] {
    std::array<char16_t, 128> lower {};
    for (char16_t u = 0; u < 128; ++u)
        lower[u] = u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
    return lower;
}();

// A unit whose reading is ICU's to tell.
constexpr std::uint8_t kIcu = 8;

// The classes of a unit. Beyond ASCII only these are read here, as ICU reads them: the Latin letters from
// U+00C0 to U+024F (but for the signs for times and division), and a few spaces, dashes, quotation marks and
// signs that neither make nor join a word; being neither marks nor format characters, none of them hides
// a word boundary. Any other unit is ICU's to tell.
[[gnu::noinline]] std::uint8_t classBeyondAscii(char16_t u)
{
    if (u >= 0xC0 && u <= 0x24F && u != 0xD7 && u != 0xF7)
        return kLetter | kWordCharacter | kContinuesWord;
    switch (u) {
    case 0xA0: // no-break space
    case 0x2013: // en dash
    case 0x2014: // em dash
    case 0x2018: // quotation marks
    case 0x2019:
    case 0x201C:
    case 0x201D:
    case 0x2026: // ellipsis
    case 0x20AC: // euro sign
        return 0;
    default:
        return kIcu;
    }
}

inline std::uint8_t classOf(char16_t u)
{
    return u < 0x80 ? kAsciiClasses[u] : classBeyondAscii(u);
}

} // namespace

GivenNameWords::GivenNameWords(const QString& text)
    : m_text(text)
    , m_subject(false, reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()))
{
}

bool GivenNameWords::matchFrom(qsizetype at, TextRange& word)
{
    // Made when a text first needs it: plain ASCII text never does.
    if (!m_matcher)
        m_matcher.emplace(wordPattern(), m_subject);
    icu::RegexMatcher* matcher = m_matcher->get();
    if (!matcher)
        throw Error("the regular-expression engine refused the text");
    UErrorCode status = U_ZERO_ERROR;
    const bool found = matcher->find(at, status);
    if (U_FAILURE(status))
        throw Error("the regular-expression engine failed on the text");
    if (!found) {
        m_at = m_text.size();
        return false;
    }
    word = { matcher->start(status), matcher->end(status) };
    if (U_FAILURE(status) || word.start < at || word.end > m_text.size() || word.end <= word.start)
        throw Error("the regular-expression engine failed on the text");
    m_at = word.end;
    return true;
}

bool GivenNameWords::next(TextRange& word)
{
    Plain plain;
    return next(word, plain);
}

bool GivenNameWords::next(TextRange& word, Plain& plain)
{
    plain.ascii = false;
    const auto* s = reinterpret_cast<const char16_t*>(m_text.constData());
    const qsizetype n = m_text.size();
    for (qsizetype p = m_at; p < n; ++p) {
        const char16_t u = s[p];
        const std::uint8_t cls = classOf(u);
        // Letters, marks, format characters and word boundaries beyond
        // those read here are ICU's to tell.
        if (cls & kIcu)
            return matchFrom(p, word);
        if (!(cls & kLetter))
            continue;
        // A word starts at a boundary: not after a word character.
        if (p > 0) {
            const std::uint8_t before = classOf(s[p - 1]);
            if (before & kIcu)
                return matchFrom(p, word);
            if (before & kWordCharacter)
                continue;
        }
        PackedWordHash hash;
        bool ascii = u < 0x80;
        if (ascii)
            hash.add(kAsciiLower[u]);
        qsizetype run = p + 1;
        for (; run < n; ++run) {
            const char16_t c = s[run];
            if (c < 0x80) {
                if (!(kAsciiClasses[c] & kContinuesWord))
                    break;
                hash.add(kAsciiLower[c]);
            } else if (classOf(c) & kContinuesWord) {
                ascii = false;
            } else {
                break;
            }
        }
        if (run < n && (classOf(s[run]) & kIcu))
            return matchFrom(p, word);
        // The longest stretch of at least two characters that ends at a
        // boundary, as the greedy pattern backs off to one.
        for (qsizetype e = run; e >= p + 2; --e) {
            const bool before = classOf(s[e - 1]) & kWordCharacter;
            const bool after = e < n && (classOf(s[e]) & kWordCharacter);
            if (before != after) {
                word = { p, e };
                m_at = e;
                if (ascii) {
                    if (e != run) { // hashed too far: hash the word alone
                        hash = {};
                        for (qsizetype k = p; k < e; ++k)
                            hash.add(kAsciiLower[s[k]]);
                    }
                    plain = { true, 0, hash };
                }
                return true;
            }
        }
    }
    m_at = n;
    return false;
}

} // namespace veilbrook
