#include "Text/TextTokens.h"

#include "VeilbrookPlatform/CodePoints.h"

#include <QVarLengthArray>

#include <algorithm>

namespace veilbrook::detect {

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isHorizontalSpace(QChar c)
{
    return !isLineBreak(c) && c.isSpace();
}

bool isLetterAt(const QString& text, qsizetype i, qsizetype* width)
{
    // ASCII has letters and no marks.
    const char16_t u = text.at(i).unicode();
    if (u < 0x80) {
        *width = 1;
        return (u | 0x20) >= 'a' && (u | 0x20) <= 'z';
    }
    const CodePoint point = codePointAt(text, i);
    *width = point.width;
    return QChar::isLetter(point.value) || QChar::isMark(point.value);
}

FoldedWords::FoldedWords(std::initializer_list<const char*> words)
{
    for (const char* w : words) {
        std::u16string folded;
        for (const char* c = w; *c != '\0'; ++c)
            folded.push_back(foldedUnit(char16_t(uchar(*c))));
        m_longest = std::max(m_longest, qsizetype(folded.size()));
        m_words.insert(std::move(folded));
    }
}

bool FoldedWords::contains(QStringView word) const
{
    if (word.size() > m_longest)
        return false;
    QVarLengthArray<char16_t, 32> folded(word.size());
    std::transform(word.begin(), word.end(), folded.begin(), [](QChar c) { return foldedUnit(c.unicode()); });
    return m_words.contains(std::u16string_view(folded.data(), std::size_t(folded.size())));
}

TextTokens::TextTokens(const QString& text)
    : m_text(text)
{
    const qsizetype n = text.size();
    // Words and the blanks between them: about one token in two units.
    m_tokens.reserve(size_t(n / 2 + 1));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        const qsizetype start = i;
        qsizetype w = 1;
        if (isAsciiDigit(c)) {
            while (i < n && isAsciiDigit(text.at(i)))
                ++i;
            m_tokens.push_back({ Token::Kind::number, start, i });
        } else if (isLetterAt(text, i, &w)) {
            i += w;
            while (i < n) {
                if (isLetterAt(text, i, &w)) {
                    i += w;
                    continue;
                }
                const char16_t u = text.at(i).unicode();
                if ((u == '\'' || u == 0x2019) && i + 1 < n && isLetterAt(text, i + 1, &w)) {
                    i += 1 + w;
                    continue;
                }
                break;
            }
            m_tokens.push_back({ Token::Kind::word, start, i });
        } else if (isLineBreak(c)) {
            ++i;
            if (c.unicode() == '\r' && i < n && text.at(i).unicode() == '\n')
                ++i;
            m_tokens.push_back({ Token::Kind::newline, start, i });
        } else if (c.isSpace()) {
            while (i < n && isHorizontalSpace(text.at(i)))
                ++i;
            m_tokens.push_back({ Token::Kind::space, start, i });
        } else {
            i += codePointAt(text, i).width;
            m_tokens.push_back({ Token::Kind::punct, start, i });
        }
    }
}

QStringView TextTokens::view(qsizetype i) const
{
    const Token& t = m_tokens[size_t(i)];
    return QStringView(m_text).mid(t.start, t.size());
}

bool TextTokens::isPunct(qsizetype i, QChar c) const
{
    return isKind(i, Token::Kind::punct) && m_text.at(m_tokens[size_t(i)].start) == c;
}

bool TextTokens::isPunctOf(qsizetype i, QStringView chars) const
{
    return isKind(i, Token::Kind::punct) && chars.contains(m_text.at(m_tokens[size_t(i)].start));
}

bool TextTokens::wordIs(qsizetype i, std::initializer_list<const char*> words) const
{
    if (!isWord(i))
        return false;
    const QStringView v = view(i);
    // A word token is never empty: most listed words differ in their first unit.
    const char16_t first = foldedUnit(v.front().unicode());
    for (const char* w : words) {
        if (foldedUnit(char16_t(uchar(w[0]))) != first)
            continue;
        // Unit by unit, folded, the Latin-1 word read up to its end.
        qsizetype k = 1;
        while (w[k] != '\0' && k < v.size() && foldedUnit(v[k].unicode()) == foldedUnit(char16_t(uchar(w[k]))))
            ++k;
        if (w[k] == '\0' && k == v.size())
            return true;
    }
    return false;
}

bool TextTokens::isCapitalised(qsizetype i) const
{
    return isWord(i) && m_text.at(m_tokens[size_t(i)].start).isUpper();
}

bool TextTokens::isUpperCase(qsizetype i) const
{
    if (!isWord(i))
        return false;
    for (QChar c : view(i)) {
        if (c.isLower())
            return false;
    }
    return true;
}

int TextTokens::numberValue(qsizetype i) const
{
    if (!isNumber(i) || m_tokens[size_t(i)].size() > 9)
        return -1;
    int v = 0;
    for (QChar c : view(i))
        v = v * 10 + (c.unicode() - '0');
    return v;
}

} // namespace veilbrook::detect
