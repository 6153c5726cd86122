#include "VeilbrookKit/HeldFindings.h"

namespace veilbrook {

DetectedEntity HeldFindings::entity(std::size_t i) const
{
    const Row& row = m_rows[i];
    std::optional<QString> label;
    if (row.tokenLabel)
        label = m_tokenLabels[row.tokenLabel - 1];
    QString value = row.valueInText ? m_text.mid(row.range.start, row.range.length()) : row.value;
    return DetectedEntity(row.id, m_types[row.type], std::move(value), row.confidence, row.source,
        Locus::text(row.range), std::move(label), row.disposition, row.isEnabled);
}

std::vector<DetectedEntity> HeldFindings::takeEntities()
{
    std::vector<DetectedEntity> out;
    out.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        out.push_back(entity(i));
        m_rows[i].value = QString();
    }
    std::vector<Row>().swap(m_rows);
    return out;
}

} // namespace veilbrook
