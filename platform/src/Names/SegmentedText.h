#pragma once

#include "VeilbrookPlatform/NameTagger.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

namespace veilbrook::nametagging {

// The longest text tagged: a word's offsets take 32 bits.
constexpr qsizetype kLongestText = qsizetype(std::numeric_limits<std::uint32_t>::max());

// The text a tagging reads: one view, or a view with an opening before it and an ending after it, read as one
// text without being made. The segments meet at spaces, so no word and no gap's reading depends on where they meet.
// Or one view read as a rewrite rewrites it: its words are rewritten where they are read, and what stands
// between them, which a rewrite leaves alone, is read as written.
class SegmentedText {
public:
    explicit SegmentedText(QStringView text);
    SegmentedText(QStringView text, const UnitRewrite& rewrite);
    SegmentedText(QStringView before, QStringView text, QStringView after);
    qsizetype size() const { return m_from[3]; }
    // The rewrite the text is read through, if any: then the text as written is segment 1, alone.
    const UnitRewrite* rewrite() const { return m_rewrite; }
    QStringView segment(std::size_t p) const { return m_segments[p]; }
    // Where segment `p` starts in the whole.
    qsizetype from(std::size_t p) const { return m_from[p]; }

    char16_t operator[](qsizetype i) const
    {
        const std::size_t p = segmentAt(i);
        return m_segments[p][i - m_from[p]].unicode();
    }
    // Calls `read` with each offset from `from` to `to` and its unit, in order, until it returns false.
    template <typename Read> void read(qsizetype from, qsizetype to, Read read) const
    {
        for (std::size_t p = segmentAt(from); from < to; ++p) {
            const qsizetype end = std::min(to, m_from[p + 1]);
            const char16_t* units = m_segments[p].utf16();
            for (; from < end; ++from)
                if (!read(from, units[from - m_from[p]]))
                    return;
        }
    }
    // A range of the whole that lies within one segment, as a word does. Rewritten, it is good until the next
    // call.
    QStringView sliced(qsizetype start, qsizetype length) const
    {
        if (m_rewrite) {
            m_rewritten.resize(std::size_t(length));
            m_rewrite->rewrite(start, start + length, m_rewritten.data());
            return QStringView(m_rewritten.data(), length);
        }
        const std::size_t p = segmentAt(start);
        return m_segments[p].sliced(start - m_from[p], length);
    }
    // The units of a range of a word read as plain ASCII (`Word::ascii`), as written, when they are plain ASCII
    // as written too: a rewrite leaves them ASCII of the same letters in another case. Null for any other range.
    const char16_t* writtenAscii(qsizetype start, qsizetype length) const
    {
        if (!m_rewrite) {
            const std::size_t p = segmentAt(start);
            return m_segments[p].utf16() + (start - m_from[p]);
        }
        const QStringView written = m_segments[1].sliced(start, length);
        return isAscii(written) ? written.utf16() : nullptr;
    }
    // `sliced`, for a reader to whom letter case means nothing (it folds or lower-cases): a range written in
    // ASCII alone, which a rewrite leaves ASCII of the same letters in another case, is given as written.
    QStringView slicedAnyCase(qsizetype start, qsizetype length) const
    {
        if (m_rewrite && isAscii(m_segments[1].sliced(start, length)))
            return m_segments[1].sliced(start, length);
        return sliced(start, length);
    }

private:
    std::array<QStringView, 3> m_segments;
    std::array<qsizetype, 4> m_from;
    const UnitRewrite* m_rewrite = nullptr;

    static bool isAscii(QStringView s)
    {
        return std::all_of(s.begin(), s.end(), [](QChar c) { return c.unicode() < 0x80; });
    }
    mutable std::u16string m_rewritten;

    std::size_t segmentAt(qsizetype i) const { return i >= m_from[2] ? 2 : i >= m_from[1] ? 1 : 0; }
};

} // namespace veilbrook::nametagging
