/*
 * Builds the window's content and carries out the actions that its bars and panes request. Panes
 * and buttons write to MainWindowState or the workspace; their change signals come back to the
 * refresh methods, which derive bars, banners and columns from the current values. Copying, saving
 * and sharing first ask the workspace whether output may leave, and failures end up in the state's
 * export error, which opens one alert. Long work reports through callbacks that hold a QPointer to
 * the view, since the view may be gone by then. Losing the foreground writes pending history.
 */
#include "MainWindow/ContentView.h"

#include "CommandLine/CLITabView.h"
#include "DesignSystem/Color.h"
#include "DesignSystem/Controls.h"
#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"
#include "DesignSystem/TrustBadge.h"
#include "Documents/DocumentRedact.h"
#include "FolderBatch/FolderBatchSheets.h"
#include "Foundation/FileEgress.h"
#include "Glossary/GlossaryView.h"
#include "Help/Feedback.h"
#include "Inspector/DetailsPane.h"
#include "Intake/InputPane.h"
#include "Intake/PasteHost.h"
#include "Output/RedactedPane.h"
#include "Output/VideoExportSavePanel.h"
#include "Sharing/OutputSharer.h"
#include "Sidebar/LeftPane.h"
#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/FoundationModelDetector.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Video/VideoExportOverlay.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceFolderBatch.h"
#include "Workspace/WorkspaceModel.h"

#include <QButtonGroup>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace veilbrook {

namespace {

// A two-segment picker made of checkable buttons in an exclusive group.
QHBoxLayout* segmentedPicker(const QStringList& labels, QAbstractButton** buttons, QWidget* parent)
{
    // The caller's array needs room for one pointer per label, and a button's index there matches
    // its label's. The returned layout has no owner yet: the caller sets it on a box, and that box
    // then becomes the buttons' parent widget.
    auto* row = new QHBoxLayout();
    row->setSpacing(0);
    auto* group = new QButtonGroup(parent);
    group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        // The focus rule in the style trades padding for border, so a segment keeps its size when
        // focused: 1 + 10 px across becomes 2 + 9, and 1 + 3 px down becomes 2 + 2.
        auto* button = new QToolButton(parent);
        button->setText(labels[i]);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The chosen segment is filled with the accent colour in light and
        // dark palettes alike; the style's own "checked" look is a darker
        // shade, which in a dark palette reads as the unchosen one.
        button->setStyleSheet(QStringLiteral(
            "QToolButton { padding: 3px 10px; border: 1px solid palette(mid); background: palette(button);"
            " color: palette(button-text); }"
            "QToolButton:checked { background: palette(highlight); color: palette(highlighted-text);"
            " border-color: palette(highlight); }"
            // The keyboard focus shows as a dark outline, on a chosen segment too.
            "QToolButton:focus { border: 2px solid palette(text); padding: 2px 9px; }"));
        group->addButton(button, i);
        row->addWidget(button);
        buttons[i] = button;
    }
    return row;
}

} // namespace

