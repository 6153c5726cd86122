#include "Text/LinkRecognizer.h"

#include "Text/TextTokens.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veilbrook::detect {
namespace {

// Generic top-level domains a bare domain may end with; every two-letter
// country domain counts as well.
constexpr std::array<const char*, 40> kGenericTlds
    = { "com", "net", "org", "edu", "gov", "mil", "int", "info", "biz", "name", "pro", "aero", "coop", "museum", "mobi",
          "app", "dev", "io", "ai", "cloud", "online", "site", "store", "shop", "tech", "health", "care", "clinic",
          "doctor", "email", "blog", "news", "media", "xyz", "top", "club", "live", "life", "space", "website" };

// The characters a link is looked for from: every form below is found from
// one of these ("www." from its dot).
constexpr std::array<bool, 128> kLinkStarts = [] {
    std::array<bool, 128> starts {};
    for (const char c : { '@', ':', '.' })
        starts[std::size_t(c)] = true;
    return starts;
}();

// The first unit at or after i a link is looked for from, or n.
qsizetype nextLinkStart(const char16_t* units, qsizetype i, qsizetype n)
{
#if defined(__SSE2__)
    // Eight units at a time, compared with each starting character.
    const __m128i at = _mm_set1_epi16('@');
    const __m128i colon = _mm_set1_epi16(':');
    const __m128i dot = _mm_set1_epi16('.');
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
        const __m128i hit
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, at), _mm_cmpeq_epi16(v, colon)), _mm_cmpeq_epi16(v, dot));
        // The hits are the starting characters: the first is the one sought.
        if (const int mask = _mm_movemask_epi8(hit); mask != 0)
            return i + std::countr_zero(unsigned(mask)) / 2;
        i += 8;
    }
#endif
    while (i < n && (units[i] >= kLinkStarts.size() || !kLinkStarts[units[i]]))
        ++i;
    return i;
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isHostChar(const QString& s, qsizetype i)
{
    const QChar c = s.at(i);
    if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'-')
        return true;
    qsizetype w = 1;
    return c.unicode() > 0x7f && isLetterAt(s, i, &w);
}

bool isLocalChar(QChar c)
{
    if (isAsciiLetter(c) || isAsciiDigit(c))
        return true;
    switch (c.unicode()) {
    case '.':
    case '_':
    case '%':
    case '+':
    case '-':
    case '\'':
    case '!':
    case '#':
    case '$':
    case '&':
    case '*':
    case '=':
    case '?':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
    case '~':
        return true;
    default:
        return c.unicode() > 0x7f && c.isLetterOrNumber();
    }
}

bool isUrlChar(QChar c)
{
    if (c.isSpace() || c.unicode() < 0x21)
        return false;
    switch (c.unicode()) {
    case '<':
    case '>':
    case '"':
    case '`':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
    case 0x201C:
    case 0x201D:
    case 0x2018:
    case 0x2019:
    case 0xAB:
    case 0xBB:
        return false;
    default:
        return true;
    }
}

// Scans a dotted host name from i: labels of letters, digits and hyphens.
// Returns its end, and the start of its last label in *lastLabel; -1 when
// there is no dot.
qsizetype scanHost(const QString& s, qsizetype i, qsizetype* lastLabel)
{
    const qsizetype n = s.size();
    qsizetype labelStart = i;
    qsizetype lastGood = -1;
    int labels = 0;
    while (i < n) {
        const qsizetype ls = i;
        while (i < n && isHostChar(s, i))
            ++i;
        if (i == ls || s.at(ls) == u'-' || s.at(i - 1) == u'-')
            break;
        ++labels;
        labelStart = ls;
        lastGood = i;
        if (i + 1 < n && s.at(i) == u'.' && isHostChar(s, i + 1))
            ++i;
        else
            break;
    }
    if (labels < 2)
        return -1;
    *lastLabel = labelStart;
    return lastGood;
}

