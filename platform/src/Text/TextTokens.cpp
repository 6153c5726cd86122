#include "Text/TextTokens.h"

#include "VeilbrookPlatform/CodePoints.h"
#include "VeilbrookPlatform/Error.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook::detect {

namespace {

// A letter or combining mark beyond ASCII: its width in units (0 when there
// is none) and the case of its units.
struct OtherLetter {
    qsizetype width = 0;
    std::uint8_t cases = 0;
};

// Returned rather than added to the caller's cases, which can then stay in a
// register in the tokeniser's loop.
OtherLetter otherLetterAt(const QString& text, qsizetype i)
{
    const CodePoint point = codePointAt(text, i);
    if (!QChar::isLetter(point.value) && !QChar::isMark(point.value))
        return {};
    // The halves of a pair have no case of their own.
    std::uint8_t cases = 0;
    if (point.width == 1) {
        switch (QChar::category(point.value)) {
        case QChar::Letter_Uppercase:
            cases = Token::upper;
            break;
        case QChar::Letter_Lowercase:
            cases = Token::lower;
            break;
        case QChar::Letter_Titlecase:
            cases = Token::title;
            break;
        default:
            break;
        }
    }
    return { point.width, cases };
}

// The width of the letter or combining mark at i, 0 when there is none; adds
// the case of its units to *cases. ASCII has letters and no marks.
inline qsizetype letterAt(const QString& text, qsizetype i, std::uint8_t* cases)
{
    const char16_t u = text.at(i).unicode();
    if (u >= 0x80) {
        const OtherLetter letter = otherLetterAt(text, i);
        *cases |= letter.cases;
        return letter.width;
    }
    if (u >= 'a' && u <= 'z') {
        *cases |= Token::lower;
        return 1;
    }
    if (u >= 'A' && u <= 'Z') {
        *cases |= Token::upper;
        return 1;
    }
    return 0;
}

// A horizontal blank: a space or tab, or a blank beyond ASCII.
inline bool isBlankUnit(char16_t u)
{
    // Most units are letters, above the space: one comparison tells them.
    if (u < 0x80) [[likely]]
        return u <= u' ' && (u == u' ' || u == u'\t');
    return isHorizontalSpace(QChar(u));
}

// The end of the run of lower-case ASCII letters from i on.
inline qsizetype lowerRunEnd(const char16_t* units, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    // Eight units at a time while eight are left: most runs end within the
    // first eight, found without a branch on each letter. A unit less 'a'
    // is a lower-case letter when, read unsigned, it is at most 25.
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i lower = _mm_cmpeq_epi16(
            _mm_subs_epu16(_mm_sub_epi16(v, _mm_set1_epi16(u'a')), _mm_set1_epi16(25)), _mm_setzero_si128());
        const int run = std::countr_one(unsigned(_mm_movemask_epi8(lower))) / 2;
        i += run;
        if (run < 8)
            return i;
    }
#endif
    while (i < n && char16_t(units[i] - u'a') < 26)
        ++i;
    return i;
}

// The end of the word whose letters go on at i: letters, and an apostrophe
// between letters; adds the case of its units to *cases.
inline qsizetype wordEnd(const QString& text, const char16_t* units, qsizetype i, qsizetype n, std::uint8_t* cases)
{
    while (i < n) {
        const char16_t u = units[i];
        // Most letters are lower-case ASCII: a run of them at once.
        if (char16_t(u - u'a') < 26) {
            *cases |= Token::lower;
            do
                ++i;
            while (i < n && char16_t(units[i] - u'a') < 26);
            continue;
        }
        if (char16_t(u - u'A') < 26) {
            *cases |= Token::upper;
            ++i;
            continue;
        }
        if (u >= 0x80) {
            if (const OtherLetter letter = otherLetterAt(text, i); letter.width > 0) {
                *cases |= letter.cases;
                i += letter.width;
                continue;
            }
        }
        if ((u == '\'' || u == 0x2019) && i + 1 < n) {
            if (const qsizetype w = letterAt(text, i + 1, cases); w > 0) {
                i += 1 + w;
                continue;
            }
        }
        break;
    }
    return i;
}

} // namespace