ContentView::ContentView(WorkspaceModel& workspace, HistoryStore& history, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_workspace(workspace)
    , m_history(history)
    , m_defaults(defaults)
{
    // The order below matters at two points: the widgets exist before the signals that refresh
    // them are connected, and the refresh methods run once at the very end, when everything they
    // touch has been created.
    setMinimumSize(minimumContentWidth, minimumContentHeight);
    m_sharer = std::make_unique<OutputSharer>();
    m_state.setSharingAvailable(OutputSharer::isAvailable());
    // Starting a running single-shot timer restarts it, so a second copy keeps the "copied" mark
    // up for the full interval again.
    m_copiedTimer.setSingleShot(true);
    m_copiedTimer.setInterval(copiedMilliseconds);
    connect(&m_copiedTimer, &QTimer::timeout, this, [this] { m_state.setCopied(false); });
    connect(&m_state, &MainWindowState::copyRequested, this, &ContentView::copyOutput);
    connect(&m_state, &MainWindowState::exportRequested, this, &ContentView::exportOutput);
    connect(&m_state, &MainWindowState::shareRequested, this, &ContentView::shareOutput);
    connect(&m_state, &MainWindowState::openFilesRequested, this, &ContentView::openFilePicker);
    connect(&m_state, &MainWindowState::openVideosRequested, this, &ContentView::openVideos);
    connect(&m_state, &MainWindowState::openFolderBatchRequested, this, &ContentView::openFolderBatch);
    m_folderBatch = new FolderBatchPresentation(this);
    connect(m_folderBatch, &FolderBatchPresentation::startRequested, this, &ContentView::runFolderBatch);
    connect(&m_state, &MainWindowState::glossaryChanged, this, &ContentView::presentGlossary);
    connect(&m_state, &MainWindowState::noticeChanged, this, [this] {
        if (m_state.notice())
            presentNotice();
    });
    // Import and image text failures are routed into the same export error as failed saves, so
    // there is one place where the user sees them.
    connect(&m_workspace, &WorkspaceModel::documentImportFailed, this,
        [this](const QString& message) { m_state.setExportError(message); });
    connect(&m_workspace, &WorkspaceModel::imageTextCopyFinished, this, [this] {
        if (const auto failure = m_workspace.copyFailure())
            m_state.setExportError(*failure);
    });
    // The alert follows the state in both directions: an error opens or updates it, and clearing
    // the error from elsewhere closes an alert that is still up.
    connect(&m_state, &MainWindowState::exportErrorChanged, this, [this] {
        if (m_state.exportError())
            presentExportError();
        else if (m_alert)
            m_alert->close();
    });

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_globalNav = buildGlobalNav();
    stack->addWidget(m_globalNav);

    // The page order is fixed: index 0 is the workspace body, index 1 the command-line section.
    // refreshBars() selects pages by these numbers.
    m_sections = new QStackedWidget(this);
    stack->addWidget(m_sections, 1);

    auto* body = new QWidget(m_sections);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    m_modeBar = buildModeBar();
    bodyLayout->addWidget(m_modeBar);
    m_bannerBox = new QWidget(body);
    m_bannerLayout = new QVBoxLayout(m_bannerBox);
    m_bannerLayout->setContentsMargins(0, 0, 0, 0);
    m_bannerLayout->setSpacing(0);
    bodyLayout->addWidget(m_bannerBox);

    m_splitter = new QSplitter(Qt::Horizontal, body);
    // Without this a drag on a handle could shrink a column to nothing while the state still
    // counts it as shown.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(1);
    m_leftColumn = new LeftPane(m_workspace, m_state, m_defaults, m_splitter);
    m_inputPane = new InputPane(m_workspace, m_state, m_splitter);
    m_inputPane->setMinimumWidth(340);
    m_redactedPane = new RedactedPane(m_workspace, m_state, m_splitter);
    m_redactedPane->setMinimumWidth(340);
    // A loaded clip's Save (the button, its menu item, the key) exports the clip.
    connect(m_redactedPane, &RedactedPane::videoSaveRequested, this, &ContentView::exportVideoOutput);
    // The locations are recorded before sorting and decoding, so a file that later fails to open
    // is protected from being overwritten too. The list is bounded: once it exceeds
    // openedOriginalsKept, the oldest entries go from the front. isOpenedOriginal() compares save
    // destinations with it.
    connect(m_inputPane->pasteHost(), &PasteHost::filesOpened, this, [this](const QList<QUrl>& urls) {
        for (const QUrl& url : urls)
            if (url.isLocalFile())
                m_openedOriginals << QFileInfo(url.toLocalFile()).absoluteFilePath();
        if (m_openedOriginals.size() > openedOriginalsKept)
            m_openedOriginals.remove(0, m_openedOriginals.size() - openedOriginalsKept);
    });
    auto* details = new DetailsPane(m_workspace, m_defaults, m_splitter);
    connect(details, &DetailsPane::glossaryRequested, this, &ContentView::glossaryRequested);
    m_inspectorColumn = details;
    m_splitter->addWidget(m_leftColumn);
    m_splitter->addWidget(m_inputPane);
    m_splitter->addWidget(m_redactedPane);
    m_splitter->addWidget(m_inspectorColumn);
    // Extra width goes to the input and output panes at indices 1 and 2; the side columns have no
    // stretch of their own.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 1);
    // The splitter spreads missing or spare space by these values, so they act as proportions
    // rather than exact widths.
    m_splitter->setSizes({ 340, 420, 420, 440 });
    bodyLayout->addWidget(m_splitter, 1);
    m_sections->addWidget(body);

    // The command-line section comes with the command-line usage log.
    m_cliSection = new QWidget(m_sections);
    m_cliSection->setObjectName(QStringLiteral("cliSection"));
    auto* cliLayout = new QVBoxLayout(m_cliSection);
    cliLayout->setContentsMargins(0, 0, 0, 0);
    m_sections->addWidget(m_cliSection);

    auto* inspectorShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I), this);
    connect(
        inspectorShortcut, &QShortcut::activated, this, [this] { m_state.setShowInspector(!m_state.showInspector()); });

    // The mode drives both the bars and the banners, because the warning about keyed tokens
    // applies to one mode only. A new image also resets the zoom, which belonged to the picture
    // before it.
    connect(&m_workspace, &WorkspaceModel::modeChanged, this, &ContentView::refreshBars);
    connect(&m_workspace, &WorkspaceModel::activeTierChanged, this, &ContentView::refreshBars);
    connect(&m_workspace, &WorkspaceModel::isFinalizedChanged, this, &ContentView::refreshBars);
    connect(&m_workspace, &WorkspaceModel::modeChanged, this, &ContentView::refreshBanners);
    connect(&m_workspace, &WorkspaceModel::rulesetLoadedChanged, this, &ContentView::refreshBanners);
    connect(&m_workspace, &WorkspaceModel::keyedTokensDegradedChanged, this, &ContentView::refreshBanners);
    connect(&m_workspace, &WorkspaceModel::intelligenceNoticeChanged, this, &ContentView::refreshBanners);
    connect(&m_workspace, &WorkspaceModel::imageEpochChanged, &m_state, &MainWindowState::resetZoom);
    // Settings changed elsewhere take effect at once. The command-line tab may not be installed
    // yet; it reads the retention period itself when it is created.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingDisabledCategories)
            m_workspace.applyPolicyDefaults();
        else if (key == stored::settingDefaultAnnotationColor || key == stored::settingDefaultBoxColor)
            applyDefaultColors();
        else if (key == stored::settingDismissedAINotice || key == stored::settingHotkeyUnavailable)
            refreshBanners();
        else if (key == stored::settingHistoryRetentionDays && m_cliTab)
            m_cliTab->setRetentionDays(retentionDays());
    });
    // Both run on every change of the state, so they must tolerate being called when nothing of
    // theirs has changed. refreshColumns() may itself change the state and so be entered again.
    connect(&m_state, &MainWindowState::changed, this, &ContentView::refreshBars);
    connect(&m_state, &MainWindowState::changed, this, &ContentView::refreshColumns);

    // The application as a whole leaving the foreground counts too (some
    // desktops report that without a window activation change).
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only leaving is handled here. Coming back is noticed through the window's activation
        // change in eventFilter().
        if (state != Qt::ApplicationActive)
            sceneActivated(false);
    });

    // Over everything else: the progress of a clip's export or copy.
    m_exportOverlay = new VideoExportOverlay(m_workspace.clip(), this);

    // The signals above report changes only, so the starting values are applied by hand.
    applyDefaultColors();
    refreshBars();
    refreshBanners();
    refreshColumns();
}

