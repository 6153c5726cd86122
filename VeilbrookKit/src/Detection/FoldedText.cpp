#include "Detection/FoldedText.h"

#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <unicode/uchar.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>

namespace veilbrook {

namespace {

// What the detectors read for a code point: the code point itself, nothing,
// or one other unit.
constexpr char32_t kKeep = 0xFFFFFFFF;
constexpr char32_t kDrop = 0xFFFFFFFE;

// ASCII characters that delimit fields or strings in JSON and delimited
// files: their fullwidth forms are text inside a field, and read as the
// delimiters they resemble they would cut fields and strings the text does
// not have.
bool delimitsFields(char32_t ascii)
{
    switch (ascii) {
    case U'"':
    case U'\'':
    case U',':
    case U';':
    case U'|':
    case U'\\':
    case U'[':
    case U']':
    case U'{':
    case U'}':
        return true;
    default:
        return false;
    }
}

char32_t foldOf(char32_t cp)
{
    if (cp == 0)
        return kDrop;
    if (cp < 0xA0)
        return kKeep;
    if (cp >= 0xFF01 && cp <= 0xFF5E) {
        const char32_t ascii = cp - 0xFEE0;
        return delimitsFields(ascii) ? kKeep : ascii;
    }
    const auto c = static_cast<UChar32>(cp);
    const auto type = static_cast<UCharCategory>(u_charType(c));
    if (type == U_SPACE_SEPARATOR)
        return U' ';
    // Dashes a word processor puts for a hyphen, and the minus sign.
    if ((cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0xFE58 || cp == 0xFE63 || cp == 0x2043)
        return U'-';
    // Digits of other scripts and their compatibility forms (superscript,
    // subscript, circled, mathematical): read as the digit they stand for.
    const auto numeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
    if (numeric == U_NT_DECIMAL || numeric == U_NT_DIGIT) {
        const double value = u_getNumericValue(c);
        if (value >= 0 && value <= 9 && value == double(int(value)))
            return U'0' + char32_t(int(value));
    }
    if (type == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
        return kDrop;
    return kKeep;
}

// A mark that draws over the character before it (an accent, an enclosing
// circle or box, a line through or under it).
bool isMark(char32_t cp)
{
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK;
}

// The units that may start a code point that folds: every unit that folds
// on its own, every mark (dropped after a digit), and every high surrogate
// (the pair is looked at whole). Told a block of 256 units at a time, the
// first time a unit of the block is looked at: a text reads a few blocks,
// and telling all of them would cost a short text more than reading it.
class Candidates {
public:
    bool has(char16_t u)
    {
        const unsigned block = u >> 8;
        if (!m_told[block].load(std::memory_order_acquire))
            tell(block);
        return (m_bits[u >> 3] >> (u & 7)) & 1;
    }

private:
    void tell(unsigned block)
    {
        const std::lock_guard lock(m_telling);
        if (m_told[block].load(std::memory_order_relaxed))
            return;
        for (char32_t u = block << 8; u < (block + 1) << 8; ++u)
            if (QChar::isHighSurrogate(u) || (!QChar::isLowSurrogate(u) && (foldOf(u) != kKeep || isMark(u))))
                m_bits[u >> 3] = static_cast<std::uint8_t>(m_bits[u >> 3] | (1u << (u & 7)));
        m_told[block].store(true, std::memory_order_release);
    }

    // A block's bits are written once, before it is marked told, and only
    // read after.
    std::array<std::uint8_t, 0x10000 / 8> m_bits {};
    std::array<std::atomic<bool>, 0x100> m_told {};
    std::mutex m_telling;
};

Candidates& candidates()
{
    static Candidates table;
    return table;
}

// Whether `u` is printable ASCII, a C0 control other than NUL or a C1
// control: never a unit that folds.
bool isPlainUnit(char16_t u)
{
    return static_cast<char16_t>(u - 1) < 0x9F;
}

// The first unit at or after `from` that may start a code point that folds,
// or `n`. Blocks of plain units are passed over whole, and in a block that
// holds others only those are looked up.
qsizetype nextCandidate(const char16_t* s, qsizetype n, qsizetype from)
{
    Candidates& table = candidates();
    qsizetype i = from;
#if defined(__SSE2__)
    // A unit less one, saturated down by 0x9E, is zero exactly when it is plain.
    const __m128i one = _mm_set1_epi16(1);
    const __m128i bound = _mm_set1_epi16(0x9E);
    const __m128i zero = _mm_setzero_si128();
    while (n - i >= 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
        const __m128i plainA = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(a, one), bound), zero);
        const __m128i plainB = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_sub_epi16(b, one), bound), zero);
        // One bit a unit, set for the units that are not plain.
        auto others = static_cast<std::uint32_t>(~_mm_movemask_epi8(_mm_packs_epi16(plainA, plainB)) & 0xFFFF);
        for (; others != 0; others &= others - 1) {
            const qsizetype at = i + std::countr_zero(others);
            if (table.has(s[at]))
                return at;
        }
        i += 16;
    }
#endif
    for (; i < n; ++i)
        if (!isPlainUnit(s[i]) && table.has(s[i]))
            return i;
    return n;
}

