#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/Locus.h"

#include <QString>

#include <optional>
#include <vector>

namespace veilbrook {

// Converts between UTF-16 offsets (how ranges are held) and counts of
// user-perceived characters (extended grapheme clusters; how every position
// that leaves a component is counted). Built once per text, O(log n) lookups.
class GraphemeIndex {
public:
    explicit GraphemeIndex(const QString& text);

    // Number of grapheme clusters in the text.
    qint64 count() const { return static_cast<qint64>(m_boundaries.size()) - 1; }

    // Clusters before a UTF-16 offset. An offset inside a cluster counts the
    // clusters before that cluster. Nothing when the offset is out of range or
    // splits a surrogate pair.
    std::optional<qint64> graphemeOffset(qsizetype utf16) const;

    // Grapheme start and length of a UTF-16 range, or nothing when it does not convert.
    std::optional<TextOffsets> offsets(const TextRange& range) const;

    // UTF-16 offset of the start of cluster `grapheme` (count() gives the text's end).
    std::optional<qsizetype> utf16Offset(qint64 grapheme) const;

    // UTF-16 range of `length` clusters from cluster `start`.
    std::optional<TextRange> utf16Range(qint64 start, qint64 length) const;

    // UTF-16 offsets of every cluster boundary, 0 and the text's length included.
    const std::vector<qsizetype>& boundaries() const { return m_boundaries; }

private:
    QString m_text;
    std::vector<qsizetype> m_boundaries;
};

} // namespace veilbrook
