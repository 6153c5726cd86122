#include "Workspace/EditHistory.h"

#include <utility>

namespace veilbrook {

void EditHistory::push(EditSnapshot before)
{
    m_undo.push_back(std::move(before));
    if (m_undo.size() > m_limit)
        m_undo.erase(m_undo.begin());
    m_redo.clear();
}

std::optional<EditSnapshot> EditHistory::undo(EditSnapshot current)
{
    if (m_undo.empty())
        return std::nullopt;
    EditSnapshot restored = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back(std::move(current));
    return restored;
}

std::optional<EditSnapshot> EditHistory::redo(EditSnapshot current)
{
    if (m_redo.empty())
        return std::nullopt;
    EditSnapshot restored = std::move(m_redo.back());
    m_redo.pop_back();
    m_undo.push_back(std::move(current));
    return restored;
}

bool EditHistory::reset()
{
    const bool had = !m_undo.empty() || !m_redo.empty();
    m_undo.clear();
    m_redo.clear();
    return had;
}

} // namespace veilbrook
