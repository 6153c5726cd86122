#pragma once

#include "Foundation/MainWindowState.h"
#include "VeilbrookAppKit/VideoExportFormat.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QAbstractButton;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

class QHBoxLayout;

namespace veilbrook {

class CLIHistoryStore;
class CLITabView;
class FolderBatchPresentation;
struct FolderBatchPlan;
class GlossaryView;
class HistoryStore;
class InputPane;
class LeftPane;
class OutputSharer;
class RedactedPane;
class TrustBadge;
class UserDefaults;
class VideoExportOverlay;
class WorkspaceModel;

// The main window's content: the navigation bar, the mode bar, the banners
// and the columns (left pane, input, output, inspector). It owns the window's
// view state, which the panes share, carries out what they request through
// it, and reaches the workspace only through the one model it is given.
class ContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumContentWidth = 1120;
    static constexpr int minimumContentHeight = 640;
    // How long the copy confirmation shows.
    static constexpr int copiedMilliseconds = 1200;

    // Asks for a destination: the suggested file name and the name filter;
    // nothing when the user cancels.
    using SaveLocationPrompt
        = std::function<std::optional<QString>(const QString& suggestedName, const QString& filter)>;

    // `history` is the store the workspace writes to; it is saved when the
    // window stops being the active one.
    ContentView(WorkspaceModel& workspace, HistoryStore& history, UserDefaults& defaults, QWidget* parent = nullptr);
    ~ContentView() override;

    WorkspaceModel& workspace() const { return m_workspace; }
    UserDefaults& defaults() const { return m_defaults; }

    MainWindowState& state() { return m_state; }
    const MainWindowState& state() const { return m_state; }

    // --- Actions ----------------------------------------------------------------
    // Copies the output through the workspace (which records the audit entry)
    // and shows "Copied" for 1.2 s, or the failure in the alert.
    void copyOutput();
    // Saves the output to a file the user picks: text as UTF-8, an image as
    // PNG, written atomically, with one audit entry; a loaded clip goes the
    // way of exportVideoOutput().
    void exportOutput();
    // The export command of a loaded clip: asks for a file and a format
    // (base name "redacted"), then writes the redacted clip; a failure shows
    // in the alert.
    void exportVideoOutput();
    // Hands a copy of the output to an application the user picks (the
    // desktop portal's chooser); records no audit entry. Offered only where
    // the portal exists.
    void shareOutput();
    OutputSharer& sharer() { return *m_sharer; }
    // Lets the user choose files; they go the way of a drop.
    void openFilePicker();
    // Reads the loaded picture's text, redacted, onto the clipboard; an
    // alert says when there is no picture or nothing could be copied.
    void copyImageText();
    // Opens the first of the videos as the workspace's clip; more than one
    // is answered with a note, a file that cannot be read with an alert.
    void openVideos(const QList<QUrl>& videos);
    // Lets the user choose one video and opens it.
    void openVideo();
    static QString videoUnreadableMessage();
    // Sweeps the first folder; the notes about what was left aside go to the
    // "Just so you know" alert. A folder with nothing to do shows its report
    // at once, one of up to 50 files runs at once, a larger one asks first.
    void openFolderBatch(const QList<QUrl>& folders, int looseIgnored);
    // Plans larger than this wait for the confirmation sheet.
    static constexpr int folderBatchConfirmAbove = 50;
    // Runs a confirmed plan with the History tab showing its progress, then
    // shows its report.
    void runFolderBatch(const FolderBatchPlan& plan);
    // Lets the user choose a folder and sweeps it (the "open folder" action
    // of menus and buttons).
    void chooseFolderToRedact();
    // The folder-batch sheets shown on this window.
    FolderBatchPresentation* folderBatchPresentation() const { return m_folderBatch; }
    // Asks for one video; empty when the user cancels.
    void setOpenVideoPrompt(std::function<QString()> prompt) { m_openVideoPrompt = std::move(prompt); }
    // Runs folders instead of the window's own batch (for embedding and tests).
    void setFolderBatchRunner(std::function<void(const QString&)> runner) { m_folderRunner = std::move(runner); }
    // Asks for a folder; empty when the user cancels.
    void setOpenFolderPrompt(std::function<QString()> prompt) { m_openFolderPrompt = std::move(prompt); }
    void applyDefaultColors();
    // Fills the command-line section with the tool's usage log and guide.
    void installCommandLineSection(CLIHistoryStore& store);
    // The usage log's period: the history's, a stored value below 1 read as 3.
    int retentionDays() const;

