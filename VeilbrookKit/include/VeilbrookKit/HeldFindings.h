#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QString>
#include <QStringView>
#include <QUuid>

#include <cstdint>
#include <vector>

namespace veilbrook {

// The text findings of a pass, held compactly: each row keeps its range and
// what a redaction and a report need, with the type through a table and the
// rarely set token label and the rare value that is not the text of its range
// aside. A whole finding is made only when one is asked for, so a pass over a
// long text that finds hundreds of thousands of values holds a fraction of
// the memory its findings would take.
class HeldFindings {
public:
    struct Row {
        TextRange range;
        QUuid id;
        double confidence = 0;
        std::uint32_t value = 0; // 1 + its place among the values aside, 0 for the text of the range
        std::uint32_t tokenLabel = 0; // 1 + its place among the labels, 0 for none
        std::uint16_t type = 0;
        DetectionSource source = DetectionSource::regex;
        Disposition disposition = Disposition::redact;
        bool isEnabled = true;
    };

    HeldFindings() = default;
    // `text` is the text the ranges point into (shared, not copied).
    explicit HeldFindings(QString text)
        : m_text(std::move(text))
    {
    }

    const QString& text() const { return m_text; }
    std::size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    const Row& operator[](std::size_t i) const { return m_rows[i]; }
    const std::vector<Row>& rows() const { return m_rows; }

    const EntityType& type(const Row& row) const { return m_types[row.type]; }
    // The finding's value, without a copy when it is the text of its range.
    QStringView value(const Row& row) const
    {
        return row.value ? QStringView(m_values[row.value - 1])
                         : QStringView(m_text).sliced(row.range.start, row.range.length());
    }
    // Row `i` as a whole finding.
    DetectedEntity entity(std::size_t i) const;
    // Every row as a whole finding, in order; the rows are let go as they are made.
    std::vector<DetectedEntity> takeEntities();

    // Building: the tables the rows point into, and the rows.
    std::vector<EntityType>& types() { return m_types; }
    std::vector<QString>& tokenLabels() { return m_tokenLabels; }
    std::vector<QString>& values() { return m_values; }
    std::vector<Row>& mutableRows() { return m_rows; }

private:
    QString m_text;
    std::vector<Row> m_rows;
    std::vector<EntityType> m_types;
    std::vector<QString> m_tokenLabels;
    std::vector<QString> m_values;
};

} // namespace veilbrook