ContentView::~ContentView() = default;

QString ContentView::warningRulesetMissing()
{
    return QStringLiteral("Detection rules failed to load — SSN, MRN, account and IP numbers may not be caught. "
                          "Reinstall VeilBrook.");
}

QString ContentView::warningKeyedTokens()
{
    return QStringLiteral("Keyed tokens unavailable — pseudonyms are not stable this session (keyring locked).");
}

QString ContentView::warningHotkey()
{
    return QStringLiteral("The Redact Text & Copy shortcut is unavailable — another app already uses it. Pick a "
                          "different one in Settings ▸ Shortcuts; redaction still works in the window.");
}

// The picker sits at the left edge and the badge with the feedback button at the right; the two
// halves share the width equally through their stretch of 1.
QWidget* ContentView::buildGlobalNav()
{
    auto* bar = new RuledBar(RuledBar::Edge::bottom, this);
    bar->setFixedHeight(40);
    DesignPalette::setBackground(bar, DesignPalette::barMaterial());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(0);

    auto* leading = new QHBoxLayout();
    auto* picker = segmentedPicker({ QStringLiteral("Workspace"), QStringLiteral("CLI") }, m_sectionButtons, bar);
    auto* pickerBox = new QWidget(bar);
    pickerBox->setLayout(picker);
    pickerBox->setAccessibleName(QStringLiteral("Section"));
    pickerBox->setToolTip(
        QStringLiteral("Workspace = redact & pseudonymise. CLI = the command-line tool's guide + logs."));
    leading->addWidget(pickerBox);
    leading->addStretch(1);
    row->addLayout(leading, 1);
    // clicked is emitted for user input, not for the setChecked() in refreshBars(), so updating
    // the picker from the state does not write back to the state.
    for (int i = 0; i < 2; ++i)
        connect(m_sectionButtons[i], &QAbstractButton::clicked, this, [this, i] { m_state.setShowCLI(i == 1); });

    auto* trailing = new QHBoxLayout();
    trailing->setSpacing(12);
    trailing->addStretch(1);
    m_trustBadge = new TrustBadge(displayName(m_workspace.activeTier()), bar);
    trailing->addWidget(m_trustBadge);
    auto* feedback = iconButton(QStringLiteral("bubble.left.and.text.bubble.right"),
        QStringLiteral("Send feedback (opens in your browser)"), QStringLiteral("Send feedback"), bar);
    feedback->setObjectName(QStringLiteral("feedbackButton"));
    connect(feedback, &QToolButton::clicked, this, [] { Feedback::open(); });
    m_feedbackButton = feedback;
    trailing->addWidget(feedback);
    row->addLayout(trailing, 1);
    return bar;
}

// The leading and trailing halves have equal stretch, which centres the mode picker of fixed width
// between them, as far as their contents leave room.
QWidget* ContentView::buildModeBar()
{
    auto* bar = new RuledBar(RuledBar::Edge::bottom, this);
    DesignPalette::setBackground(bar, DesignPalette::barMaterial());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(0);

    auto* leading = new QHBoxLayout();
    auto* history = iconButton(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Show or hide History"),
        QStringLiteral("History"), bar);
    history->setObjectName(QStringLiteral("historyButton"));
    connect(history, &QToolButton::clicked, this, [this] { m_state.setShowHistory(!m_state.showHistory()); });
    leading->addWidget(history);
    leading->addStretch(1);
    row->addLayout(leading, 1);

    auto* pickerBox = new QWidget(bar);
    pickerBox->setObjectName(QStringLiteral("modePicker"));
    pickerBox->setFixedWidth(230);
    pickerBox->setLayout(
        segmentedPicker({ QStringLiteral("Redact"), QStringLiteral("Pseudonymise") }, m_modeButtons, bar));
    pickerBox->setAccessibleName(QStringLiteral("Mode"));
    pickerBox->setToolTip(QStringLiteral("Redact = generic tokens; Pseudonymise = stable keyed tokens."));
    for (int i = 0; i < 2; ++i)
        connect(m_modeButtons[i], &QAbstractButton::clicked, this, [this, i] {
            // Clicking the segment that is already chosen emits clicked as well; the comparison
            // keeps that from setting the same mode again.
            const OutputMode mode = i == 0 ? OutputMode::redact : OutputMode::pseudonymise;
            if (m_workspace.mode() != mode)
                m_workspace.setMode(mode);
        });
    row->addWidget(pickerBox);

    auto* trailing = new QHBoxLayout();
    trailing->addStretch(1);
    auto* inspector = iconButton(QStringLiteral("sidebar.right"), QStringLiteral("Show or hide the Details panel"),
        QStringLiteral("Toggle Details panel"), bar);
    inspector->setObjectName(QStringLiteral("inspectorButton"));
    connect(inspector, &QToolButton::clicked, this, [this] { m_state.setShowInspector(!m_state.showInspector()); });
    trailing->addWidget(inspector);
    row->addLayout(trailing, 1);
    return bar;
}