// The code point `at` as the detectors read it.
char32_t readAs(const QString& text, qsizetype at)
{
    const char32_t cp = codePointAt(text, at).value;
    const char32_t folded = foldOf(cp);
    return folded == kKeep ? cp : folded;
}

// Whether the code point before `at` reads as an ASCII digit.
bool followsDigit(const QString& text, qsizetype at)
{
    if (at == 0)
        return false;
    qsizetype before = at - 1;
    if (before > 0 && text.at(before).isLowSurrogate() && text.at(before - 1).isHighSurrogate())
        --before;
    const char32_t c = readAs(text, before);
    return c >= U'0' && c <= U'9';
}

// The first code point at or after `from` that folds, or `n`: one that
// folds on its own, or a mark on a digit.
qsizetype nextFold(const QString& text, qsizetype from)
{
    const auto* s = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = nextCandidate(s, n, from); i < n;) {
        const CodePoint cp = codePointAt(text, i);
        if (foldOf(cp.value) != kKeep || (isMark(cp.value) && followsDigit(text, i)))
            return i;
        i = nextCandidate(s, n, i + cp.width);
    }
    return n;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// The value of an ASCII digit in base 10 or 16, or -1.
int digitValue(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (base == 16 && u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (base == 16 && u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The character a reference in the text stands for ("&#52;", "&#x34;",
// "&ndash;"), when it is one that an identifier holds: a letter, a digit, a
// dash or a sign of an address. The others (quotes, brackets, "&" itself)
// stay as written, so that the text keeps the structure it has.
std::optional<std::pair<qsizetype, char16_t>> referenceAt(const QString& text, qsizetype amp)
{
    const qsizetype n = text.size();
    qsizetype i = amp + 1;
    char32_t cp = 0;
    if (i < n && text.at(i) == QLatin1Char('#')) {
        ++i;
        const bool hex = i < n && (text.at(i) == QLatin1Char('x') || text.at(i) == QLatin1Char('X'));
        if (hex)
            ++i;
        const qsizetype digits = i;
        for (; i < n && i - digits < 7; ++i) {
            const int value = digitValue(text.at(i), hex ? 16 : 10);
            if (value < 0)
                break;
            cp = cp * (hex ? 16 : 10) + char32_t(value);
        }
        if (i == digits || i >= n || text.at(i) != QLatin1Char(';') || cp > 0xFFFF)
            return std::nullopt;
    } else {
        static constexpr std::array<std::pair<std::u16string_view, char16_t>, 14> named { {
            { u"nbsp", u' ' },
            { u"ndash", u'-' },
            { u"mdash", u'-' },
            { u"minus", u'-' },
            { u"hyphen", u'-' },
            { u"dash", u'-' },
            { u"commat", u'@' },
            { u"period", u'.' },
            { u"plus", u'+' },
            { u"lpar", u'(' },
            { u"rpar", u')' },
            { u"num", u'#' },
            { u"colon", u':' },
            { u"sol", u'/' },
        } };
        const qsizetype name = i;
        while (i < n && i - name <= 8 && isAsciiAlnum(text.at(i)))
            ++i;
        if (i >= n || text.at(i) != QLatin1Char(';'))
            return std::nullopt;
        const QStringView written = QStringView(text).sliced(name, i - name);
        const auto found = std::find_if(
            named.begin(), named.end(), [&](const auto& entry) { return written == QStringView(entry.first); });
        if (found == named.end())
            return std::nullopt;
        cp = found->second;
    }
    char32_t as = foldOf(cp);
    if (as == kDrop)
        return std::nullopt;
    if (as == kKeep)
        as = cp;
    const bool kept = (as >= U'0' && as <= U'9') || (as >= U'a' && as <= U'z') || (as >= U'A' && as <= U'Z')
        || std::u32string_view(U" -@.+()#:/_").find(as) != std::u32string_view::npos
        || (as >= 0xA0 && u_isalpha(static_cast<UChar32>(as)));
    if (!kept)
        return std::nullopt;
    return std::pair { i + 1, static_cast<char16_t>(as) };
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The top-level domains an e-mail address written out may end with.
bool isTopLevelDomain(QStringView label)
{
    for (const char* tld : { "com", "org", "net", "edu", "gov", "mil", "info", "io", "co", "uk", "de", "fr", "es", "it",
             "pt", "nl", "ch", "be", "ca", "au", "us", "br", "eu", "at" })
        if (label.compare(QLatin1String(tld), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool isLowerLetter(char32_t cp)
{
    return u_charType(static_cast<UChar32>(cp)) == U_LOWERCASE_LETTER;
}

bool isUpperLetter(char32_t cp)
{
    const auto type = u_charType(static_cast<UChar32>(cp));
    return type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER;
}

// The last code point of a non-empty text.
char32_t lastCodePoint(const QString& text)
{
    const qsizetype last = text.size() - 1;
    if (last > 0 && text.at(last).isLowSurrogate() && text.at(last - 1).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(last - 1), text.at(last));
    return text.at(last).unicode();
}

// A stretch of the text the detectors read as one character (`as`), or as
// nothing (`as` is 0).
struct Special {
    qsizetype start;
    qsizetype end;
    char16_t as;
};

// Whether `word` (ASCII small letters) is written at `from` in any case: an
// ASCII unit that is none of its letters tells so at once; any other is
// compared as the text library folds it.
bool writtenAt(const QString& text, qsizetype from, QLatin1String word)
{
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t u = text.at(from + k).unicode();
        if (u < 0x80 && char16_t(u | 0x20) != char16_t(uchar(word.data()[k])))
            return false;
    }
    return QStringView(text).sliced(from, word.size()).compare(word, Qt::CaseInsensitive) == 0;
}

// A word "at" or "dot" written for the sign of an e-mail address: "[at]",
// "(dot)", "{at}" with blanks around, the bare word between single spaces,
// or the sign itself between them (" @ ", " . "). Its end, or -1.
qsizetype spelledSignAt(const QString& text, qsizetype at, QLatin1String word)
{
    const qsizetype n = text.size();
    qsizetype i = at;
    while (i < n && isBlank(text.at(i)) && i - at < 2)
        ++i;
    if (i < n && (text.at(i) == QLatin1Char('[') || text.at(i) == QLatin1Char('(') || text.at(i) == QLatin1Char('{'))) {
        const QChar close = text.at(i) == QLatin1Char('[') ? QLatin1Char(']')
            : text.at(i) == QLatin1Char('(')               ? QLatin1Char(')')
                                                           : QLatin1Char('}');
        const qsizetype w = i + 1;
        if (w + word.size() < n && writtenAt(text, w, word) && text.at(w + word.size()) == close) {
            qsizetype end = w + word.size() + 1;
            while (end < n && isBlank(text.at(end)) && end - (w + word.size() + 1) < 2)
                ++end;
            return end;
        }
        return -1;
    }
    // " @ ", " . ": the sign itself set apart by one space on each side.
    const QChar sign = word == QLatin1String("at") ? QLatin1Char('@') : QLatin1Char('.');
    if (at + 2 < n && text.at(at) == QLatin1Char(' ') && text.at(at + 1) == sign && text.at(at + 2) == QLatin1Char(' '))
        return at + 3;
    // " at ", " dot ": one space on each side.
    if (at < n && text.at(at) == QLatin1Char(' ') && at + word.size() + 1 < n && writtenAt(text, at + 1, word)
        && text.at(at + 1 + word.size()) == QLatin1Char(' '))
        return at + word.size() + 2;
    return -1;
}

bool isLocalChar(QChar c)
{
    return isAsciiAlnum(c) || c == QLatin1Char('_') || c == QLatin1Char('+') || c == QLatin1Char('-');
}

// An e-mail address written out around the "at" at `at` ("jane dot roe at
// example dot org", "jane.roe [at] example [dot] org"): the signs spelled
// out, each read as its sign; nothing when the words around do not make an
// address ending with a known top-level domain.
std::vector<Special> writtenEmailAt(const QString& text, qsizetype at)
{
    const qsizetype atEnd = spelledSignAt(text, at, QLatin1String("at"));
    if (atEnd < 0)
        return {};
    std::vector<Special> out;
    // The local part: labels joined by full stops or spelled dots, backwards.
    qsizetype start = at;
    for (int labels = 0; labels < 5; ++labels) {
        qsizetype b = start;
        while (b > 0 && isLocalChar(text.at(b - 1)) && start - b < 64)
            --b;
        if (b == start)
            return {};
        start = b;
        if (start > 0 && text.at(start - 1) == QLatin1Char('.') && start > 1 && isLocalChar(text.at(start - 2))) {
            --start;
            continue;
        }
        // A spelled dot before the label: " dot " or "[dot]" with blanks.
        bool joined = false;
        for (qsizetype from = std::max<qsizetype>(0, start - 9); from < start; ++from)
            if (spelledSignAt(text, from, QLatin1String("dot")) == start && from > 0
                && isLocalChar(text.at(from - 1))) {
                out.push_back({ from, start, u'.' });
                start = from;
                joined = true;
                break;
            }
        if (!joined)
            break;
    }
    if (start > 0 && (isAsciiAlnum(text.at(start - 1)) || text.at(start - 1) == QLatin1Char('@')))
        return {};
    out.push_back({ at, atEnd, u'@' });
    // The domain: labels joined by full stops or spelled dots, the last a
    // known top-level domain.
    const qsizetype n = text.size();
    qsizetype i = atEnd;
    int dots = 0;
    qsizetype lastLabel = -1;
    qsizetype lastEnd = -1;
    std::size_t kept = out.size();
    for (int labels = 0; labels < 6; ++labels) {
        const qsizetype label = i;
        while (i < n && (isAsciiAlnum(text.at(i)) || text.at(i) == QLatin1Char('-')) && i - label < 63)
            ++i;
        if (i == label)
            break;
        lastLabel = label;
        lastEnd = i;
        kept = out.size();
        if (i + 1 < n && text.at(i) == QLatin1Char('.') && isAsciiAlnum(text.at(i + 1))) {
            ++i;
            ++dots;
            continue;
        }
        const qsizetype dotEnd = spelledSignAt(text, i, QLatin1String("dot"));
        if (dotEnd < 0 || dotEnd >= n || !isAsciiAlnum(text.at(dotEnd)))
            break;
        out.push_back({ i, dotEnd, u'.' });
        i = dotEnd;
        ++dots;
    }
    out.resize(kept);
    if (dots == 0 || lastLabel < 0 || (lastEnd < n && isAsciiAlnum(text.at(lastEnd)))
        || !isTopLevelDomain(QStringView(text).sliced(lastLabel, lastEnd - lastLabel)))
        return {};
    // A dot after the last label only when it is one of its joins.
    if (!out.empty() && out.back().end > lastLabel)
        return {};
    return out;
}

// What the detectors read differently in plain text: character references
// ("&#52;12-77-0356"), an "@" encoded in a URL, a run of spaces after a
// label, a number broken across
// a line end after a hyphen
// ("412-77-" then "0356"), a labelled number spelled out digit by digit
// ("SSN: 4 1 2 7 7 0 3 5 6") and an e-mail address written out. In text
// order, apart.
// Whether the units at `after`, after a space, start a word of ASCII letters
// that is no spelled "at" (" at "): then no "at" is spelled from the space
// (spelledSignAt), since only a blank, a bracket or an "@" after it starts
// one otherwise. Most words after a space are told so by their first two
// units, before an address written out is looked for around them.
bool notSpelledAt(const char16_t* after)
{
    const auto asciiLetter = [](char16_t u) { return char16_t((u | 0x20) - u'a') < 26; };
    if (!asciiLetter(after[0]) || after[1] >= 0x80)
        return false;
    return (after[0] | 0x20) != u'a' || (after[1] | 0x20) != u't' || after[2] != u' ';
}

std::vector<Special> specialsOf(const QString& text)
{
    std::vector<Special> out;
    const qsizetype n = text.size();
    const auto* s = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < n; ++i) {
        // Letters start nothing read otherwise: passed over in a tight loop,
        // eight units at a time while they are all ASCII letters.
#if defined(__SSE2__)
        while (n - i >= 8) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // A unit's distance from 'a', small letters and capitals alike; a
            // letter's is 25 or less, and every other unit's more (or wraps).
            const __m128i fromA = _mm_sub_epi16(_mm_or_si128(block, _mm_set1_epi16(0x20)), _mm_set1_epi16(u'a'));
            const __m128i letter = _mm_cmpeq_epi16(_mm_subs_epu16(fromA, _mm_set1_epi16(25)), _mm_setzero_si128());
            const auto others = static_cast<unsigned>(~_mm_movemask_epi8(letter)) & 0xFFFFu;
            if (others != 0) {
                i += std::countr_zero(others) / 2;
                break;
            }
            i += 8;
        }
#endif
        while (i < n && ((s[i] | 0x20) >= u'a' && (s[i] | 0x20) <= u'z'))
            ++i;
        if (i >= n)
            break;
        const char16_t c = s[i];
        if (c == u'&') {
            if (const auto reference = referenceAt(text, i)) {
                out.push_back({ i, reference->first, reference->second });
                i = reference->first - 1;
            }
        } else if (c == u'\n') {
            qsizetype before = i;
            while (before > 0 && (s[before - 1] == u'\r' || s[before - 1] == u' ' || s[before - 1] == u'\t'))
                --before;
            qsizetype after = i + 1;
            while (after < n && (s[after] == u' ' || s[after] == u'\t'))
                ++after;
            if (before >= 2 && after < n && readAs(text, before - 1) == U'-' && followsDigit(text, before - 1)
                && isAsciiDigit(QChar(readAs(text, after) <= 0xFFFF ? char16_t(readAs(text, after)) : u'x')))
                out.push_back({ before, after, 0 });
            i = after - 1;
        } else if (c == u' ' && i + 2 < n && s[i + 1] == u' ' && i > 0
            && (QChar(s[i - 1]).isLetter() || s[i - 1] == u':' || s[i - 1] == u'#' || s[i - 1] == u'=')) {
            // A run of spaces between a label and its value, as a form's
            // layout or a text read off a picture sets them apart
            // ("MRN         61830257"): read as one space.
            qsizetype end = i + 1;
            while (end < n && s[end] == u' ')
                ++end;
            // The value: a word holding a digit.
            qsizetype word = end;
            while (word < n && word - end < 24 && isAsciiAlnum(QChar(s[word])) && !isAsciiDigit(QChar(s[word])))
                ++word;
            // The last space is kept, so that a value found after it keeps
            // the run before it as written.
            if (word < n && isAsciiDigit(QChar(s[word])))
                out.push_back({ i, end - 1, 0 });
            i = end - 1;
        } else if (c == u'%' && i > 0 && i + 3 < n && s[i + 1] == u'4' && s[i + 2] == u'0'
            && isAsciiAlnum(QChar(s[i - 1])) && isAsciiAlnum(QChar(s[i + 3]))) {
            // An e-mail address in a URL, its "@" encoded ("jane%40example.org").
            out.push_back({ i, i + 3, u'@' });
            i += 2;
        } else if (c >= u'0' && c <= u'9' && i + 2 < n && s[i + 1] == u' ' && s[i + 2] >= u'0' && s[i + 2] <= u'9'
            && (i == 0 || !isAsciiAlnum(QChar(s[i - 1])))) {
            // Single digits each after one space, seven or more, after a
            // label; a hyphen between blanks may join two groups of them
            // ("4 1 2 - 7 7 - 0 3 5 6"), read as a hyphen alone.
            qsizetype last = i;
            int digits = 1;
            std::array<qsizetype, 128> gaps; // the blanks read as nothing
            std::size_t gapCount = 0;
            const auto single = [&](qsizetype at) {
                return at < n && isAsciiDigit(QChar(s[at])) && (at + 1 >= n || !isAsciiAlnum(QChar(s[at + 1])));
            };
            while (digits < 64) {
                if (last + 2 < n && s[last + 1] == u' ' && single(last + 2)) {
                    gaps[gapCount++] = last + 1;
                    last += 2;
                } else if (last + 4 < n && s[last + 1] == u' ' && s[last + 2] == u'-' && s[last + 3] == u' '
                    && single(last + 4)) {
                    gaps[gapCount++] = last + 1;
                    gaps[gapCount++] = last + 3;
                    last += 4;
                } else {
                    break;
                }
                ++digits;
            }
            qsizetype label = i;
            while (label > 0 && isBlank(QChar(s[label - 1])))
                --label;
            const bool labelled = label > 0
                && (s[label - 1] == u':' || s[label - 1] == u'#' || s[label - 1] == u'='
                    || QChar(s[label - 1]).isLetter());
            if (digits >= 7 && labelled)
                for (std::size_t k = 0; k < gapCount; ++k)
                    out.push_back({ gaps[k], gaps[k] + 1, 0 });
            i = last;
        } else if ((c == u' ' || c == u'[' || c == u'(' || c == u'{') && i + 3 < n
            && (s[i + 1] == u'a' || s[i + 1] == u'A' || s[i + 2] == u'a' || s[i + 2] == u'A'
                || (s[i + 1] == u'@' && s[i + 2] == u' '))
            && !(c == u' ' && notSpelledAt(s + i + 1))) {
            std::vector<Special> email = writtenEmailAt(text, i);
            if (!email.empty()) {
                const qsizetype end
                    = std::max_element(email.begin(), email.end(), [](const Special& a, const Special& b) {
                          return a.end < b.end;
                      })->end;
                out.insert(out.end(), email.begin(), email.end());
                i = end - 1;
            }
        }
    }
    std::sort(out.begin(), out.end(), [](const Special& a, const Special& b) { return a.start < b.start; });
    std::vector<Special> apart;
    for (const Special& x : out)
        if (apart.empty() || x.start >= apart.back().end)
            apart.push_back(x);
    return apart;
}

} // namespace

std::optional<FoldedText> FoldedText::of(const QString& text)
{
    const qsizetype n = text.size();
    const std::vector<Special> specials = specialsOf(text);
    std::size_t special = 0;
    // The next place to fold: a code point, or a stretch read otherwise.
    // The next code point is looked for again only once the walk passes it.
    qsizetype fold = -1;
    auto nextAt = [&](qsizetype from) {
        if (fold < from)
            fold = nextFold(text, from);
        return special < specials.size() ? std::min(fold, specials[special].start) : fold;
    };
    qsizetype at = nextAt(0);
    if (at == n)
        return std::nullopt;
    if (n > std::numeric_limits<std::int32_t>::max())
        throw Error("the text is too long to be read for invisible characters");

    FoldedText folded;
    folded.m_text.reserve(n);
    qsizetype copied = 0; // units of the text up to here are in m_text already
    auto dropped = [&](qsizetype from, qsizetype end) {
        folded.m_runs.push_back({ static_cast<std::uint32_t>(folded.m_text.size()), static_cast<std::uint32_t>(from),
            static_cast<std::uint32_t>(end - from), 0u });
    };
    // The rest of a stretch read as its first unit ("&nbsp;", "&#52;", a
    // surrogate pair): part of the character before it, never of what follows.
    auto tail = [&](qsizetype from, qsizetype end) {
        folded.m_tails.push_back(static_cast<std::uint32_t>(folded.m_runs.size()));
        dropped(from, end);
    };
    while (at < n) {
        folded.m_text.append(QStringView(text).sliced(copied, at - copied));
        if (special < specials.size() && specials[special].start == at) {
            // Read as one character (its first unit stands for it), or as nothing.
            const Special& x = specials[special++];
            if (x.as) {
                folded.m_text.append(QChar(x.as));
                if (x.end - x.start > 1)
                    tail(x.start + 1, x.end);
            } else {
                dropped(x.start, x.end);
            }
            at = x.end;
            copied = at;
            at = nextAt(at);
            continue;
        }
        const CodePoint cp = codePointAt(text, at);
        const char32_t as = foldOf(cp.value);
        if (as == kKeep) {
            // Marks over a digit: dropped, as the digit is read without them.
            qsizetype end = at + cp.width;
            while (end < n && isMark(codePointAt(text, end).value))
                end += codePointAt(text, end).width;
            dropped(at, end);
            at = end;
        } else if (as == kDrop) {
            qsizetype end = at + cp.width;
            while (end < n) {
                const CodePoint next = codePointAt(text, end);
                if (foldOf(next.value) != kDrop)
                    break;
                end += next.width;
            }
            const bool spacer = !folded.m_text.isEmpty() && end < n && isLowerLetter(lastCodePoint(folded.m_text))
                && isUpperLetter(readAs(text, end));
            folded.m_runs.push_back({ static_cast<std::uint32_t>(folded.m_text.size()), static_cast<std::uint32_t>(at),
                static_cast<std::uint32_t>(end - at), spacer ? 1u : 0u });
            if (spacer)
                folded.m_text.append(QLatin1Char(' '));
            at = end;
        } else {
            // Every character read as another is read as one unit; the
            // second unit of a pair is read as nothing.
            folded.m_text.append(QChar(static_cast<char16_t>(as)));
            if (cp.width > 1)
                tail(at + 1, at + cp.width);
            at += cp.width;
        }
        copied = at;
        at = nextAt(at);
    }
    folded.m_text.append(QStringView(text).sliced(copied));
    return folded;
}

qsizetype FoldedText::originalStart(qsizetype folded) const
{
    // The last run that ends at or before the position.
    const auto it = std::upper_bound(
        m_runs.begin(), m_runs.end(), folded, [](qsizetype at, const Run& run) { return at < run.foldedEnd(); });
    return originalStartAt(folded, std::size_t(it - m_runs.begin()));
}

qsizetype FoldedText::originalStartAt(qsizetype folded, std::size_t after) const
{
    if (after == 0)
        return folded;
    const Run& run = m_runs[after - 1];
    // A finding that starts right after a run starts before it, so that an
    // invisible character against it is covered; the rest of the character
    // before it belongs to that character.
    if (run.foldedEnd() == folded && folded > 0
        && !std::binary_search(m_tails.begin(), m_tails.end(), std::uint32_t(after - 1)))
        return run.original;
    return folded - run.foldedEnd() + run.originalEnd();
}

qsizetype FoldedText::originalEnd(qsizetype folded) const
{
    // The first run that starts at or after the position.
    const auto it = std::lower_bound(
        m_runs.begin(), m_runs.end(), folded, [](const Run& run, qsizetype at) { return qsizetype(run.folded) < at; });
    return originalEndAt(folded, std::size_t(it - m_runs.begin()));
}

qsizetype FoldedText::originalEndAt(qsizetype folded, std::size_t from) const
{
    if (from != m_runs.size() && qsizetype(m_runs[from].folded) == folded)
        return m_runs[from].originalEnd();
    if (from == 0)
        return folded;
    const Run& run = m_runs[from - 1];
    return folded - run.foldedEnd() + run.originalEnd();
}

TextRange FoldedText::original(const TextRange& folded) const
{
    if (folded.start < 0 || folded.end < folded.start)
        return folded;
    if (folded.isEmpty()) {
        const qsizetype at = originalEnd(folded.start);
        return { at, at };
    }
    return { originalStart(folded.start), originalEnd(folded.end) };
}

namespace {

// The first index of [0, n) where `holds` does (n when none), for a `holds` false up to some index and true from
// there: found by steps doubling out from `hint`, then halving between the last two.
template <typename Holds> std::size_t firstFrom(std::size_t n, std::size_t hint, Holds holds)
{
    hint = std::min(hint, n);
    // Every index before `low` fails; `high` is n or holds.
    std::size_t low = 0;
    std::size_t high = n;
    if (hint < n && !holds(hint)) {
        low = hint + 1;
        for (std::size_t step = 1; low + step - 1 < n; step *= 2) {
            const std::size_t probe = low + step - 1;
            if (holds(probe)) {
                high = probe;
                break;
            }
            low = probe + 1;
        }
    } else {
        high = hint;
        for (std::size_t step = 1; high >= step; step *= 2) {
            const std::size_t probe = high - step;
            if (!holds(probe)) {
                low = probe + 1;
                break;
            }
            high = probe;
        }
    }
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace

std::size_t FoldedText::runEndingAfter(qsizetype folded, std::size_t hint) const
{
    return firstFrom(m_runs.size(), hint, [&](std::size_t k) { return folded < m_runs[k].foldedEnd(); });
}

std::size_t FoldedText::runStartingFrom(qsizetype folded, std::size_t hint) const
{
    return firstFrom(m_runs.size(), hint, [&](std::size_t k) { return qsizetype(m_runs[k].folded) >= folded; });
}

TextRange FoldedText::original(const TextRange& folded, Hint& hint) const
{
    if (folded.start < 0 || folded.end < folded.start)
        return folded;
    if (folded.isEmpty()) {
        hint.end = runStartingFrom(folded.start, hint.end);
        const qsizetype at = originalEndAt(folded.start, hint.end);
        return { at, at };
    }
    hint.start = runEndingAfter(folded.start, hint.start);
    hint.end = runStartingFrom(folded.end, hint.end);
    return { originalStartAt(folded.start, hint.start), originalEndAt(folded.end, hint.end) };
}

} // namespace veilbrook
