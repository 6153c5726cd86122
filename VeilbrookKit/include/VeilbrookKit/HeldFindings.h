#pragma once

#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/GraphemeIndex.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace veilbrook {

// The text findings of a pass, held compactly: each row keeps its range and
// what a redaction and a report need, with the type through a table and the
// rare token label or value that is not the text of its range aside. A whole
// finding is made only when one is asked for, so a pass over a long text that
// finds hundreds of thousands of values holds a fraction of the memory its
// findings would take. The grapheme index of the text comes along, so those
// who count the rows in clusters need not build another.
class HeldFindings {
public:
    // Ranges are held in 32 bits: the longest text whose findings can be held.
    static constexpr qsizetype maxTextLength = std::numeric_limits<std::uint32_t>::max();

    struct Row {
        QUuid id;
        double confidence = 0;
        std::uint32_t start = 0; // UTF-16, end exclusive
        std::uint32_t end = 0;
        std::uint32_t aside = 0; // 1 + its place among the rows' asides, 0 for none
        std::uint16_t type = 0;
        std::uint8_t sourceValue = 0;
        std::uint8_t flags = enabledFlag;

        static constexpr std::uint8_t flaggedFlag = 1; // disposition flag
        static constexpr std::uint8_t enabledFlag = 2;

        TextRange range() const { return { start, end }; }
        DetectionSource source() const { return static_cast<DetectionSource>(sourceValue); }
        Disposition disposition() const { return flags & flaggedFlag ? Disposition::flag : Disposition::redact; }
        bool isEnabled() const { return flags & enabledFlag; }
    };
    // What few rows carry beyond a row: a value that is not the text of the
    // range, a token label.
    struct Aside {
        std::optional<QString> value;
        std::optional<QString> tokenLabel;
    };

    HeldFindings();
    // `index` is that of the text the ranges point into (shared, not copied).
    explicit HeldFindings(GraphemeIndex index);

    const QString& text() const { return m_index.text(); }
    const GraphemeIndex& index() const { return m_index; }
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const Row& operator[](std::size_t i) const { return m_rows[i]; }
    const std::vector<Row>& rows() const { return m_rows; }

    const EntityType& type(const Row& row) const { return m_types[row.type]; }
    // The types the rows point into.
    const std::vector<EntityType>& types() const { return m_types; }
    // The finding's value, without a copy when it is the text of its range.
    QStringView value(const Row& row) const
    {
        if (row.aside && m_asides[row.aside - 1].value)
            return *m_asides[row.aside - 1].value;
        return QStringView(text()).sliced(row.start, row.end - row.start);
    }
    // Row `i` as a whole finding.
    DetectedEntity entity(std::size_t i) const;
    // Every row as a whole finding, in order; the rows are let go as they are made.
    std::vector<DetectedEntity> takeEntities();

    // Building: the tables the rows point into, and the rows.
    std::vector<EntityType>& types() { return m_types; }
    std::vector<Aside>& asides() { return m_asides; }
    std::vector<Row>& mutableRows() { return m_rows; }

private:
    GraphemeIndex m_index;
    std::vector<Row> m_rows;
    std::vector<EntityType> m_types;
    std::vector<Aside> m_asides;
};

} // namespace veilbrook