// The first store wins: a second call returns without replacing the tab. Until the first call the
// section is an empty page that can already be selected. Later changes of the retention setting
// reach the tab through the settings connection in the constructor.
void ContentView::installCommandLineSection(CLIHistoryStore& store)
{
    if (m_cliTab)
        return;
    m_cliTab = new CLITabView(store, retentionDays(), m_cliSection);
    m_cliSection->layout()->addWidget(m_cliTab);
}

int ContentView::retentionDays() const
{
    // Unset, zero and negative values fall back to the history's default. The upper cap is applied
    // while the value is still 64 bits wide, so the cast cannot overflow: 5,000,000,000 becomes
    // 1,000,000, and 30 stays 30.
    const qint64 days = m_defaults.integerValue(stored::settingHistoryRetentionDays, 0);
    if (days < 1)
        return HistoryStore::defaultRetentionDays;
    return static_cast<int>(std::min<qint64>(days, 1'000'000));
}

// The index must be 0 for Redact or 1 for Pseudonymise; it is not checked.
QAbstractButton* ContentView::modeButton(int index) const
{
    return m_modeButtons[index];
}

// Derives both pickers, the visible page and the badge from the current values, so it can be
// called at any time. Checking one segment is enough, since the exclusive group unchecks the
// other.
void ContentView::refreshBars()
{
    m_sectionButtons[m_state.showCLI() ? 1 : 0]->setChecked(true);
    m_sections->setCurrentIndex(m_state.showCLI() ? 1 : 0);
    m_modeButtons[m_workspace.mode() == OutputMode::pseudonymise ? 1 : 0]->setChecked(true);
    // The parent widget is the picker's box, which took the buttons over when their layout was set
    // on it. Disabling it blocks both segments while the session is finalised.
    m_modeButtons[0]->parentWidget()->setEnabled(!m_workspace.isFinalized());
    m_trustBadge->setTier(displayName(m_workspace.activeTier()));
}

// Applies the state's column switches and then derives the window's minimum width from what is
// shown. isHidden() is used instead of isVisible(), because it reports the column's own flag even
// while the window itself is not on screen. The left column's flag still describes the previous
// layout here, so it has to be read before setVisible() changes it.
void ContentView::refreshColumns()
{
    // History coming into view (also by itself, when a document opens) never
    // widens the window: where the columns would not fit its width, the
    // details column folds away to make room. The user showing the details
    // again is what grows the window.
    const bool historyArrives = m_state.showHistory() && m_leftColumn->isHidden();
    if (historyArrives && m_state.showInspector()) {
        // What all four columns would need, with three handles between them. The input and output
        // panes account for 340 each, so 683 px with the handles before either side column is
        // added.
        const int needed = LeftPane::minimumPaneWidth + m_inputPane->minimumWidth() + m_redactedPane->minimumWidth()
            + m_inspectorColumn->minimumWidth() + 3 * m_splitter->handleWidth();
        // Before the view is laid out its width can be below the minimum it is going to get, so
        // the larger of the two is compared.
        if (needed > std::max(width(), minimumContentWidth)) {
            // The state's signal calls this method again before the setter returns. That nested
            // run finds the details switched off, skips this branch and does the whole layout,
            // which leaves nothing to do here.
            m_state.setShowInspector(false);
            return; // the state's change lays the columns out again
        }
    }
    m_leftColumn->setVisible(m_state.showHistory());
    m_inspectorColumn->setVisible(m_state.showInspector());
    // The columns' own minimums win: with both side columns shown they need
    // more than the window's minimum, and a narrower window would push the
    // output column out of view. The window grows to fit.
    int columns = 0;
    int shown = 0;
    // Hidden columns take neither width nor a handle. With the input and output panes alone the
    // sum is 340 + 340 + 1 = 681; the floor at 0 handles covers the case of no shown column.
    for (int i = 0; i < m_splitter->count(); ++i) {
        QWidget* column = m_splitter->widget(i);
        if (column->isHidden())
            continue;
        columns += column->minimumWidth();
        ++shown;
    }
    columns += std::max(0, shown - 1) * m_splitter->handleWidth();
    // Hiding a column lowers the minimum again, but that does not shrink the window; it only lets
    // the user do so.
    setMinimumWidth(std::max(minimumContentWidth, columns));
}

// Shared base of both banner kinds. The banner belongs to the banner box; a caller that wants to
// add controls behind the text passes `rowOut` to get the row, others pass null.
QWidget* ContentView::bannerRow(
    const QColor& background, const QString& symbolName, int spacing, const QString& text, QHBoxLayout** rowOut)
{
    auto* banner = new QWidget(m_bannerBox);
    DesignPalette::setBackground(banner, background);
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(spacing);
    auto* symbol = new QLabel(banner);
    symbol->setPixmap(SystemSymbol::pixmap(symbolName, 14, Qt::white));
    row->addWidget(symbol);
    auto* label = new QLabel(banner);
    // Set before the text, so that nothing in a message is interpreted as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    QFont font = DesignFonts::caption();
    font.setWeight(QFont::Medium);
    label->setFont(font);
    DesignPalette::setForeground(label, Qt::white);
    row->addWidget(label, 1);
    if (rowOut)
        *rowOut = row;
    return banner;
}

QWidget* ContentView::warningBanner(const QString& text)
{
    return bannerRow(DesignPalette::warning(), QStringLiteral("exclamationmark.triangle.fill"), 6, text, nullptr);
}

