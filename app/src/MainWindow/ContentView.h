#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QMessageBox;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;

class QHBoxLayout;

namespace veilbrook {

class HistoryStore;
class InputPane;
class OutputSharer;
class RedactedPane;
class TrustBadge;
class UserDefaults;
class WorkspaceModel;

// The main window's content: the navigation bar, the mode bar, the banners
// and the columns (left pane, input, output, inspector). It holds the
// window's view state, which the panes read and write, and reaches the
// workspace only through the one model it is given.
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

    // --- View state -----------------------------------------------------------
    bool showInspector() const { return m_showInspector; }
    void setShowInspector(bool value);
    bool showHistory() const { return m_showHistory; }
    void setShowHistory(bool value);
    bool showCLI() const { return m_showCLI; }
    void setShowCLI(bool value);
    bool startedTyping() const { return m_startedTyping; }
    void setStartedTyping(bool value);
    bool copied() const { return m_copied; }
    const std::optional<QString>& exportError() const { return m_exportError; }
    void setExportError(const std::optional<QString>& error);
    const QColor& annotationColor() const { return m_annotationColor; }
    double inputZoom() const { return m_inputZoom; }
    double redactedZoom() const { return m_redactedZoom; }
    const QString& glossaryTerm() const { return m_glossaryTerm; }
    bool showGlossary() const { return m_showGlossary; }
    void openGlossary(const QString& term);

    // --- Actions ----------------------------------------------------------------
    // Copies the output through the workspace (which records the audit entry)
    // and shows "Copied" for 1.2 s, or the failure in the alert.
    void copyOutput();
    // Saves the output to a file the user picks: text as UTF-8, an image as
    // PNG, written atomically, with one audit entry.
    void exportOutput();
    // Hands a copy of the output to an application the user picks (the
    // desktop portal's chooser); records no audit entry. Offered only where
    // the portal exists.
    void shareOutput();
    bool sharingAvailable() const { return m_sharingAvailable; }
    OutputSharer& sharer() { return *m_sharer; }
    // Whether the output may leave the window now: there is output and the
    // current input's detection is neither pending nor running.
    bool egressAllowed() const;
    // Leaves the text entry: drops the focus when there is text, else returns
    // to the empty state.
    void exitTextEntry();
    // Lets the user choose files; they go the way of a drop.
    void openFilePicker();
    void applyDefaultColors();

    void setSaveLocationPrompt(SaveLocationPrompt prompt) { m_savePrompt = std::move(prompt); }
    void setOpenFilesPrompt(std::function<QStringList()> prompt) { m_openPrompt = std::move(prompt); }

    // --- Parts, for the window and for tests ------------------------------------
    InputPane* inputPane() const { return m_inputPane; }
    RedactedPane* redactedPane() const { return m_redactedPane; }
    QTimer& copiedTimer() { return m_copiedTimer; }
    // The texts of the banners shown now, top to bottom.
    QStringList bannerTexts() const;
    QMessageBox* alert() const { return m_alert; }
    QSplitter* splitter() const { return m_splitter; }
    QWidget* modeBar() const { return m_modeBar; }
    QWidget* globalNav() const { return m_globalNav; }
    QAbstractButton* modeButton(int index) const;

    static QString warningRulesetMissing();
    static QString warningKeyedTokens();
    static QString warningHotkey();

signals:
    void stateChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildGlobalNav();
    QWidget* buildModeBar();
    void refreshBars();
    void refreshBanners();
    void refreshColumns();
    void presentExportError();
    void sceneActivated(bool active);
    // A coloured banner row with a symbol and a wrapped white caption.
    QWidget* bannerRow(
        const QColor& background, const QString& symbolName, int spacing, const QString& text, QHBoxLayout** rowOut);
    QWidget* warningBanner(const QString& text);
    QWidget* intelligenceBanner(const QString& text);

    WorkspaceModel& m_workspace;
    HistoryStore& m_history;
    UserDefaults& m_defaults;

    bool m_showInspector = true;
    bool m_showHistory = false;
    bool m_showCLI = false;
    bool m_startedTyping = false;
    bool m_copied = false;
    bool m_showGlossary = false;
    QString m_glossaryTerm = QStringLiteral("pii");
    std::optional<QString> m_exportError;
    QColor m_annotationColor = QColor::fromRgbF(0.776f, 0.482f, 0.165f, 1.0f);
    double m_inputZoom = 1;
    double m_redactedZoom = 1;
    QTimer m_copiedTimer;
    SaveLocationPrompt m_savePrompt;
    std::unique_ptr<OutputSharer> m_sharer;
    bool m_sharingAvailable = false;
    std::function<QStringList()> m_openPrompt;

    QWidget* m_globalNav = nullptr;
    QWidget* m_modeBar = nullptr;
    QAbstractButton* m_sectionButtons[2] = {};
    QAbstractButton* m_modeButtons[2] = {};
    TrustBadge* m_trustBadge = nullptr;
    QStackedWidget* m_sections = nullptr;
    QWidget* m_bannerBox = nullptr;
    QVBoxLayout* m_bannerLayout = nullptr;
    QStringList m_bannerTexts;
    QSplitter* m_splitter = nullptr;
    QWidget* m_leftColumn = nullptr;
    QWidget* m_inspectorColumn = nullptr;
    InputPane* m_inputPane = nullptr;
    RedactedPane* m_redactedPane = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace veilbrook