bool isKnownTld(QStringView tld)
{
    for (QChar c : tld) {
        if (!isAsciiLetter(c))
            return false;
    }
    if (tld.size() == 2)
        return true;
    return std::any_of(kGenericTlds.begin(), kGenericTlds.end(),
        [&](const char* g) { return tld.compare(QLatin1StringView(g), Qt::CaseInsensitive) == 0; });
}

bool isAlphabeticTld(QStringView tld)
{
    return tld.size() >= 2 && std::all_of(tld.begin(), tld.end(), [](QChar c) { return c.isLetter(); });
}

// The end of a link's tail (path, query, fragment) from i: stops at blanks and
// drops trailing punctuation unless a bracket opened inside the link closes it.
qsizetype scanTail(const QString& s, qsizetype begin, qsizetype i)
{
    const qsizetype n = s.size();
    while (i < n && isUrlChar(s.at(i)))
        ++i;
    while (i > begin) {
        const QChar c = s.at(i - 1);
        if (QStringView(u".,;:!?'*").contains(c)) {
            --i;
            continue;
        }
        if (c == u')' || c == u']') {
            const QChar open = c == u')' ? u'(' : u'[';
            const QStringView part = QStringView(s).mid(begin, i - begin);
            if (part.count(open) < part.count(c)) {
                --i;
                continue;
            }
        }
        break;
    }
    return i;
}

bool wordCharBefore(const QString& s, qsizetype i)
{
    if (i <= 0)
        return false;
    const QChar c = s.at(i - 1);
    return c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'.' || c == u'/' || c == u'-';
}

class Scanner {
public:
    explicit Scanner(const QString& s)
        : s(s)
    {
    }

    void run()
    {
        const qsizetype n = s.size();
        const char16_t* const units = QStringView(s).utf16();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype from = i;
            i = nextLinkStart(units, i, n);
            if (i == n)
                break;
            const QChar c = s.at(i);
            qsizetype e = -1;
            // "www." from its dot: a "w" three units before it, reached by this
            // search and not inside a word, as the scan would have tried it
            // there (only a "w" three units before a dot can start one).
            if (c == u'.' && i - 3 >= from && (units[i - 3] | 0x20) == u'w' && !wordCharBefore(s, i - 3)) {
                e = www(i - 3);
                if (e > i) {
                    i = e;
                    continue;
                }
            }
            if (c == u'@')
                e = email(i);
            else if (c == u':' && i + 2 < n && s.at(i + 1) == u'/' && s.at(i + 2) == u'/')
                e = schemeUrl(i);
            else if (c == u':')
                e = mailto(i);
            // A dot before neither a host character nor another dot (most
            // ends of sentences) leads to no domain and starts no dotted run.
            else if (c == u'.' && i > 0 && i + 1 < n && isHostChar(s, i - 1)
                && (isHostChar(s, i + 1) || s.at(i + 1) == u'.')) {
                e = bareDomain(i);
                // Every later dot of the same dotted run leads back to the same
                // start: skip the run so that long dotted runs stay linear.
                if (e < 0) {
                    e = i + 1;
                    while (e < n && (isHostChar(s, e) || s.at(e) == u'.'))
                        ++e;
                }
            }
            i = e > i ? e : i + 1;
        }
    }

    std::vector<DataDetectorMatch> out;