QWidget* ContentView::intelligenceBanner(const QString& text)
{
    QHBoxLayout* row = nullptr;
    QWidget* banner = bannerRow(DesignPalette::accent(), QStringLiteral("sparkles"), 8, text, &row);
    row->addSpacing(8);
    // This platform has no settings page for the language model, so the
    // notice offers no button to open one.
    auto* dismiss = iconButton(QStringLiteral("xmark"), QStringLiteral("Dismiss"), QStringLiteral("Dismiss"), banner);
    // Replaces the icon the button was made with by a white one, to match the white text on the
    // accent background.
    dismiss->setIcon(SystemSymbol::icon(QStringLiteral("xmark"), Qt::white));
    connect(
        dismiss, &QToolButton::clicked, this, [this] { m_defaults.setValue(stored::settingDismissedAINotice, true); });
    row->addWidget(dismiss);
    return banner;
}

// Collects the banners that apply now, in the order they are shown, and rebuilds the rows only if
// that list differs from the one on screen. Several signals lead here, often without any effect on
// the banners.
void ContentView::refreshBanners()
{
    QStringList texts;
    std::vector<std::pair<QString, bool>> banners; // text, is notice
    if (!m_workspace.rulesetLoaded())
        banners.emplace_back(warningRulesetMissing(), false);
    // Degraded keys matter only where keyed tokens are produced, so switching to Redact takes this
    // warning away.
    if (m_workspace.mode() == OutputMode::pseudonymise && m_workspace.keyedTokensDegraded())
        banners.emplace_back(warningKeyedTokens(), false);
    if (!m_defaults.boolValue(stored::settingDismissedAINotice, false) && m_workspace.intelligenceNotice())
        banners.emplace_back(*m_workspace.intelligenceNotice(), true);
    if (m_defaults.boolValue(stored::settingHotkeyUnavailable, false))
        banners.emplace_back(warningHotkey(), false);
    for (const auto& [text, notice] : banners)
        texts << text;
    // Comparing the texts is enough, because a banner's kind follows from which condition supplied
    // its text.
    if (texts == m_bannerTexts)
        return;
    m_bannerTexts = texts;
    // takeAt() gives the item up to the caller, and deleting a layout item does not delete its
    // widget, so both are deleted.
    while (QLayoutItem* item = m_bannerLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto& [text, notice] : banners)
        m_bannerLayout->addWidget(notice ? intelligenceBanner(text) : warningBanner(text));
    m_bannerBox->setVisible(!banners.empty());
}

QStringList ContentView::bannerTexts() const
{
    return m_bannerTexts;
}

void ContentView::applyDefaultColors()
{
    // A stored value that does not parse as a colour leaves the current one in place; the two
    // defaults here apply when nothing is stored.
    if (const auto color
        = Color::fromHex(m_defaults.stringValue(stored::settingDefaultAnnotationColor, QStringLiteral("#C67B2A")))) {
        m_state.setAnnotationColor(*color);
    }
    // Alpha is fixed at 1, so a solid redaction box is opaque whatever the setting holds.
    if (const auto box
        = Color::fromHex(m_defaults.stringValue(stored::settingDefaultBoxColor, QStringLiteral("#000000"))))
        m_workspace.look().setSolidColor(RGBA(box->redF(), box->greenF(), box->blueF(), 1));
}

void ContentView::presentExportError()
{
    // One alert serves successive errors: if it is already up, just its text is replaced.
    // Dismissing it clears the error in the state, which keeps the two in step.
    if (!m_alert) {
        m_alert = new QMessageBox(
            QMessageBox::Warning, QStringLiteral("Something went wrong"), QString(), QMessageBox::NoButton, this);
        m_alert->setObjectName(QStringLiteral("exportErrorAlert"));
        m_alert->setText(QStringLiteral("Something went wrong"));
        m_alert->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        m_alert->setWindowModality(Qt::WindowModal);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_alert, &QMessageBox::finished, this, [this] { m_state.setExportError(std::nullopt); });
    }
    m_alert->setInformativeText(m_state.exportError().value_or(QString()));
    // open() returns at once, unlike exec(), so the callbacks that report errors are not held up
    // until the user answers.
    m_alert->open();
}

void ContentView::presentNotice()
{
    // Works like the error alert but is a separate box, so a notice and an error can be up
    // together. Clearing the notice from elsewhere does not close it.
    if (!m_noticeAlert) {
        m_noticeAlert = new QMessageBox(
            QMessageBox::Information, QStringLiteral("Just so you know"), QString(), QMessageBox::NoButton, this);
        m_noticeAlert->setObjectName(QStringLiteral("noticeAlert"));
        m_noticeAlert->setText(QStringLiteral("Just so you know"));
        m_noticeAlert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        m_noticeAlert->setWindowModality(Qt::WindowModal);
        m_noticeAlert->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_noticeAlert, &QMessageBox::finished, this, [this] { m_state.setNotice(std::nullopt); });
    }
    m_noticeAlert->setInformativeText(m_state.notice().value_or(QString()));
    m_noticeAlert->open();
}

GlossaryView* ContentView::glossary() const
{
    return m_glossary;
}

