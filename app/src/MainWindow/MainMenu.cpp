/*
 * Fills the main window's menu bar and turns each chosen item into a router request, a signal or a
 * direct call, so that little work is done in the menu itself. While the Capture menu is built,
 * the items that stand for global shortcuts are stored in m_bound, keyed by their action. Later
 * title changes and shortcut refreshes find their items through that map, so the menus must be
 * built before any of them runs. A change of the stored hotkey setting leads back to the refresh,
 * which rewrites the key shown on every stored item.
 */
#include "MainWindow/MainMenu.h"

#include "DesignSystem/HotKeyDisplay.h"
#include "Documents/DocumentRedact.h"
#include "Documents/MedicalFileDeid.h"
#include "Foundation/AppRouter.h"
#include "Help/Feedback.h"
#include "Help/Legal.h"
#include "VeilbrookAppKit/HotKeyBindings.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <utility>

namespace veilbrook {

namespace {

// The glossary submenu: title and the entry it opens.
constexpr std::pair<const char*, const char*> kGlossaryItems[] = {
    { "What is PHI?", "phi" },
    { "PII", "pii" },
    { "Covered entity", "coveredEntity" },
    { "De-identification", "deid" },
    { "Quasi-identifiers (sex, age\u2026)", "quasi" },
    { "Pseudonymise", "pseudonymise" },
    { "The 18 identifiers", "safeharbor" },
    { "What's encrypted, and what isn't", "encryption" },
};

} // namespace

// The menu bar is the QObject parent, so this object goes when the bar does, while the router,
// defaults and hotkey center are held by reference and must outlive it. refreshShortcuts() comes
// after the build calls because it walks m_bound, which buildCapture() fills; run earlier, it
// would find no items and show no keys.
MainMenu::MainMenu(QMenuBar* bar, AppRouter& router, UserDefaults& defaults, HotKeyCenter& hotKeys, QWidget* window)
    : QObject(bar)
    , m_router(router)
    , m_defaults(defaults)
    , m_hotKeys(hotKeys)
    , m_window(window)
{
    buildFile(bar);
    buildCapture(bar);
    buildHelp(bar);
    refreshShortcuts();
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        // The signal reports changes of other settings too; those leave the shortcuts as they are.
        if (key == stored::settingHotkeys)
            refreshShortcuts();
    });
}

QAction* MainMenu::actionFor(HotKeyAction action) const
{
    // Looked up with find() because operator[] would insert a null item for an unknown action, and
    // refreshShortcuts() would then dereference it. An action without a Capture item gives null.
    const auto it = m_bound.find(action);
    return it == m_bound.end() ? nullptr : it->second;
}

