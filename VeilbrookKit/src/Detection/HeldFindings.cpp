/*
 * Rebuilds full entities from compact rows, whose types and labels are held in side tables and
 * whose values are read back through value().
 */
#include "VeilbrookKit/HeldFindings.h"

namespace veilbrook {

HeldFindings::HeldFindings()
    : m_index(QString())
{
}

HeldFindings::HeldFindings(GraphemeIndex index)
    : m_index(std::move(index))
{
}

DetectedEntity HeldFindings::entity(std::size_t i) const
{
    const Row& row = m_rows[i];
    std::optional<QString> label;
    // The aside number counts from one, with zero for none: 3 reads m_asides[2].
    if (row.aside)
        label = m_asides[row.aside - 1].tokenLabel;
    return DetectedEntity(row.id, m_types[row.type], value(row).toString(), row.confidence, row.source(),
        Locus::text(row.range()), std::move(label), row.disposition(), row.isEnabled());
}

std::vector<DetectedEntity> HeldFindings::takeEntities()
{
    std::vector<DetectedEntity> out;
    out.reserve(m_rows.size());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        out.push_back(entity(i));
        if (m_rows[i].aside)
            m_asides[m_rows[i].aside - 1] = Aside();
    }
    // Swapping with an empty vector gives back the memory, which clear() would keep.
    std::vector<Row>().swap(m_rows);
    std::vector<Aside>().swap(m_asides);
    return out;
}

} // namespace veilbrook
