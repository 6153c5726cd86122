#pragma once

#include "VeilbrookPlatform/WordShapes.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veilbrook::detect {

// A text cut into words (letters and marks, with inner apostrophes), numbers
// (ASCII digits), single punctuation characters, runs of horizontal blanks and
// single line breaks. Positions are UTF-16 offsets into the text. A token as
// `TextTokens` hands it out; the list itself is kept more compactly.
struct Token {
    enum class Kind : std::uint8_t { word, number, punct, space, newline };
    // The case of a word's UTF-16 units, as QChar tells it unit by unit.
    enum Case : std::uint8_t { firstUpper = 1, upper = 2, title = 4, lower = 8 };
    Kind kind;
    std::uint8_t cases; // Case bits; none for other kinds
    qsizetype start;
    qsizetype end;

    qsizetype size() const { return end - start; }
};

// A long list of words to compare a word with as `TextTokens::wordIs` does
// (case-insensitively, unit by unit), looked up at once.
class FoldedWords {
public:
    FoldedWords(std::initializer_list<const char*> words);
    bool contains(QStringView word) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view word) const { return std::hash<std::u16string_view> {}(word); }
    };
    std::unordered_set<std::u16string, Hash, std::equal_to<>> m_words;
    WordShapes m_shapes;
    qsizetype m_longest = 0;
};

// A word list the tokeniser looks words up in as it cuts a text, while each
// word's units are at hand; most words are told from the list's by their
// length and first and last units alone.
class WordCodes {
public:
    // The shapes of the list's words, their units beyond ASCII lower-cased.
    virtual const WordShapes& shapes() const = 0;
    // The code of a word the shapes may hold, 0 for a word not listed; first
    // and last are its first and last units as the shapes take them (ASCII
    // as it is: the shapes keep only bits its case leaves alone).
    virtual std::uint16_t code(QStringView word, char16_t first, char16_t last) const = 0;

protected:
    ~WordCodes() = default;
};

// A word of a text and its code in a list.
struct CodedWord {
    std::uint32_t token;
    std::uint16_t code;
};

// The tokens of a text. The tokens cover the text end to end, so each one is
// kept as its start and one byte of kind and case (five bytes a token): a
// token ends where the next one starts.
class TextTokens {
public:
    // The longest text that can be cut into tokens, in UTF-16 units: starts
    // are kept in 32 bits. A longer text is refused with an `Error`.
    static constexpr qsizetype maxLength = qsizetype(std::numeric_limits<std::uint32_t>::max());

    // With `codes`, each word is looked up in that list as the text is cut.
    explicit TextTokens(const QString& text, const WordCodes* codes = nullptr);

    const QString& text() const { return m_text; }
    qsizetype count() const { return m_count; }
    Token operator[](qsizetype i) const
    {
        const std::uint8_t shape = m_shapes[size_t(i)];
        return { Token::Kind(shape & kKindMask), std::uint8_t((shape >> kCaseShift) & kCaseMask), start(i),
            start(i + 1) };
    }

