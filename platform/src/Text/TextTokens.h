#pragma once

#include <QString>
#include <QStringView>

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
    Kind kind;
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
    QStringView view(qsizetype i) const;
    bool isKind(qsizetype i, Token::Kind kind) const { return valid(i) && m_tokens[size_t(i)].kind == kind; }
    bool isWord(qsizetype i) const { return isKind(i, Token::Kind::word); }
    bool isNumber(qsizetype i) const { return isKind(i, Token::Kind::number); }
    bool isSpace(qsizetype i) const { return isKind(i, Token::Kind::space); }
    bool isNewline(qsizetype i) const { return isKind(i, Token::Kind::newline); }
    bool isPunct(qsizetype i, QChar c) const;
    bool isPunctOf(qsizetype i, QStringView chars) const;
    // Case-insensitive comparison of a word token with one of the given words.
    bool wordIs(qsizetype i, std::initializer_list<const char*> words) const;
    bool wordIs(qsizetype i, const FoldedWords& words) const { return isWord(i) && words.contains(view(i)); }
    // A word that starts with an upper-case letter.
    bool isCapitalised(qsizetype i) const;
    // A word written wholly in upper case.
    bool isUpperCase(qsizetype i) const;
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
bool isAsciiDigit(QChar c);
bool isHorizontalSpace(QChar c);
bool isLineBreak(QChar c);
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