void ContentView::presentGlossary()
{
    // The state decides whether the glossary shows. Closing the dialog by hand reports back
    // through closeGlossary(), without which the state would still claim that it is open.
    if (!m_state.showGlossary()) {
        if (m_glossary)
            m_glossary->close();
        return;
    }
    // A request while the glossary shows moves it to the new term.
    if (m_glossary) {
        m_glossary->setSelection(m_state.glossaryTerm());
        m_glossary->raise();
        m_glossary->activateWindow();
        return;
    }
    m_glossary = new GlossaryView(m_state.glossaryTerm(), this);
    m_glossary->setWindowModality(Qt::WindowModal);
    m_glossary->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_glossary, &QDialog::finished, this, [this] { m_state.closeGlossary(); });
    m_glossary->open();
}

void ContentView::copyImageText()
{
    // Without an image the user gets an explanation and nothing is started. Otherwise the outcome
    // is reported later, through the imageTextCopyFinished connection in the constructor.
    if (!m_workspace.inputImage()) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("No image to read"),
            QStringLiteral("No image to read"), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("noImageAlert"));
        box.setInformativeText(QStringLiteral(
            "Copy Text from Image (OCR) needs an image loaded first. Paste or open one, then try again."));
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        return;
    }
    m_workspace.copyImageText();
}

QString ContentView::videoUnreadableMessage()
{
    return QStringLiteral("Couldn’t read that video — it may use a format VeilBrook can’t open. "
                          "Try exporting it as MP4 (H.264) and loading that.");
}

void ContentView::openVideos(const QList<QUrl>& videos)
{
    if (videos.isEmpty())
        return;
    // Only the first clip is loaded; the rest are counted for the message. With three videos
    // `others` is 2, and the user is told to open the other 2 afterwards.
    const QUrl first = videos.front();
    const qsizetype others = videos.size() - 1;
    QPointer<ContentView> self(this);
    m_workspace.clip().loadVideo(first.toLocalFile(), [self, first, others](ClipSession::VideoLoadOutcome outcome) {
        // A superseded load ends without a message or raising the window, since its result no
        // longer concerns what the user is looking at.
        if (!self || outcome == ClipSession::VideoLoadOutcome::superseded)
            return;
        if (QWidget* top = self->window()) {
            top->raise();
            top->activateWindow();
        }
        // An unreadable clip returns before the remark about the other clips, which would
        // otherwise replace the failure in the shared error field.
        if (outcome == ClipSession::VideoLoadOutcome::unreadable) {
            self->m_state.setExportError(videoUnreadableMessage());
            return;
        }
        if (others > 0)
            self->m_state.setExportError(QStringLiteral("VeilBrook reviews one clip at a time. Opening %1 — open the "
                                                        "other %2 after it.")
                                             .arg(QFileInfo(first.toLocalFile()).fileName())
                                             .arg(others));
    });
}

void ContentView::openVideo()
{
    QString path;
    // A prompt that has been set takes the place of the file dialog. Either way an empty path
    // means that the user cancelled.
    if (m_openVideoPrompt) {
        path = m_openVideoPrompt();
    } else {
        path = QFileDialog::getOpenFileName(window(), QStringLiteral("Choose a video to redact"), QDir::homePath(),
            QStringLiteral("Movies (*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mpg *.mpeg *.ts *.3gp *.ogv *.wmv)"));
    }
    if (!path.isEmpty())
        openVideos({ QUrl::fromLocalFile(path) });
}

void ContentView::openFolderBatch(const QList<QUrl>& folders, int looseIgnored)
{
    if (folders.isEmpty())
        return;
    // The first folder is swept and the rest are only mentioned. Two folders with three loose
    // files give two sentences, joined by a space into one notice; one folder alone gives none.
    const QString source = folders.front().toLocalFile();
    QStringList notes;
    if (folders.size() > 1)
        notes << QStringLiteral("VeilBrook sweeps one folder at a time, so it is starting with %1.")
                     .arg(QFileInfo(source).fileName());
    if (looseIgnored == 1)
        notes << QStringLiteral("The 1 loose file that came with it was not imported — bring those in on their own.");
    else if (looseIgnored > 1)
        notes << QStringLiteral("The %1 loose files that came with it were not imported — bring those in on their own.")
                     .arg(looseIgnored);
    if (!notes.isEmpty())
        m_state.setNotice(notes.join(u' '));
    // A runner that has been set takes over the whole sweep, so neither the plan nor the
    // confirmation below takes place.
    if (m_folderRunner) {
        m_state.setShowHistory(true);
        m_folderRunner(source);
        return;
    }
    QPointer<ContentView> self(this);
    m_workspace.folderBatch().plan(source, [self](FolderBatchPlan plan) {
        if (!self)
            return;
        // An empty plan goes straight to a report, so the user is told that nothing was found.
        // Plans up to and including folderBatchConfirmAbove files start at once; larger ones wait
        // for the sheet, whose startRequested signal leads to runFolderBatch().
        if (plan.files.isEmpty())
            self->m_folderBatch->setSheet(FolderBatchSheet::report(FolderBatchReport::ofEmptyPlan(plan)));
        else if (plan.files.size() <= folderBatchConfirmAbove)
            self->runFolderBatch(plan);
        else
            self->m_folderBatch->setSheet(FolderBatchSheet::confirm(std::move(plan)));
    });
}

// Small plans and confirmed ones both come through here. The History list is brought up before the
// run starts, and the report sheet appears when it ends.
void ContentView::runFolderBatch(const FolderBatchPlan& plan)
{
    m_state.setShowHistory(true);
    m_state.setLeftTab(MainWindowState::LeftTab::history);
    QPointer<ContentView> self(this);
    m_workspace.folderBatch().run(plan, [self](FolderBatchReport report) {
        if (self)
            self->m_folderBatch->setSheet(FolderBatchSheet::report(std::move(report)));
    });
}