    // One unsigned comparison: a negative i reads as a huge one.
    bool valid(qsizetype i) const { return std::size_t(i) < std::size_t(m_count); }
    // The units of token i, which always lie within the text.
    QStringView view(qsizetype i) const { return QStringView(m_text.constData() + start(i), start(i + 1) - start(i)); }
    bool isKind(qsizetype i, Token::Kind kind) const { return valid(i) && kindAt(i) == kind; }
    bool isWord(qsizetype i) const { return isKind(i, Token::Kind::word); }
    bool isNumber(qsizetype i) const { return isKind(i, Token::Kind::number); }
    bool isSpace(qsizetype i) const { return isKind(i, Token::Kind::space); }
    bool isNewline(qsizetype i) const { return isKind(i, Token::Kind::newline); }
    bool isPunct(qsizetype i, QChar c) const { return isKind(i, Token::Kind::punct) && m_text.at(start(i)) == c; }
    bool isPunctOf(qsizetype i, QStringView chars) const
    {
        if (!isKind(i, Token::Kind::punct))
            return false;
        const QChar c = m_text.at(start(i));
        return std::find(chars.begin(), chars.end(), c) != chars.end();
    }
    // Case-insensitive comparison of a word token with one of the given words.
    bool wordIs(qsizetype i, std::initializer_list<const char*> words) const;
    bool wordIs(qsizetype i, const FoldedWords& words) const { return isWord(i) && words.contains(view(i)); }
    // A word that starts with an upper-case letter.
    bool isCapitalised(qsizetype i) const { return isWord(i) && (casesAt(i) & Token::firstUpper); }
    // A word written wholly in upper case.
    bool isUpperCase(qsizetype i) const { return isWord(i) && !(casesAt(i) & Token::lower); }
    // A word with an upper-case letter anywhere.
    bool hasUpper(qsizetype i) const { return isWord(i) && (casesAt(i) & Token::upper); }
    // A word with an upper-case or title-case letter anywhere.
    bool hasCapital(qsizetype i) const { return isWord(i) && (casesAt(i) & (Token::upper | Token::title)); }
    // Digits of a number token, or -1 when it is not one or is too long.
    int numberValue(qsizetype i) const;
    // The next token after i that is not a horizontal blank run (i + 1 or i + 2).
    qsizetype skipSpace(qsizetype i) const { return isSpace(i) ? i + 1 : i; }
    qsizetype next(qsizetype i) const { return skipSpace(i + 1); }
    // The list the words were looked up in, or null.
    const WordCodes* codedBy() const { return m_codedBy; }
    // The words with a code in that list, in order.
    const std::vector<CodedWord>& codedWords() const { return m_coded; }
    // Whether token i lies on a line (with its line break) where no word has
    // an upper-case letter.
    bool onCaselessLine(qsizetype i) const { return valid(i) && (m_shapes[size_t(i)] & kCaselessLine); }
    // The kind of token i, which must be a token of the text.
    Token::Kind kindAt(qsizetype i) const { return Token::Kind(m_shapes[size_t(i)] & kKindMask); }
    // The first token of the given kind from i on, or the count when there
    // is none; eight kinds at a time.
    qsizetype nextOfKind(qsizetype i, Token::Kind kind) const
    {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        const std::uint64_t wanted = ones * std::uint8_t(kind);
        for (; i + 8 <= m_count; i += 8) {
            std::uint64_t shapes = 0;
            std::memcpy(&shapes, m_shapes.data() + i, 8);
            // Each byte is its kind's difference from the one wanted (0 to
            // 7); adding 0x7F sets its top bit unless it is 0.
            const std::uint64_t differ = (shapes & ones * kKindMask) ^ wanted;
            const std::uint64_t same = ~(differ + ones * 0x7F) & ones * 0x80;
            if (same != 0)
                return i + std::countr_zero(same) / 8;
        }
        while (i < m_count && kindAt(i) != kind)
            ++i;
        return i;
    }

private:
    static constexpr std::uint8_t kKindMask = 7;
    static constexpr int kCaseShift = 3;
    static constexpr std::uint8_t kCaseMask = 15;
    static constexpr std::uint8_t kCaselessLine = 0x80;

    qsizetype start(qsizetype i) const { return qsizetype(m_starts[size_t(i)]); }
    std::uint8_t casesAt(qsizetype i) const { return std::uint8_t((m_shapes[size_t(i)] >> kCaseShift) & kCaseMask); }

    const QString& m_text;
    std::vector<std::uint32_t> m_starts; // each token's start, then the text's length
    // Each token's kind, its cases above kCaseShift, and kCaselessLine.
    std::vector<std::uint8_t> m_shapes;
    qsizetype m_count = 0; // of m_shapes
    const WordCodes* m_codedBy = nullptr;
    std::vector<CodedWord> m_coded;
};

// Letters and combining marks, including those outside the basic plane.
bool isLetterAt(const QString& text, qsizetype i, qsizetype* width);
inline bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}
inline bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}
inline bool isHorizontalSpace(QChar c)
{
    return !isLineBreak(c) && c.isSpace();
}
// Case folding of one UTF-16 unit, as Qt's case-insensitive comparisons fold
// it, quick for ASCII.
inline char16_t foldedUnit(char16_t u)
{
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
    return char16_t(QChar::toCaseFolded(char32_t(u)));
}
// Lower case of one UTF-16 unit, quick for ASCII.
inline char16_t lowerUnit(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80)
        return (u >= 'A' && u <= 'Z') ? char16_t(u + 32) : u;
    return c.toLower().unicode();
}

} // namespace veilbrook::detect