bool isLetterAt(const QString& text, qsizetype i, qsizetype* width)
{
    std::uint8_t cases = 0;
    const qsizetype w = letterAt(text, i, &cases);
    *width = w > 0 ? w : codePointAt(text, i).width;
    return w > 0;
}

FoldedWords::FoldedWords(std::initializer_list<const char*> words)
{
    for (const char* w : words) {
        std::u16string folded;
        for (const char* c = w; *c != '\0'; ++c)
            folded.push_back(foldedUnit(char16_t(uchar(*c))));
        m_longest = std::max(m_longest, qsizetype(folded.size()));
        m_shapes.add(folded);
        m_words.insert(std::move(folded));
    }
}

bool FoldedWords::contains(QStringView word) const
{
    if (word.isEmpty() || word.size() > m_longest
        || !m_shapes.mayHold(
            std::size_t(word.size()), foldedUnit(word.front().unicode()), foldedUnit(word.back().unicode())))
        return false;
    QVarLengthArray<char16_t, 32> folded(word.size());
    std::transform(word.begin(), word.end(), folded.begin(), [](QChar c) { return foldedUnit(c.unicode()); });
    return m_words.contains(std::u16string_view(folded.data(), std::size_t(folded.size())));
}

TextTokens::TextTokens(const QString& text, const WordCodes* codes)
    : m_text(text)
    , m_codedBy(codes)
{
    const qsizetype n = text.size();
    if (n > maxLength)
        throw Error("The text is too long for the date and address recognizers to read.");
    // Words and the blanks between them: about one token in two units.
    m_starts.reserve(size_t(n / 2 + 2));
    m_shapes.reserve(size_t(n / 2 + 1));
    const char16_t* const units = reinterpret_cast<const char16_t*>(text.constData());
    // Tokens are gathered a batch at a time and appended to the lists together.
    constexpr int kBatch = 256;
    std::array<std::uint32_t, kBatch> starts;
    std::array<std::uint8_t, kBatch> shapes;
    auto append = [&](std::size_t count) {
        m_starts.insert(m_starts.end(), starts.begin(), starts.begin() + qsizetype(count));
        m_shapes.insert(m_shapes.end(), shapes.begin(), shapes.begin() + qsizetype(count));
    };
    // The count is passed to `append` rather than shared with it, so that it
    // can stay in a register as the tokens are stored.
    std::size_t gathered = 0;
    auto push = [&](qsizetype start, Token::Kind kind, std::uint8_t cases) {
        starts[gathered] = std::uint32_t(start);
        shapes[gathered] = std::uint8_t(std::uint8_t(kind) | (cases << kCaseShift));
        if (++gathered == kBatch) [[unlikely]] {
            append(gathered);
            gathered = 0;
        }
    };
    // Without a list, the shapes of none.
    static const WordShapes none;
    const WordShapes& listShapes = codes ? codes->shapes() : none;
    // The look-up, seldom made, is kept out of the loop. The word's token is
    // handed to it, so that the count of tokens gathered is not shared with
    // a call the loop makes.
    auto lookUp = [ this, codes, units ](
        std::size_t token, qsizetype start, qsizetype end, char16_t first, char16_t last) __attribute__((noinline))
    {
        const std::uint16_t code = codes->code(QStringView(units + start, end - start), first, last);
        if (code != 0)
            m_coded.push_back({ std::uint32_t(token), code });
    };
    // A word from start to end, looked up when the list's shapes may hold it;
    // first and last are its first and last units, lower-cased beyond ASCII.
    auto pushWord = [&](qsizetype start, qsizetype end, std::uint8_t cases, char16_t first, char16_t last)
        __attribute__((always_inline))
    {
        if (listShapes.mayHold(std::size_t(end - start), first, last)) [[unlikely]]
            lookUp(m_shapes.size() + gathered, start, end, first, last);
        push(start, Token::Kind::word, cases);
    };
    // A unit as the shapes take it: lower-cased beyond ASCII, where case can
    // change more than the bits they keep.
    auto shapeUnit = [](char16_t u) { return u < 0x80 ? u : lowerUnit(QChar(u)); };
    // The lines without a capital letter, as ranges of tokens: a line and its
    // break. Most lines have one.
    std::vector<std::pair<qsizetype, qsizetype>> caseless;
    qsizetype lineStart = 0;
    std::uint8_t lineCases = 0; // of the words on the line so far
    qsizetype i = 0;
    while (i < n) {
        const char16_t u = units[i];
        const qsizetype start = i;
        std::uint8_t cases = 0;
        if (char16_t((u | 0x20) - u'a') < 26) {
            // Most tokens are words that start with an ASCII letter, most of
            // them going on with a run of lower-case letters. The case bits
            // are worked out without a branch: which way goes is hard to foretell.
            ++i;
            cases = std::uint8_t(Token::lower - (u < u'a') * (Token::lower - (Token::upper | Token::firstUpper)));
            const qsizetype runEnd = lowerRunEnd(units, i, n);
            cases |= std::uint8_t((runEnd > i) * Token::lower);
            i = runEnd;
            // Most words end there, at a single space, which is a token at once.
            if (i < n && units[i] == u' ') {
                // The word is ASCII letters, which the shapes take as they are.
                pushWord(start, i, cases, u, units[i - 1]);
                lineCases |= cases;
                if (i + 1 < n && !isBlankUnit(units[i + 1])) {
                    push(i, Token::Kind::space, 0);
                    ++i;
                }
                continue;
            }
            i = wordEnd(text, units, i, n, &cases);
        } else if (const OtherLetter first = u >= 0x80 ? otherLetterAt(text, i) : OtherLetter {}; first.width > 0) {
            cases = first.cases;
            if (cases & Token::upper)
                cases |= Token::firstUpper;
            i = wordEnd(text, units, i + first.width, n, &cases);
        } else {
            Token::Kind kind = Token::Kind::punct;
            if (isBlankUnit(u)) {
                ++i;
                while (i < n && isBlankUnit(units[i]))
                    ++i;
                kind = Token::Kind::space;
            } else if (isAsciiDigit(QChar(u))) {
                ++i;
                while (i < n && isAsciiDigit(QChar(units[i])))
                    ++i;
                kind = Token::Kind::number;
            } else if (isLineBreak(QChar(u))) {
                ++i;
                if (u == '\r' && i < n && units[i] == '\n')
                    ++i;
                kind = Token::Kind::newline;
            } else {
                i += u < 0x80 ? 1 : codePointAt(text, i).width;
            }
            push(start, kind, 0);
            if (kind == Token::Kind::newline) {
                const qsizetype token = qsizetype(m_shapes.size() + gathered);
                if (!(lineCases & Token::upper))
                    caseless.emplace_back(lineStart, token);
                lineStart = token;
                lineCases = 0;
            }
            continue;
        }
        pushWord(start, i, cases, shapeUnit(u), shapeUnit(units[i - 1]));
        // Only words have cases.
        lineCases |= cases;
        // Most words are followed by a single space, which is a token at once.
        if (i + 1 < n && units[i] == u' ' && !isBlankUnit(units[i + 1])) {
            push(i, Token::Kind::space, 0);
            ++i;
        }
    }
    append(gathered);
    const qsizetype token = qsizetype(m_shapes.size());
    if (!(lineCases & Token::upper) && lineStart < token)
        caseless.emplace_back(lineStart, token);
    for (const auto& [from, to] : caseless)
        for (qsizetype k = from; k < to; ++k)
            m_shapes[size_t(k)] |= kCaselessLine;
    m_starts.push_back(std::uint32_t(n));
    m_count = token;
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

int TextTokens::numberValue(qsizetype i) const
{
    if (!isNumber(i) || start(i + 1) - start(i) > 9)
        return -1;
    int v = 0;
    for (QChar c : view(i))
        v = v * 10 + (c.unicode() - '0');
    return v;
}

} // namespace veilbrook::detect
