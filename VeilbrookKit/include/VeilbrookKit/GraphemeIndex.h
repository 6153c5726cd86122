#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/Locus.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// Converts between UTF-16 offsets (how ranges are held) and counts of
// user-perceived characters (extended grapheme clusters; how every position
// that leaves a component is counted). Built once per text, O(log n) lookups.
//
// Only the UTF-16 offsets that lie inside a cluster are stored, four bytes
// each, so a text in which every code unit stands alone (plain ASCII, most
// Latin, Greek, Cyrillic and CJK text) costs nothing beyond the scan that
// finds this out. Throws Error for a text of more than 2^32 - 1 units.
class GraphemeIndex {
public:
    explicit GraphemeIndex(const QString& text);

    // The text indexed (shared, not copied).
    const QString& text() const { return m_text; }

    // Number of grapheme clusters in the text.
    qint64 count() const { return static_cast<qint64>(m_size - static_cast<qsizetype>(m_inner.size())); }

    // Clusters before a UTF-16 offset. An offset inside a cluster counts the
    // clusters before that cluster. Nothing when the offset is out of range or
    // splits a surrogate pair.
    std::optional<qint64> graphemeOffset(qsizetype utf16) const;

    // Grapheme start and length of a UTF-16 range, or nothing when it does not convert.
    std::optional<TextOffsets> offsets(const TextRange& range) const
    {
        if (m_noSurrogates)
            return unitOffsets(range);
        return offsetsCounted(range);
    }

    // The whole clusters a UTF-16 range touches: its start rounded down to
    // the start of its cluster, its end rounded up to the end of its cluster.
    // What the redactor replaces and what a report row counts. Nothing when
    // the range lies outside the text.
    std::optional<TextOffsets> coveringOffsets(const TextRange& range) const
    {
        if (m_noSurrogates)
            return unitOffsets(range);
        return coveringOffsetsCounted(range);
    }

    // UTF-16 offset of the start of cluster `grapheme` (count() gives the text's end).
    std::optional<qsizetype> utf16Offset(qint64 grapheme) const;

    // UTF-16 range of `length` clusters from cluster `start`.
    std::optional<TextRange> utf16Range(qint64 start, qint64 length) const;

    // UTF-16 offset of boundary `k`, 0 <= k <= count() (unchecked).
    qsizetype boundary(qint64 k) const { return m_inner.empty() ? qsizetype(k) : boundaryCounted(k); }

    // The cluster holding a UTF-16 offset in [0, length]: the number of
    // boundaries at or before it, less one (count() at the very end).
    qint64 clusterAt(qsizetype utf16) const { return m_inner.empty() ? qint64(utf16) : clusterAtCounted(utf16); }

    // The number of boundaries before a UTF-16 offset in [0, length]: the
    // first boundary at or after it.
    qint64 boundariesBefore(qsizetype utf16) const
    {
        return m_inner.empty() ? qint64(utf16) : boundariesBeforeCounted(utf16);
    }

    // Whether every code unit is a cluster of its own.
    bool isTrivial() const { return m_inner.empty(); }

    // UTF-16 offsets of every cluster boundary, 0 and the text's length
    // included. Made on each call: a text-sized list.
    std::vector<qsizetype> boundaries() const;

private:
    // A text whose every unit is a cluster: a range inside the text is its
    // own count of clusters, both ways of rounding alike.
    std::optional<TextOffsets> unitOffsets(const TextRange& range) const
    {
        if (range.start < 0 || range.end < range.start || range.end > m_size)
            return std::nullopt;
        return TextOffsets { range.start, range.end - range.start };
    }
    std::optional<TextOffsets> offsetsCounted(const TextRange& range) const;
    qsizetype boundaryCounted(qint64 k) const;
    qint64 clusterAtCounted(qsizetype utf16) const;
    qint64 boundariesBeforeCounted(qsizetype utf16) const;
    std::optional<TextOffsets> coveringOffsetsCounted(const TextRange& range) const;

    QString m_text;
    qsizetype m_size = 0;
    // Ascending UTF-16 offsets that are not cluster boundaries.
    std::vector<std::uint32_t> m_inner;
    // Whether the text was found to hold no surrogate at all, so that no
    // offset splits a pair; set only when every unit is a cluster of its own.
    bool m_noSurrogates = false;
};

} // namespace veilbrook
