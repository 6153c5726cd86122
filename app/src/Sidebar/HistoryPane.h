#pragma once

#include "Sidebar/SessionSaver.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace veilbrook {

class EmptyStateView;
class HistoryStore;
class MainWindowState;
class UserDefaults;
class WorkspaceModel;
struct HistorySession;

// The History tab of the main window's left column: the saved sessions,
// newest first, with their failure banner, the retention menu, the erase-all
// button, the progress of a bulk redaction, and the actions on sessions
// (restore, rename, save, delete).
class HistoryPane : public QWidget {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    HistoryPane(WorkspaceModel& workspace, MainWindowState& state, UserDefaults& defaults, QWidget* parent = nullptr);
    ~HistoryPane() override;

    // Where saved sessions go; file dialogs unless replaced (tests).
    void setSavePrompt(SessionSaver::SavePrompt prompt) { m_savePrompt = std::move(prompt); }
    void setFolderPrompt(SessionSaver::FolderPrompt prompt) { m_folderPrompt = std::move(prompt); }
    void setClock(Clock clock) { m_clock = std::move(clock); }

    // The retention period in days as stored; below 1 counts as 3.
    int retentionDays() const;
    void setRetentionDays(int days);
    // Removes sessions older than the retention period.
    void applyRetention();

    // The actions of the session list.
    void restoreSession(const QUuid& id);
    void startRename(const QUuid& id);
    void saveSessions(const std::vector<HistorySession>& targets);
    void deleteSessions(const std::vector<QUuid>& targets);
    // The sessions a context menu on `clicked` acts on: the whole selection,
    // in the list's order, when it holds `clicked` and more; else `clicked`.
    std::vector<QUuid> menuTargets(const QUuid& clicked) const;
    // The context menu of a row (the caller owns it).
    QMenu* contextMenu(const QUuid& clicked, QWidget* parent);

    // The part of a document's page a row's thumbnail shows: its written
    // part without the margins, from the top, in the proportions of `cell`.
    static QImage writtenTop(const QImage& page, QSize cell);
    // Shown in a row: the time of day for today's sessions, else date and time.
    static QString rowTime(const QDateTime& date, const QDateTime& now);
    // A row's title: the name, else "Image" or "Text".
    static QString rowTitle(const HistorySession& session);

    // --- Parts, for the window and for tests -------------------------------
    QString bannerText() const;
    QString bannerHelp() const;
    QListWidget* list() const { return m_list; }
    QLabel* progressLabel() const { return m_progressLabel; }
    QWidget* progressRow() const { return m_progressRow; }
    QToolButton* cancelButton() const { return m_cancel; }
    QToolButton* trashButton() const { return m_trash; }
    QToolButton* retentionButton() const { return m_retention; }
    EmptyStateView* emptyState() const { return m_empty; }
    QDialog* renameDialog() const { return m_renameDialog; }
    QLineEdit* renameField() const { return m_renameField; }
    QMessageBox* eraseConfirmation() const { return m_eraseConfirmation; }
    // The Return key's action: opens the rename of the one selected session
    // unless the input has the focus or a rename is open.
    bool returnStartsRename() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuildList();
    QWidget* makeRow(const HistorySession& session, const QDateTime& now);
    QPixmap thumbnailFor(const HistorySession& session);
    void refreshBanner();
    void refreshHeader();
    void refreshProgress();
    void listSelectionChanged();
    void stateSelectionChanged();
    void confirmErase();
    void finishRename(bool save);
    QDateTime now() const;
    HistoryStore& history() const;
    const HistorySession* session(const QUuid& id) const;

    WorkspaceModel& m_workspace;
    MainWindowState& m_state;
    UserDefaults& m_defaults;
    SessionSaver::SavePrompt m_savePrompt;
    SessionSaver::FolderPrompt m_folderPrompt;
    Clock m_clock;

    QLabel* m_banner = nullptr;
    QWidget* m_bannerBox = nullptr;
    QToolButton* m_retention = nullptr;
    QToolButton* m_trash = nullptr;
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressLabel = nullptr;
    QToolButton* m_cancel = nullptr;
    QStackedWidget* m_body = nullptr;
    EmptyStateView* m_empty = nullptr;
    QListWidget* m_list = nullptr;
    QPointer<QDialog> m_renameDialog;
    QLineEdit* m_renameField = nullptr;
    std::optional<QUuid> m_renameTarget;
    QPointer<QMessageBox> m_eraseConfirmation;
    // Scaled thumbnails by session, with the image they were made from.
    QHash<QUuid, std::pair<qint64, QPixmap>> m_thumbnails;
    bool m_syncingSelection = false;
    bool m_restoring = false;
};

} // namespace veilbrook
