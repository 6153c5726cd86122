#pragma once

#include "VeilbrookKit/CLIUsageLog.h"

#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace veilbrook {

class CLIGuideBody;
class CLIHistoryStore;
class EmptyStateView;

// The main window's command-line section: the tool's logged runs on the left
// with the logging switch, refresh and clear; the guide to the tool in the
// middle; the counts of the chosen run on the right. It reads and writes the
// log only through the store, and clears it through the usage log itself.
// Nothing of a run's input or output ever reaches it.
class CLITabView : public QWidget {
    Q_OBJECT
public:
    // Removes the log in the folder; throws when it cannot.
    using ClearLog = std::function<void(const QString& folder)>;

    CLITabView(CLIHistoryStore& store, int retentionDays, QWidget* parent = nullptr);
    // With a guide and a clear operation of the caller's (tests).
    CLITabView(
        CLIHistoryStore& store, int retentionDays, CLIGuideBody* guide, ClearLog clear, QWidget* parent = nullptr);

    int retentionDays() const { return m_retentionDays; }
    // A new period while the section shows refreshes the list with it.
    void setRetentionDays(int days);

    const std::optional<QUuid>& selection() const { return m_selection; }
    void setSelection(const std::optional<QUuid>& id);
    // The chosen run while it is still in the list.
    std::optional<CLIUsageRecord> selectedRecord() const;

    // Deletes the log; the list then shows what is really left.
    void clearLogs();

    // --- Presentation, shared by the rows and the details --------------------------
    static QString commandLabel(CLICommandKind command);
    static QString commandSymbol(CLICommandKind command);
    static QString modeWord(OutputMode mode);
    // "<total> redacted", then " · <mode word>" except for medical de-id.
    static QString summary(const CLIUsageRecord& record);
    // "Redacted <n> identifier", with an "s" unless n is 1.
    static QString totalLine(qint64 total);
    // The counts, highest first; equal counts by identifier.
    static std::vector<std::pair<QString, qint64>> sortedCounts(const QMap<QString, qint64>& counts);
    // The token prefix of the identifier's type; unknown identifiers upper-cased.
    static QString typeLabel(const QString& identifier);
    static QString footerTooltip(int retentionDays);

    // --- Parts, for tests ------------------------------------------------------------
    QCheckBox* loggingSwitch() const { return m_switch; }
    QToolButton* clearButton() const { return m_clear; }
    QToolButton* refreshButton() const { return m_refresh; }
    QListWidget* list() const { return m_list; }
    QWidget* footer() const { return m_footer; }
    QLabel* footerCount() const { return m_footerCount; }
    // The history pane's empty state while it shows; null otherwise.
    EmptyStateView* historyEmptyState() const;
    // The details pane's empty state while it shows; null otherwise.
    EmptyStateView* detailsEmptyState() const;
    // The texts of the details shown now, top to bottom; empty without a run.
    QStringList detailTexts() const;
    CLIGuideBody* guide() const { return m_guide; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHistoryPane();
    QWidget* buildDetailsPane();
    void refreshHistory();
    void refreshDetails();
    void refreshSwitch();

    CLIHistoryStore& m_store;
    int m_retentionDays;
    ClearLog m_clearLog;
    std::optional<QUuid> m_selection;
    bool m_updatingList = false;

    CLIGuideBody* m_guide = nullptr;
    QCheckBox* m_switch = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_clear = nullptr;
    QStackedWidget* m_historyStack = nullptr;
    EmptyStateView* m_emptyStates[3] = {};
    QWidget* m_listBox = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_footer = nullptr;
    QLabel* m_footerCount = nullptr;
    QStackedWidget* m_detailsStack = nullptr;
    EmptyStateView* m_noRun = nullptr;
    QScrollArea* m_detailsScroll = nullptr;
};

} // namespace veilbrook
