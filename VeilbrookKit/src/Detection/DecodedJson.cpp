/*
 * Decodes the string escapes of a JSON text in one forward pass and maps ranges of the result back
 * to the text as written. The pass records a segment for each escape it decodes, in ascending
 * order in both texts. The mapping depends on that order: it finds the nearest segment by binary
 * search and shifts the offset by what the escapes so far have shortened. The detection engine
 * scans the decoded text and sends each finding's range back through written().
 */
#include "Detection/DecodedJson.h"

#include <algorithm>

namespace veilbrook {

namespace {

bool isJsonSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Characters a JSON document holds outside its strings: structure, numbers
// and the three literals.
bool isJsonOutsideString(char16_t c)
{
    switch (c) {
    case u'{':
    case u'}':
    case u'[':
    case u']':
    case u':':
    case u',':
    case u'-':
    case u'+':
    case u'.':
    case u'e':
    case u'E':
    case u't':
    case u'r':
    case u'u':
    case u'f':
    case u'a':
    case u'l':
    case u's':
    case u'n':
        return true;
    default:
        return isJsonSpace(c) || (c >= u'0' && c <= u'9');
    }
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The code unit of "\uXXXX" at `at`, or -1.
int unicodeEscape(const QString& text, qsizetype at)
{
    // The length test comes first, so a position past the end of the text is also answered with
    // -1. Four hex digits give at most 0xFFFF, so no valid escape can be mistaken for it.
    if (at + 6 > text.size() || text.at(at) != QLatin1Char('\\') || text.at(at + 1) != QLatin1Char('u'))
        return -1;
    int value = 0;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        const int digit = hexValue(text.at(i).unicode());
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::optional<DecodedJson> DecodedJson::of(const QString& written)
{
    const qsizetype n = written.size();
    qsizetype i = 0;
    while (i < n && isJsonSpace(written.at(i).unicode()))
        ++i;
    if (i == n || (written.at(i) != QLatin1Char('{') && written.at(i) != QLatin1Char('[')))
        return std::nullopt;

    DecodedJson json;
    bool decodedAny = false;
    qsizetype copied = 0; // written text up to here is in m_text already
    // The segment is pushed before the decoded characters are appended, while the size of m_text
    // is still the offset at which they will start.
    auto decode = [&](qsizetype at, qsizetype length, QStringView into) {
        json.m_text.append(QStringView(written).sliced(copied, at - copied));
        json.m_segments.push_back({ json.m_text.size(), at, into.size(), length });
        json.m_text.append(into);
        copied = at + length;
        decodedAny = true;
    };
    while (i < n) {
        const char16_t c = written.at(i).unicode();
        if (c != u'"') {
            // Only the characters are checked, not the grammar, which lets one value a line
            // through. Prose in brackets soon fails: "[see note]" is given up at the "o".
            if (!isJsonOutsideString(c))
                return std::nullopt;
            ++i;
            continue;
        }
        ++i;
        for (;;) {
            if (i >= n)
                return std::nullopt; // a string that never closes: not JSON
            const char16_t s = written.at(i).unicode();
            if (s == u'"') {
                ++i;
                break;
            }
            if (s != u'\\') {
                ++i;
                continue;
            }
            if (i + 1 >= n)
                return std::nullopt;
            const char16_t e = written.at(i + 1).unicode();
            const char16_t simple = e == u'n' ? u'\n'
                : e == u't'                   ? u'\t'
                : e == u'r'                   ? u'\r'
                : e == u'b'                   ? u'\b'
                : e == u'f'                   ? u'\f'
                : e == u'/'                   ? u'/'
                                              : 0;
            if (simple) {
                const QChar one(simple);
                decode(i, 2, QStringView(&one, 1));
                i += 2;
                continue;
            }
            const int unit = e == u'u' ? unicodeEscape(written, i) : -1;
            if (unit < 0 || unit == u'"' || unit == u'\\' || QChar::isLowSurrogate(static_cast<char32_t>(unit))) {
                i += 2; // kept as written; the character after the backslash is passed over
                continue;
            }
            if (QChar::isHighSurrogate(static_cast<char32_t>(unit))) {
                const int low = unicodeEscape(written, i + 6);
                if (low < 0 || !QChar::isLowSurrogate(static_cast<char32_t>(low))) {
                    i += 2;
                    continue;
                }
                const QChar pair[2] = { QChar(static_cast<char16_t>(unit)), QChar(static_cast<char16_t>(low)) };
                decode(i, 12, QStringView(pair, 2));
                i += 12;
                continue;
            }
            const QChar one(static_cast<char16_t>(unit));
            decode(i, 6, QStringView(&one, 1));
            i += 6;
        }
    }
    if (!decodedAny)
        return std::nullopt;
    json.m_text.append(QStringView(written).sliced(copied));
    return json;
}

qsizetype DecodedJson::writtenStart(qsizetype decoded) const
{
    // The last escape that starts at or before the position.
    auto it = std::upper_bound(
        m_segments.begin(), m_segments.end(), decoded, [](qsizetype at, const Segment& p) { return at < p.decoded; });
    if (it == m_segments.begin())
        return decoded;
    const Segment& p = *(it - 1);
    if (decoded < p.decoded + p.decodedLength)
        return p.written;
    return decoded - (p.decoded + p.decodedLength) + p.written + p.writtenLength;
}

// Searches for a segment strictly before the position, so a range that ends where an escape begins
// does not take that escape in. In the example above, the name at decoded 6 to 9 comes back as 6
// to 14.
qsizetype DecodedJson::writtenEnd(qsizetype decoded) const
{
    // The last escape that starts before the position.
    auto it = std::lower_bound(
        m_segments.begin(), m_segments.end(), decoded, [](const Segment& p, qsizetype at) { return p.decoded < at; });
    if (it == m_segments.begin())
        return decoded;
    const Segment& p = *(it - 1);
    if (decoded <= p.decoded + p.decodedLength)
        return p.written + p.writtenLength;
    return decoded - (p.decoded + p.decodedLength) + p.written + p.writtenLength;
}

TextRange DecodedJson::written(const TextRange& decoded) const
{
    // Mapped as a start and an end, an empty range between the two halves of a decoded pair would
    // widen to the whole escape.
    if (decoded.isEmpty()) {
        const qsizetype at = writtenStart(decoded.start);
        return { at, at };
    }
    return { writtenStart(decoded.start), writtenEnd(decoded.end) };
}

} // namespace veilbrook