    void setSaveLocationPrompt(SaveLocationPrompt prompt) { m_savePrompt = std::move(prompt); }
    // Asks for a clip's destination and format; nothing when the user cancels.
    using VideoSaveLocationPrompt = std::function<std::optional<std::pair<QString, VideoExportFormat>>()>;
    void setVideoSaveLocationPrompt(VideoSaveLocationPrompt prompt) { m_videoSavePrompt = std::move(prompt); }
    void setOpenFilesPrompt(std::function<QStringList()> prompt) { m_openPrompt = std::move(prompt); }

    // --- Parts, for the window and for tests ------------------------------------
    LeftPane* leftPane() const { return m_leftColumn; }
    InputPane* inputPane() const { return m_inputPane; }
    RedactedPane* redactedPane() const { return m_redactedPane; }
    VideoExportOverlay* exportOverlay() const { return m_exportOverlay; }
    QTimer& copiedTimer() { return m_copiedTimer; }
    // The texts of the banners shown now, top to bottom.
    QStringList bannerTexts() const;
    QMessageBox* alert() const { return m_alert; }
    QSplitter* splitter() const { return m_splitter; }
    QWidget* modeBar() const { return m_modeBar; }
    QWidget* globalNav() const { return m_globalNav; }
    QAbstractButton* feedbackButton() const { return m_feedbackButton; }
    // The command-line section's content; null until installed.
    CLITabView* commandLineTab() const { return m_cliTab; }
    QAbstractButton* modeButton(int index) const;

    // The glossary window while it shows.
    GlossaryView* glossary() const;

    static QString warningRulesetMissing();
    static QString warningKeyedTokens();
    static QString warningHotkey();

signals:
    // A pane asks for a glossary term; the window posts it as a request.
    void glossaryRequested(const QString& term);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildGlobalNav();
    QWidget* buildModeBar();
    void refreshBars();
    void refreshBanners();
    void refreshColumns();
    void presentExportError();
    void presentNotice();
    void presentGlossary();
    void sceneActivated(bool active);
    // Follows the top-level window this view sits in: its activation,
    // minimising, hiding and closing are the window's scene phase.
    void watchWindow();
    // A coloured banner row with a symbol and a wrapped white caption.
    QWidget* bannerRow(
        const QColor& background, const QString& symbolName, int spacing, const QString& text, QHBoxLayout** rowOut);
    QWidget* warningBanner(const QString& text);
    QWidget* intelligenceBanner(const QString& text);

    WorkspaceModel& m_workspace;
    HistoryStore& m_history;
    UserDefaults& m_defaults;

    MainWindowState m_state;
    QTimer m_copiedTimer;
    SaveLocationPrompt m_savePrompt;
    VideoSaveLocationPrompt m_videoSavePrompt;
    std::unique_ptr<OutputSharer> m_sharer;
    std::function<QStringList()> m_openPrompt;
    std::function<QString()> m_openVideoPrompt;
    std::function<void(const QString&)> m_folderRunner;
    std::function<QString()> m_openFolderPrompt;
    FolderBatchPresentation* m_folderBatch = nullptr;

    QWidget* m_globalNav = nullptr;
    QWidget* m_modeBar = nullptr;
    QAbstractButton* m_sectionButtons[2] = {};
    QAbstractButton* m_modeButtons[2] = {};
    QAbstractButton* m_feedbackButton = nullptr;
    QWidget* m_cliSection = nullptr;
    CLITabView* m_cliTab = nullptr;
    TrustBadge* m_trustBadge = nullptr;
    QStackedWidget* m_sections = nullptr;
    QWidget* m_bannerBox = nullptr;
    QVBoxLayout* m_bannerLayout = nullptr;
    QStringList m_bannerTexts;
    QSplitter* m_splitter = nullptr;
    LeftPane* m_leftColumn = nullptr;
    QWidget* m_inspectorColumn = nullptr;
    InputPane* m_inputPane = nullptr;
    RedactedPane* m_redactedPane = nullptr;
    VideoExportOverlay* m_exportOverlay = nullptr;
    QPointer<QMessageBox> m_alert;
    QPointer<QMessageBox> m_noticeAlert;
    QPointer<GlossaryView> m_glossary;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace veilbrook
