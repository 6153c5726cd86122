#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookKit/DetectedEntity.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace veilbrook {

// One undo step: copies of the three lists the user edits.
struct EditSnapshot {
    std::vector<DetectedEntity> entities;
    std::vector<DetectedEntity> regions;
    std::vector<Annotation> annotations;
};

// The workspace's undo and redo. A step is the state before an edit; at most
// `limit` steps are kept, the oldest dropped first, and a new step drops every
// step that could be redone. Undo and redo trade the state they leave for the
// one they go back to, so the other direction can return to it.
class EditHistory {
public:
    explicit EditHistory(std::size_t limit)
        : m_limit(limit)
    {
    }

    // Records the state before an edit.
    void push(EditSnapshot before);
    // The state of the last step, keeping `current` to redo; nothing when
    // there is no step (and `current` is not kept).
    std::optional<EditSnapshot> undo(EditSnapshot current);
    // The state of the last undone step, keeping `current` to undo; nothing
    // when there is none.
    std::optional<EditSnapshot> redo(EditSnapshot current);
    // Forgets every step; whether there was any.
    bool reset();

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    std::size_t undoDepth() const { return m_undo.size(); }
    std::size_t redoDepth() const { return m_redo.size(); }

private:
    // The last step of `from`, keeping `current` in `to`.
    static std::optional<EditSnapshot> trade(
        std::vector<EditSnapshot>& from, std::vector<EditSnapshot>& to, EditSnapshot current);

    std::size_t m_limit;
    std::vector<EditSnapshot> m_undo;
    std::vector<EditSnapshot> m_redo;
};

} // namespace veilbrook
