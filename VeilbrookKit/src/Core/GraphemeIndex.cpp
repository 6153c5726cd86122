#include "VeilbrookKit/GraphemeIndex.h"

#include "VeilbrookPlatform/CodePoints.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace veilbrook {

namespace {

// Whether every UTF-16 unit of the text is a cluster of its own: no CR (which
// joins a following LF), no surrogate, and only characters that join nothing
// on either side (grapheme break property Other, Control or LF). Every rule
// that keeps two characters together needs one of another kind.
bool oneUnitPerCluster(const QString& text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            if (u == '\r')
                return false;
            continue;
        }
        if (QChar::isSurrogate(u))
            return false;
        const auto kind = u_getIntPropertyValue(u, UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (kind != U_GCB_OTHER && kind != U_GCB_CONTROL && kind != U_GCB_LF)
            return false;
    }
    return true;
}

// Making a character break iterator costs far more than running it over a
// short text, so each thread keeps one and points it at every new text.
icu::BreakIterator* characterBreaks()
{
    thread_local const std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_FAILURE(status) ? nullptr : std::move(made);
    }();
    return iterator.get();
}

} // namespace

GraphemeIndex::GraphemeIndex(const QString& text)
    : m_text(text)
{
    const qsizetype n = text.size();
    m_boundaries.reserve(static_cast<size_t>(n) + 1);
    // Plain ASCII without CR, and most other text: every code unit is a cluster.
    if (oneUnitPerCluster(text)) {
        for (qsizetype i = 0; i <= n; ++i)
            m_boundaries.push_back(i);
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::BreakIterator* it = characterBreaks();
    if (!it) {
        for (qsizetype i = 0; i <= n; ++i)
            m_boundaries.push_back(i);
        return;
    }
    UText ut = UTEXT_INITIALIZER;
    utext_openUChars(&ut, reinterpret_cast<const UChar*>(m_text.utf16()), n, &status);
    it->setText(&ut, status);
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
        m_boundaries.push_back(b);
    utext_close(&ut);
    if (m_boundaries.empty() || m_boundaries.front() != 0)
        m_boundaries.insert(m_boundaries.begin(), 0);
    if (m_boundaries.back() != n)
        m_boundaries.push_back(n);
}

std::optional<qint64> GraphemeIndex::graphemeOffset(qsizetype utf16) const
{
    const qsizetype n = m_text.size();
    if (utf16 < 0 || utf16 > n)
        return std::nullopt;
    if (splitsSurrogatePair(m_text, utf16))
        return std::nullopt;
    auto it = std::upper_bound(m_boundaries.begin(), m_boundaries.end(), utf16);
    return static_cast<qint64>(it - m_boundaries.begin()) - 1;
}

std::optional<TextOffsets> GraphemeIndex::offsets(const TextRange& range) const
{
    if (range.end < range.start)
        return std::nullopt;
    auto start = graphemeOffset(range.start);
    auto end = graphemeOffset(range.end);
    if (!start || !end)
        return std::nullopt;
    return TextOffsets { *start, *end - *start };
}

std::optional<qsizetype> GraphemeIndex::utf16Offset(qint64 grapheme) const
{
    if (grapheme < 0 || grapheme > count())
        return std::nullopt;
    return m_boundaries[static_cast<size_t>(grapheme)];
}

std::optional<TextRange> GraphemeIndex::utf16Range(qint64 start, qint64 length) const
{
    if (length < 0)
        return std::nullopt;
    auto s = utf16Offset(start);
    auto e = utf16Offset(start + length);
    if (!s || !e)
        return std::nullopt;
    return TextRange { *s, *e };
}

} // namespace veilbrook