void ContentView::chooseFolderToRedact()
{
    // As with the other pickers, a prompt that has been set replaces the dialog. A picked folder
    // has no loose files beside it, hence the 0.
    const QString folder = m_openFolderPrompt
        ? m_openFolderPrompt()
        : QFileDialog::getExistingDirectory(window(), QStringLiteral("Choose a folder to redact"), QDir::homePath());
    if (folder.isEmpty())
        return;
    openFolderBatch({ QUrl::fromLocalFile(folder) }, 0);
}

void ContentView::copyOutput()
{
    // The permission is checked before either branch, so nothing reaches the clipboard, nor is a
    // clip rendered for it, while output is held back.
    if (!m_workspace.egressAllowed())
        return;
    if (m_workspace.clip().isVideoPending()) {
        // The clip is checked and rendered first; the outcome comes later.
        QPointer<ContentView> self(this);
        m_workspace.clip().copyVideoToPasteboard([self] {
            if (!self)
                return;
            if (const auto failure = self->m_workspace.copyFailure()) {
                self->m_state.setExportError(*failure);
                return;
            }
            // The mark is set in the callback rather than right after the request, so it does not
            // claim a copy that is still being rendered or has failed.
            self->m_state.setCopied(true);
            self->m_copiedTimer.start();
        });
        return;
    }
    m_workspace.copyOutput();
    // For texts and pictures the result is known as soon as copyOutput() returns, so the failure
    // is read immediately, before the mark is set.
    if (const auto failure = m_workspace.copyFailure()) {
        m_state.setExportError(*failure);
        return;
    }
    m_state.setCopied(true);
    m_copiedTimer.start();
}

void ContentView::exportOutput()
{
    // A pending clip is handed over before the permission check, because exportVideoOutput() makes
    // that check itself. For the rest the order is: permission, destination, comparison with the
    // originals, rendering, writing, audit entry.
    if (m_workspace.clip().isVideoPending()) {
        exportVideoOutput();
        return;
    }
    if (!m_workspace.egressAllowed())
        return;
    // Pages are asked first and win over an image when the kind is chosen. Name, filter and
    // rendering all follow these two flags, so the extension offered matches the bytes written.
    const bool document = !m_workspace.pages().empty();
    const bool image = m_workspace.inputImage().has_value();
    // A document session named "scan" is offered as "scan-redacted.pdf", a text without a name as
    // "redacted.txt".
    const QString suggested = proposedOutputName(m_workspace.current().name,
        document    ? QStringLiteral("pdf")
            : image ? QStringLiteral("png")
                    : QStringLiteral("txt"));
    const QString filter = document ? QStringLiteral("PDF document (*.pdf)")
        : image                     ? QStringLiteral("PNG image (*.png)")
                                    : QStringLiteral("Plain text (*.txt)");
    std::optional<QString> path;
    if (m_savePrompt) {
        path = m_savePrompt(suggested, filter);
    } else {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString chosen = QFileDialog::getSaveFileName(window(), QStringLiteral("Save"),
            QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(suggested), filter);
        if (!chosen.isEmpty())
            path = chosen;
    }
    // Both a prompt without an answer and a cancelled dialog end here, before anything has been
    // rendered.
    if (!path || path->isEmpty())
        return;
    // The redacted copy never takes the place of the file it was made from,
    // whatever name was typed.
    if (isOpenedOriginal(*path)) {
        m_state.setExportError(DocumentRedact::originalKeptText(*path));
        return;
    }

    QByteArray bytes;
    if (document) {
        // Rendered only now that the destination is known.
        const auto pdf = m_workspace.redactedDocumentPDF();
        if (!pdf) {
            m_state.setExportError(QStringLiteral("Couldn't render the redacted PDF."));
            return;
        }
        bytes = *pdf;
    } else if (image) {
        const auto png = m_workspace.redactedPNGData();
        if (!png) {
            m_state.setExportError(QStringLiteral("Couldn't render the redacted image."));
            return;
        }
        bytes = *png;
    } else {
        bytes = m_workspace.redactedText().toUtf8();
    }
    // A failed write returns before the audit entry is made, so the log does not record an export
    // that did not happen.
    try {
        FileEgress::write(*path, bytes);
    } catch (const FileError& error) {
        m_state.setExportError(
            QStringLiteral("Couldn’t save %1: %2.").arg(QFileInfo(*path).fileName(), FileEgress::reason(error)));
        return;
    }
    // For a document the written bytes are passed along with the path; the other kinds record the
    // path alone.
    if (document)
        m_workspace.recordDocumentEgress(AuditAction::export_, *path, bytes);
    else
        m_workspace.recordAudit(AuditAction::export_, *path);
}

// Answers true for a path that an export must not overwrite. exportOutput() and
// exportVideoOutput() both ask it once the destination is chosen and before they render or write.
bool ContentView::isOpenedOriginal(const QString& path) const
{
    const QFileInfo destination(path);
    const QString absolute = destination.absoluteFilePath();
    // Equal absolute paths match without a file having to exist there; isSameFile() is asked for
    // paths that differ as text.
    if (std::ranges::any_of(m_openedOriginals,
            [&](const QString& original) { return original == absolute || isSameFile(original, path); }))
        return true;
    // A session reopened from the history keeps its original's name but not
    // where the file was: an existing file of that name is taken for it.
    const std::optional<QString>& name = m_workspace.current().name;
    // For a session named "report" an existing "report.txt" is refused in any folder, while
    // "report-redacted.txt" is allowed, and so is a "report.txt" that does not exist yet. A blank
    // name matches nothing.
    return name && !name->trimmed().isEmpty() && destination.exists()
        && destination.completeBaseName() == name->trimmed();
}

