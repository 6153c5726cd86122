#pragma once

#include <QString>
#include <QStringView>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace veilbrook::detect {

// A text cut into words (letters and marks, with inner apostrophes), numbers
// (ASCII digits), single punctuation characters, runs of horizontal blanks and
// single line breaks. Positions are UTF-16 offsets into the text.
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

// The lengths and the first and last units of a list of words: most words
// outside the list are told apart by these alone.
class WordShapes {
public:
    void add(std::u16string_view word) { m_bits.set(index(word.size(), word.front(), word.back())); }
    // Whether a word of this length, first and last unit may be one of the list.
    bool mayHold(std::size_t length, char16_t first, char16_t last) const
    {
        return m_bits.test(index(length, first, last));
    }

private:
    static std::size_t index(std::size_t length, char16_t first, char16_t last)
    {
        return ((length & 15) << 10) | ((first & 31u) << 5) | (last & 31u);
    }
    std::bitset<1 << 14> m_bits;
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

class TextTokens {
public:
    explicit TextTokens(const QString& text);

    const QString& text() const { return m_text; }
    const std::vector<Token>& tokens() const { return m_tokens; }
    qsizetype count() const { return qsizetype(m_tokens.size()); }
    const Token& operator[](qsizetype i) const { return m_tokens[size_t(i)]; }

    bool valid(qsizetype i) const { return i >= 0 && i < count(); }
    QStringView view(qsizetype i) const
    {
        const Token& t = m_tokens[size_t(i)];
        return QStringView(m_text).mid(t.start, t.size());
    }
    bool isKind(qsizetype i, Token::Kind kind) const { return valid(i) && m_tokens[size_t(i)].kind == kind; }
    bool isWord(qsizetype i) const { return isKind(i, Token::Kind::word); }
    bool isNumber(qsizetype i) const { return isKind(i, Token::Kind::number); }
    bool isSpace(qsizetype i) const { return isKind(i, Token::Kind::space); }
    bool isNewline(qsizetype i) const { return isKind(i, Token::Kind::newline); }
    bool isPunct(qsizetype i, QChar c) const
    {
        return isKind(i, Token::Kind::punct) && m_text.at(m_tokens[size_t(i)].start) == c;
    }
    bool isPunctOf(qsizetype i, QStringView chars) const
    {
        if (!isKind(i, Token::Kind::punct))
            return false;
        const QChar c = m_text.at(m_tokens[size_t(i)].start);
        return std::find(chars.begin(), chars.end(), c) != chars.end();
    }
    // Case-insensitive comparison of a word token with one of the given words.
    bool wordIs(qsizetype i, std::initializer_list<const char*> words) const;
    bool wordIs(qsizetype i, const FoldedWords& words) const { return isWord(i) && words.contains(view(i)); }
    // A word that starts with an upper-case letter.
    bool isCapitalised(qsizetype i) const { return isWord(i) && (m_tokens[size_t(i)].cases & Token::firstUpper); }
    // A word written wholly in upper case.
    bool isUpperCase(qsizetype i) const { return isWord(i) && !(m_tokens[size_t(i)].cases & Token::lower); }
    // A word with an upper-case letter anywhere.
    bool hasUpper(qsizetype i) const { return isWord(i) && (m_tokens[size_t(i)].cases & Token::upper); }
    // A word with an upper-case or title-case letter anywhere.
    bool hasCapital(qsizetype i) const
    {
        return isWord(i) && (m_tokens[size_t(i)].cases & (Token::upper | Token::title));
    }
    // Digits of a number token, or -1 when it is not one or is too long.
    int numberValue(qsizetype i) const;
    // The next token after i that is not a horizontal blank run (i + 1 or i + 2).
    qsizetype skipSpace(qsizetype i) const { return isSpace(i) ? i + 1 : i; }
    qsizetype next(qsizetype i) const { return skipSpace(i + 1); }

private:
    const QString& m_text;
    std::vector<Token> m_tokens;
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
