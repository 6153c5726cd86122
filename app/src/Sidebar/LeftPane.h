#pragma once

#include <QWidget>

class QAbstractButton;
class QStackedWidget;

namespace veilbrook {

class AuditPane;
class HistoryPane;
class MainWindowState;
class UserDefaults;
class WorkspaceModel;

// The main window's left column: a History and an Audit tab under a
// two-segment picker bound to the window's `leftTab`.
class LeftPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumPaneWidth = 260;
    static constexpr int idealPaneWidth = 340;
    static constexpr int maximumPaneWidth = 420;

    LeftPane(WorkspaceModel& workspace, MainWindowState& state, UserDefaults& defaults, QWidget* parent = nullptr);

    HistoryPane* historyPane() const { return m_history; }
    AuditPane* auditPane() const { return m_audit; }
    QAbstractButton* tabButton(int index) const { return m_tabs[index]; }

private:
    void refreshTab();

    MainWindowState& m_state;
    QAbstractButton* m_tabs[2] = {};
    QStackedWidget* m_stack = nullptr;
    HistoryPane* m_history = nullptr;
    AuditPane* m_audit = nullptr;
};

} // namespace veilbrook
