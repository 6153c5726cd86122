#include "VeilbrookKit/HeldFindings.h"

namespace veilbrook {

DetectedEntity HeldFindings::entity(std::size_t i) const
{
    const Row& row = m_rows[i];
    std::optional<QString> label;
    if (row.tokenLabel)
        label = m_tokenLabels[row.tokenLabel - 1];
    QString value = row.value ? m_values[row.value - 1] : m_text.mid(row.range.start, row.range.length());
    return DetectedEntity(row.id, m_types[row.type], std::move(value), row.confidence, row.source,
        Locus::text(row.range), std::move(label), row.disposition, row.isEnabled);
}

std::vector<DetectedEntity> HeldFindings::takeEntities()
{
    std::vector<DetectedEntity> out;
    out.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        out.push_back(entity(i));
        if (m_rows[i].value)
            m_values[m_rows[i].value - 1] = QString();
    }
    std::vector<Row>().swap(m_rows);
    std::vector<QString>().swap(m_values);
    return out;
}

} // namespace veilbrook