void MainMenu::buildFile(QMenuBar* bar)
{
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("fileMenu"));
    // Posting the request changes nothing here: MainWindow listens for the router's change, clears
    // the workspace and shows the empty input again.
    QAction* newRedaction = file->addAction(
        QStringLiteral("New Redaction"), this, [this] { m_router.setNewRedactionRequest(CommandToken {}); });
    newRedaction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    file->addSeparator();
    QAction* settings = file->addAction(QStringLiteral("Settings\u2026"), this, &MainMenu::settingsRequested);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    file->addSeparator();
    // The window is the receiver, so its own close() runs, with the usual close event. Quit below
    // goes to the application instead.
    QAction* close = file->addAction(QStringLiteral("Close Window"), m_window, &QWidget::close);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QAction* quit = file->addAction(QStringLiteral("Quit VeilBrook"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void MainMenu::buildCapture(QMenuBar* bar)
{
    QMenu* capture = bar->addMenu(QStringLiteral("&Capture"));
    capture->setObjectName(QStringLiteral("captureMenu"));
    // QMenu does not show its actions' tooltips unless told to.
    capture->setToolTipsVisible(true);
    // Builds an item that emits captureRequested with a fixed mode and delay. The inner lambda
    // copies both values, since the parameters are gone by the time the item is chosen. The item
    // is returned so that the caller can store it in m_bound.
    const auto still = [this, capture](const QString& title, CaptureMode mode, double delaySeconds) {
        return capture->addAction(
            title, this, [this, mode, delaySeconds] { emit captureRequested(mode, delaySeconds); });
    };
    m_bound[HotKeyAction::captureArea] = still(QStringLiteral("Capture Area"), CaptureMode::area, 0);
    m_bound[HotKeyAction::captureWindow] = still(QStringLiteral("Capture Window"), CaptureMode::window, 0);
    m_bound[HotKeyAction::captureFullscreen] = still(QStringLiteral("Capture Screen"), CaptureMode::fullscreen, 0);
    // Not stored in m_bound, so the timed item shows no global shortcut and actionFor() cannot
    // return it. It shares the fullscreen mode with the item above and differs by its delay of 5
    // instead of 0.
    still(QStringLiteral("Capture Screen (5-Second Timer)"), CaptureMode::fullscreen, 5);
    m_bound[HotKeyAction::captureScrolling]
        = capture->addAction(QStringLiteral("Scrolling Capture"), this, &MainMenu::scrollingCaptureToggled);
    capture->addSeparator();
    // One item serves for starting and stopping: setRecordingBusy() changes its title, and the
    // signal is the same either way.
    m_bound[HotKeyAction::record] = capture->addAction(recordTitle, this, &MainMenu::recordToggleRequested);
    capture->addSeparator();
    // The main window answers with its open panel for a video.
    capture
        ->addAction(
            QStringLiteral("Redact Video\u2026"), this, [this] { m_router.setLoadVideoRequest(LoadVideoRequest {}); })
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
    capture->addAction(
        QStringLiteral("Stitch Screenshots\u2026"), this, [this] { m_router.setStitchRequest(CommandToken {}); });
    capture->addSeparator();
    QAction* copyText = capture->addAction(QStringLiteral("Copy Text from Image (OCR)"), this,
        [this] { m_router.setCopyImageTextRequest(CommandToken {}); });
    copyText->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    capture->addSeparator();
    // The two file commands write their result beside the chosen file; they
    // audit nothing and keep no history.
    capture->addAction(DocumentRedact::menuCommandTitle(), this, [this] { DocumentRedact::run(m_window); });
    capture->addAction(MedicalFileDeid::menuCommandTitle(), this, [this] { MedicalFileDeid::run(m_window); });
}

void MainMenu::buildHelp(QMenuBar* bar)
{
    QMenu* help = bar->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    help->setToolTipsVisible(true);
    help->addAction(
        QStringLiteral("Welcome to VeilBrook\u2026"), this, [this] { m_router.setWelcomeRequest(CommandToken {}); });
    // The two request names are easily confused. The hotkeys request makes MainWindow open the
    // settings on the Shortcuts tab; the shortcuts request of the next item shows the sheet about
    // D-Bus.
    help->addAction(
        QStringLiteral("Keyboard Shortcuts\u2026"), this, [this] { m_router.setHotkeysHelpRequest(CommandToken {}); });
    help->addAction(QStringLiteral("Automate with D-Bus\u2026"), this,
        [this] { m_router.setShortcutsHelpRequest(CommandToken {}); });
    help->addSeparator();
    QMenu* glossary = help->addMenu(QStringLiteral("Glossary"));
    glossary->setObjectName(QStringLiteral("glossaryMenu"));
    for (const auto& [title, term] : kGlossaryItems) {
        // The title is read as UTF-8 because some titles hold an ellipsis character; the term is
        // plain ASCII. The lambda keeps its own QString of the term, so each item posts the entry
        // of its own row: "Covered entity" asks for "coveredEntity".
        QAction* item = glossary->addAction(QString::fromUtf8(title), this, [this, term = QString::fromLatin1(term)] {
            m_router.setGlossaryRequest(GlossaryRequest { .term = term });
        });
        // One glossary entry gets a key, chosen by its term and not by its position, so the table
        // can be reordered freely. Renaming the "phi" term would drop the shortcut.
        if (QLatin1String(term) == QLatin1String("phi"))
            item->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Slash));
    }
    help->addSeparator();
    help->addAction(QStringLiteral("Command-Line Tool (veilbrook)\u2026"), this,
        [this] { m_router.setCliHelpRequest(CommandToken {}); });
    help->addAction(QStringLiteral("Send Feedback\u2026"), this, [] { Feedback::open(); });
    help->addSeparator();
    // The maker's pages open in the browser, only when chosen.
    help->addAction(
        QStringLiteral("Terms of Service\u2026"), this, [] { QDesktopServices::openUrl(Legal::termsUrl()); });
    help->addAction(
        QStringLiteral("Privacy Policy\u2026"), this, [] { QDesktopServices::openUrl(Legal::privacyUrl()); });
}

void MainMenu::setScrollingCaptureActive(bool active)
{
    // Changes the title alone; the item emits the same toggle signal in both states.
    if (QAction* item = actionFor(HotKeyAction::captureScrolling))
        item->setText(active ? QStringLiteral("Stop Scrolling Capture") : QStringLiteral("Scrolling Capture"));
}

void MainMenu::setRecordingBusy(bool busy)
{
    // Indexes the map without a check, which relies on buildCapture() having stored the record
    // item in the constructor.
    m_bound[HotKeyAction::record]->setText(busy ? stopRecordingTitle : recordTitle);
}

void MainMenu::refreshShortcuts()
{
    // Only an action that has a handler holds its global shortcut, so only
    // its item shows one. The item shows it without taking the key: the
    // global shortcut runs it.
    const HotKeyBindingMap bindings = HotKeyBindings::effective(m_defaults.stringValue(stored::settingHotkeys));
    // Visits every stored item, including those whose binding did not change, so the result
    // depends on the current settings and handlers and not on what was shown before. Handlers are
    // asked for at this moment: one registered later shows its key after the next call.
    for (const auto& [action, item] : m_bound) {
        const auto it = bindings.find(action);
        // Stays empty when the action has no binding or no handler. The empty key sequence set
        // below then removes a key shown earlier, so a shortcut that stops working does not linger
        // in the menu.
        std::optional<QKeySequence> shortcut;
        if (it != bindings.end() && m_hotKeys.hasHandler(action))
            shortcut = HotKeyDisplay::keyboardShortcut(it->second);
        item->setShortcut(shortcut.value_or(QKeySequence()));
        // The default context would let the key trigger the item anywhere in the window, beside
        // the global shortcut.
        item->setShortcutContext(Qt::WidgetShortcut);
    }
}

} // namespace veilbrook
