/*
 * Moves snapshots between two stacks whose newest step is at the back; undo and redo are one trade
 * with the stacks swapped.
 */
#include "Workspace/EditHistory.h"

#include <utility>

namespace veilbrook {

void EditHistory::push(EditSnapshot before)
{
    m_undo.push_back(std::move(before));
    // With a limit of 3, a fourth push drops the front step and leaves three.
    if (m_undo.size() > m_limit)
        m_undo.erase(m_undo.begin());
    m_redo.clear();
}

std::optional<EditSnapshot> EditHistory::undo(EditSnapshot current)
{
    return trade(m_undo, m_redo, std::move(current));
}

std::optional<EditSnapshot> EditHistory::redo(EditSnapshot current)
{
    return trade(m_redo, m_undo, std::move(current));
}

std::optional<EditSnapshot> EditHistory::trade(
    std::vector<EditSnapshot>& from, std::vector<EditSnapshot>& to, EditSnapshot current)
{
    // Leaving here, before anything moves, keeps both stacks as they were.
    if (from.empty())
        return std::nullopt;
    EditSnapshot restored = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(current));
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