private:
    void add(qsizetype start, qsizetype end, QString url)
    {
        // A link found later that starts inside an earlier one replaces nothing.
        while (!out.empty() && out.back().start >= start)
            out.pop_back();
        if (!out.empty() && out.back().end() > start)
            return;
        out.push_back({ DataDetectorMatch::Kind::link, start, end - start, std::move(url) });
    }

    // local@domain.tld, found from its "@".
    qsizetype email(qsizetype at)
    {
        qsizetype b = at;
        while (b > 0 && isLocalChar(s.at(b - 1)))
            --b;
        while (b < at && (s.at(b) == u'.' || s.at(b) == u'\'' || s.at(b) == u'-'))
            ++b;
        if (b == at || s.at(at - 1) == u'.')
            return -1;
        qsizetype lastLabel = 0;
        const qsizetype e = scanHost(s, at + 1, &lastLabel);
        if (e < 0 || !isAlphabeticTld(QStringView(s).mid(lastLabel, e - lastLabel)))
            return -1;
        if (e < s.size() && (s.at(e) == u'@' || isHostChar(s, e)))
            return -1;
        qsizetype start = b;
        QString url;
        if (start >= 7 && QStringView(s).mid(start - 7, 7).compare(u"mailto:", Qt::CaseInsensitive) == 0) {
            start -= 7;
            url = QStringView(s).mid(start, e - start).toString();
        } else {
            url = QStringLiteral("mailto:") + s.mid(b, e - b);
        }
        add(start, e, url);
        return e;
    }

    // mailto: followed by an address is handled from its "@"; here only the
    // rare mailto: without a local part is skipped.
    qsizetype mailto(qsizetype) { return -1; }

    // scheme://rest, found from its ":".
    qsizetype schemeUrl(qsizetype colon)
    {
        qsizetype b = colon;
        while (b > 0
            && (isAsciiLetter(s.at(b - 1)) || isAsciiDigit(s.at(b - 1)) || s.at(b - 1) == u'+' || s.at(b - 1) == u'.'
                || s.at(b - 1) == u'-'))
            --b;
        while (b < colon && !isAsciiLetter(s.at(b)))
            ++b;
        if (b == colon)
            return -1;
        const qsizetype hostStart = colon + 3;
        if (hostStart >= s.size() || !isUrlChar(s.at(hostStart)))
            return -1;
        const qsizetype e = scanTail(s, b, hostStart);
        if (e <= hostStart)
            return -1;
        add(b, e, QStringView(s).mid(b, e - b).toString());
        return e;
    }

    // www.host.tld[/path]
    qsizetype www(qsizetype i)
    {
        // Only "." folds to "."; most words that start with a "w" end here.
        if (i + 4 >= s.size() || s.at(i + 3) != u'.'
            || QStringView(s).mid(i, 4).compare(u"www.", Qt::CaseInsensitive) != 0)
            return -1;
        qsizetype lastLabel = 0;
        const qsizetype h = scanHost(s, i, &lastLabel);
        if (h < 0 || h <= i + 4 || !isAlphabeticTld(QStringView(s).mid(lastLabel, h - lastLabel)))
            return -1;
        const qsizetype e = (h < s.size() && QStringView(u"/?#:").contains(s.at(h))) ? scanTail(s, i, h) : h;
        add(i, e, QStringLiteral("http://") + s.mid(i, e - i));
        return e;
    }

    // host.tld/path without a scheme, found from a dot inside a word.
    qsizetype bareDomain(qsizetype dot)
    {
        qsizetype b = dot;
        while (b > 0 && (isHostChar(s, b - 1) || s.at(b - 1) == u'.'))
            --b;
        while (b < dot && !isHostChar(s, b))
            ++b;
        if (wordCharBefore(s, b) || (!out.empty() && out.back().end() > b))
            return -1;
        qsizetype lastLabel = 0;
        const qsizetype h = scanHost(s, b, &lastLabel);
        if (h < 0 || h >= s.size() || s.at(h) != u'/')
            return -1;
        if (!isKnownTld(QStringView(s).mid(lastLabel, h - lastLabel)))
            return -1;
        const qsizetype e = scanTail(s, b, h);
        if (e <= h + 1 && !(h + 1 <= s.size()))
            return -1;
        add(b, e, QStringLiteral("http://") + s.mid(b, e - b));
        return e;
    }

    const QString& s;
};

} // namespace

std::vector<DataDetectorMatch> LinkRecognizer::find(const QString& text) const
{
    Scanner scanner(text);
    scanner.run();
    return std::move(scanner.out);
}

} // namespace veilbrook::detect
