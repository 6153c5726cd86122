#pragma once

#include "Sidebar/SessionSaver.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace veilbrook {

class AuditEntry;
class AuditStore;
class EmptyStateView;
class MainWindowState;
class WorkspaceModel;

// The Audit tab of the main window's left column: every audited event,
// newest first, whether the hash chain verifies, why the trail may be
// incomplete, and the download and clearing of the log.
class AuditPane : public QWidget {
    Q_OBJECT
public:
    // The address of the team audit log's contact link.
    static constexpr const char* contactAddress = "veilbrook@quorvat.com";

    AuditPane(WorkspaceModel& workspace, MainWindowState& state, QWidget* parent = nullptr);
    ~AuditPane() override;

    // Where the downloaded log goes; a file dialog unless replaced (tests).
    void setSavePrompt(SessionSaver::SavePrompt prompt) { m_savePrompt = std::move(prompt); }

    // Saves the whole log as JSON to a file the user picks; failures go to
    // the window's alert. Records no audit entry.
    void downloadAudit();
    // The file name the save dialog suggests.
    QString auditFileName() const;

    // The first line of a row: action, subject; the rest follow in rowLines.
    static QStringList rowLines(const AuditEntry& entry);

    // --- Parts, for tests ---------------------------------------------------
    QString bannerText() const;
    QString bannerHelp() const;
    QToolButton* infoButton() const { return m_info; }
    QToolButton* downloadButton() const { return m_download; }
    QToolButton* clearButton() const { return m_clear; }
    EmptyStateView* emptyState() const { return m_empty; }
    // Shown instead of the empty state while the keyring keeps the log shut.
    EmptyStateView* lockedState() const { return m_locked; }
    QListWidget* list() const { return m_list; }
    QLabel* footerText() const { return m_footerText; }
    QLabel* footerCount() const { return m_footerCount; }
    QWidget* footer() const { return m_footer; }
    QFrame* teamInfo() const { return m_teamInfo; }
    void showTeamInfo();

private:
    void refresh();
    void refreshBanner();
    AuditStore& audit() const;

    WorkspaceModel& m_workspace;
    MainWindowState& m_state;
    SessionSaver::SavePrompt m_savePrompt;

    QWidget* m_bannerBox = nullptr;
    QLabel* m_banner = nullptr;
    QToolButton* m_info = nullptr;
    QToolButton* m_download = nullptr;
    QToolButton* m_clear = nullptr;
    QStackedWidget* m_body = nullptr;
    EmptyStateView* m_empty = nullptr;
    EmptyStateView* m_locked = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_footerSymbol = nullptr;
    QLabel* m_footerText = nullptr;
    QLabel* m_footerCount = nullptr;
    QPointer<QFrame> m_teamInfo;
};

} // namespace veilbrook
