/*
 * Builds a row with a checkable button for each editor tool, then undo, redo and delete, and keeps
 * it in step with the workspace and the editor state. A click on a tool writes it to the
 * EditorState, refreshes the row and then emits toolChosen. Undo, redo and delete act on the
 * workspace or its marks directly. Signals of the workspace and the editor lead back to refresh(),
 * which reads the state anew, so the toolbar keeps no copy of it.
 */
#include "Canvas/EditingToolbar.h"

#include "Canvas/EditorState.h"
#include "Canvas/EditorTool.h"
#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "Workspace/WorkspaceMarks.h"
#include "Workspace/WorkspaceModel.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace veilbrook {

EditingToolbar::EditingToolbar(WorkspaceModel& workspace, EditorState& editor, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("editingToolbar"));
    setAutoFillBackground(true);
    DesignPalette::setBackground(this, DesignPalette::barMaterial());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(6);
    for (EditorTool tool : allEditorTools) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("tool_") + rawValue(tool));
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setFixedSize(26, 22);
        button->setIcon(SystemSymbol::icon(toolIcon(tool)));
        button->setToolTip(toolHelp(tool));
        button->setAccessibleName(toolLabel(tool));
        button->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 5px; background: transparent; }"
                           "QToolButton:checked { background: rgba(10, 132, 255, 46); }"));
        // A click toggles a checkable button by itself, so clicking the current tool's button
        // would leave it unchecked. setTool emits nothing for an unchanged tool, so refresh() is
        // called here to check it again before toolChosen goes out.
        connect(button, &QToolButton::clicked, this, [this, tool] {
            m_editor.setTool(tool);
            refresh();
            emit toolChosen(tool);
        });
        row->addWidget(button);
        m_tools.emplace(tool, button);
    }
    row->addStretch(1);
    m_undo = iconButton(
        QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo (Ctrl+Z)"), QStringLiteral("Undo"), this);
    m_redo = iconButton(
        QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo (Shift+Ctrl+Z)"), QStringLiteral("Redo"), this);
    m_delete = iconButton(QStringLiteral("trash"),
        QStringLiteral("Delete selected \u2014 shift-click for multiple (\u232B)"), QStringLiteral("Delete"), this);
    for (QToolButton* button : { m_undo, m_redo, m_delete })
        row->addWidget(button);
    connect(m_undo, &QToolButton::clicked, &m_workspace, &WorkspaceModel::undo);
    connect(m_redo, &QToolButton::clicked, &m_workspace, &WorkspaceModel::redo);
    connect(m_delete, &QToolButton::clicked, this, [this] { m_workspace.marks().deleteSelection(); });

    connect(&m_workspace, &WorkspaceModel::undoStacksChanged, this, &EditingToolbar::refresh);
    connect(&m_workspace, &WorkspaceModel::selectedIDsChanged, this, &EditingToolbar::refresh);
    connect(&m_editor, &EditorState::toolChanged, this, &EditingToolbar::refresh);
    // The signals report only later changes, so the first state is read here.
    refresh();
}

QToolButton* EditingToolbar::toolButton(EditorTool tool) const
{
    // Throws std::out_of_range for a tool that got no button in the constructor.
    return m_tools.at(tool);
}

void EditingToolbar::refresh()
{
    // setChecked does not emit clicked, so this loop cannot set a tool.
    for (const auto& [tool, button] : m_tools)
        button->setChecked(tool == m_editor.tool());
    m_undo->setEnabled(m_workspace.canUndo());
    m_redo->setEnabled(m_workspace.canRedo());
    m_delete->setEnabled(!m_workspace.selectedIDs().isEmpty());
}

} // namespace veilbrook
