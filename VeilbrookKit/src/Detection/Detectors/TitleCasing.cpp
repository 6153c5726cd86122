#include "Detection/Detectors/TitleCasing.h"

#include "Core/UnicodeCase.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace veilbrook {

namespace {

bool hasNumericValue(char32_t c)
{
    return u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}

// A unit of ASCII standing alone, title-cased: only letters change, and only letters and digits keep a
// word going.
char16_t titleCasedAscii(char16_t c, bool& wordStart)
{
    if (unsigned((c | 0x20) - u'a') < 26u) {
        c = static_cast<char16_t>(wordStart ? c & ~0x20 : c | 0x20);
        wordStart = false;
    } else {
        wordStart = unsigned(c - u'0') >= 10u;
    }
    return c;
}

// Whether letter `a` may stand in for letter `b` without moving a cluster boundary: the boundaries
// between clusters depend on these properties alone.
bool breaksAlike(char32_t a, char32_t b)
{
    const auto ca = static_cast<UChar32>(a), cb = static_cast<UChar32>(b);
    return QChar::isLetter(a) && QChar::isLetter(b)
        && u_getIntPropertyValue(ca, UCHAR_GRAPHEME_CLUSTER_BREAK)
        == u_getIntPropertyValue(cb, UCHAR_GRAPHEME_CLUSTER_BREAK)
        && u_hasBinaryProperty(ca, UCHAR_EXTENDED_PICTOGRAPHIC) == u_hasBinaryProperty(cb, UCHAR_EXTENDED_PICTOGRAPHIC)
        && u_getCombiningClass(ca) == u_getCombiningClass(cb);
}

// Whether `mapped` differs from `cluster` only in letters, each changed into a letter as wide that breaks
// into clusters alike.
bool changesInPlace(QStringView cluster, QStringView mapped)
{
    if (mapped.size() != cluster.size())
        return false;
    for (qsizetype k = 0; k < cluster.size();) {
        const CodePoint a = codePointAt(cluster, k);
        const CodePoint b = codePointAt(mapped, k);
        if (a.width != b.width || (a.value != b.value && !breaksAlike(a.value, b.value)))
            return false;
        k += a.width;
    }
    return true;
}

} // namespace

QString titleCasedCluster(QStringView cluster, bool wordStart)
{
    if (cluster.size() == 1 && cluster[0].unicode() < 0x80) {
        const char16_t c = cluster[0].unicode();
        if (wordStart && c >= u'a' && c <= u'z')
            return QString(QChar(c - 32));
        if (!wordStart && c >= u'A' && c <= u'Z')
            return QString(QChar(c + 32));
        return cluster.toString();
    }
    const QString source = cluster.toString();
    const QString mapped = wordStart ? fullUppercase(source) : fullLowercase(source);
    if (mapped.size() == 1 || GraphemeIndex(mapped).count() == 1)
        return mapped;
    return source;
}

TitleCasing::TitleCasing(const QString& text, const GraphemeIndex& index)
    : m_text(text)
    , m_index(index)
{
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    bool changed = false;
    bool moved = false;
    walk(
        0, text.size(), true, [&](qsizetype i, char16_t c) { changed = changed || c != units[i]; },
        [&](qsizetype, QStringView source, QStringView mapped) {
            if (mapped == source)
                return true;
            changed = true;
            moved = !changesInPlace(source, mapped);
            return !moved;
        });
    m_reading = moved ? Reading::moved : changed ? Reading::inPlace : Reading::unchanged;
}

void TitleCasing::rewrite(qsizetype from, qsizetype to, char16_t* out) const
{
    Q_ASSERT(m_reading != Reading::moved && 0 <= from && from <= to && to <= m_text.size());
    const qsizetype start = m_index.isTrivial() ? from : m_index.boundary(m_index.clusterAt(from));
    walk(
        start, to, wordStartAt(start),
        [&](qsizetype i, char16_t c) {
            if (i >= from)
                out[i - from] = c;
        },
        [&](qsizetype at, QStringView, QStringView mapped) {
            const qsizetype end = std::min(at + mapped.size(), to);
            for (qsizetype k = std::max(at, from); k < end; ++k)
                out[k - from] = mapped[k - at].unicode();
            return true;
        });
}

// Whether a word starts at a cluster: after the text's start or a cluster that is neither a letter nor a number.
bool TitleCasing::wordStartAt(qsizetype clusterStart) const
{
    if (clusterStart == 0)
        return true;
    const qsizetype previous
        = m_index.isTrivial() ? clusterStart - 1 : m_index.boundary(m_index.clusterAt(clusterStart) - 1);
    const char32_t c = codePointAt(m_text, previous).value;
    return !(QChar::isLetter(c) || hasNumericValue(c));
}

// Title-cases the clusters from `from` (where one starts) until `to` is reached, a word starting at the first
// one if `wordStart`: calls `ascii` with each unit of ASCII that stands alone and its title-cased unit (the CR
// and the LF of one cluster each so, which reads the same), and `cluster` with each other cluster's start,
// units and title-cased units, until it returns false. A unit of ASCII before another one stands alone.
template <typename Ascii, typename Cluster>
void TitleCasing::walk(qsizetype from, qsizetype to, bool wordStart, Ascii ascii, Cluster cluster) const
{
    const char16_t* units = reinterpret_cast<const char16_t*>(m_text.utf16());
    const qsizetype n = m_text.size();
    for (qsizetype i = from; i < to;) {
        if (units[i] < 0x80 && (i + 1 == n || units[i + 1] < 0x80)) {
            ascii(i, titleCasedAscii(units[i], wordStart));
            ++i;
            continue;
        }
        const qsizetype end = m_index.boundary(m_index.clusterAt(i) + 1);
        const QStringView source = QStringView(m_text).sliced(i, end - i);
        if (source.size() == 1 && units[i] < 0x80) {
            ascii(i, titleCasedAscii(units[i], wordStart));
        } else if (const char32_t first = codePointAt(source, 0).value; QChar::isLetter(first)) {
            const QString mapped = titleCasedCluster(source, wordStart);
            wordStart = false;
            if (!cluster(i, source, QStringView(mapped)))
                return;
        } else {
            wordStart = !hasNumericValue(first);
            if (!cluster(i, source, source))
                return;
        }
        i = end;
    }
}

} // namespace veilbrook