QString ContentView::proposedOutputName(const std::optional<QString>& sessionName, const QString& ext)
{
    // A name is a file's name without its extension, or the user's rename.
    QString stem = sessionName ? sessionName->trimmed() : QString();
    // A slash in a renamed session would be read as a folder separator: "a/b" becomes
    // "a-b-redacted.txt". A name made of spaces alone is empty after trimming and gets the plain
    // name.
    stem.replace(QLatin1Char('/'), QLatin1Char('-'));
    if (stem.isEmpty())
        return QStringLiteral("redacted.") + ext;
    return stem + QStringLiteral("-redacted.") + ext;
}

void ContentView::exportVideoOutput()
{
    // Both conditions are checked here because the output pane's Save signal calls this method
    // directly, without passing through exportOutput().
    if (!m_workspace.clip().isVideoPending() || !m_workspace.egressAllowed())
        return;
    std::optional<std::pair<QString, VideoExportFormat>> choice;
    if (m_videoSavePrompt) {
        choice = m_videoSavePrompt();
    } else {
        VideoExportSavePanel panel(QStringLiteral("redacted"), window());
        choice = panel.run();
    }
    // A missing choice and an empty path both mean that the user cancelled.
    if (!choice || choice->first.isEmpty())
        return;
    if (isOpenedOriginal(choice->first)) {
        m_state.setExportError(DocumentRedact::originalKeptText(choice->first));
        return;
    }
    QPointer<ContentView> self(this);
    // Success needs no message here; only a failure is shown. The view may have been destroyed
    // while the clip was rendered, so the guard is tested before the state is touched.
    m_workspace.clip().exportVideo(choice->first, choice->second, [self](const std::optional<QString>& failure) {
        if (self && failure)
            self->m_state.setExportError(*failure);
    });
}

void ContentView::shareOutput()
{
    // The share request can arrive by signal, so availability and permission are tested here and
    // not left to the button.
    if (!m_state.sharingAvailable() || !m_workspace.egressAllowed())
        return;
    QByteArray data;
    QString fileName;
    // An image takes precedence over text. The rendered PNG is decoded once more as a check, and
    // one that does not load is not shared.
    if (m_workspace.inputImage()) {
        const auto png = m_workspace.redactedPNGData();
        QImage decoded;
        if (!png || !decoded.loadFromData(*png, "PNG"))
            return;
        data = *png;
        // The file name is fixed, so the name of the session, which may come from the original
        // file, is not passed on.
        fileName = QStringLiteral("redacted.png");
    } else {
        if (m_workspace.redactedText().isEmpty())
            return;
        // The same redacted text that a plain text save writes, in the same encoding.
        data = m_workspace.redactedText().toUtf8();
        fileName = QStringLiteral("redacted.txt");
    }
    if (const auto failure = m_sharer->share(data, fileName))
        m_state.setExportError(*failure);
}

void ContentView::openFilePicker()
{
    QStringList paths;
    if (m_openPrompt)
        paths = m_openPrompt();
    else
        paths = QFileDialog::getOpenFileNames(window(), QStringLiteral("Choose files to redact"));
    if (paths.isEmpty())
        return;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    // Picked files take the road of dropped ones, so they get the same sorting and limits and are
    // recorded as opened originals through filesOpened.
    m_inputPane->pasteHost()->deliverFiles(urls);
}

void ContentView::sceneActivated(bool active)
{
    if (active) {
        // The notice is asked for again on each return to the window, since the state it describes
        // may have changed meanwhile; refreshBanners() follows from the workspace's signal.
        m_workspace.setIntelligenceNotice(FoundationModelDetector::offNotice());
        return;
    }
    // Leaving the window (another window active, minimised, closed) writes
    // what is pending; the file is rewritten only when something changed.
    m_workspace.flushPendingHistory();
    // Comes after the flush, so that whatever the workspace still held back is included in this
    // save.
    m_history.saveIfChanged();
}

void ContentView::watchWindow()
{
    // The top-level window can change when the view gets a new parent. The filter is then moved
    // over, so that the old window's events no longer trigger saves. Calling this again for the
    // same window does nothing.
    QWidget* top = window();
    if (top == m_watchedWindow)
        return;
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = top;
    top->installEventFilter(this);
}

bool ContentView::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving can be reported more than once, for example by a close followed by a hide. That is
    // harmless to the file, as the save is skipped when nothing changed.
    if (m_watchedWindow && watched == m_watchedWindow.data()) {
        switch (event->type()) {
        case QEvent::ActivationChange:
            // This event comes for gaining and for losing activation, so the window is asked which
            // of the two it was.
            sceneActivated(m_watchedWindow->isActiveWindow());
            break;
        case QEvent::WindowStateChange:
            if (m_watchedWindow->isMinimized())
                sceneActivated(false);
            break;
        case QEvent::Hide:
        case QEvent::Close:
            sceneActivated(false);
            break;
        default:
            break;
        }
    }
    // The events are only observed: the base class decides the result, and the window still
    // handles its own closing and hiding.
    return QWidget::eventFilter(watched, event);
}

void ContentView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Done on each show, because the window this view belongs to may not be the one it had when it
    // was built or last shown.
    watchWindow();
}

} // namespace veilbrook
