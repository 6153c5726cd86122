#pragma once

#include <QWidget>

#include <map>

class QToolButton;

namespace veilbrook {

class EditorState;
class WorkspaceModel;
enum class EditorTool;

// The strip over the editable picture: one button per editor tool, then
// undo, redo and delete.
class EditingToolbar : public QWidget {
    Q_OBJECT
public:
    EditingToolbar(WorkspaceModel& workspace, EditorState& editor, QWidget* parent = nullptr);

    QToolButton* toolButton(EditorTool tool) const;
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* redoButton() const { return m_redo; }
    QToolButton* deleteButton() const { return m_delete; }

signals:
    // A tool button was pressed, also the one already current.
    void toolChosen(EditorTool tool);

private:
    void refresh();

    WorkspaceModel& m_workspace;
    EditorState& m_editor;
    std::map<EditorTool, QToolButton*> m_tools;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    QToolButton* m_delete = nullptr;
};

} // namespace veilbrook
