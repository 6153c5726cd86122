/*
 * Ties the application together: the tray icon and its menu, the global shortcuts, the main and
 * settings windows, opened files, and the work at start and quit. Tray items, shortcuts and window
 * signals lead to the same few methods, which pass the work to m_services. Windows are built on
 * first use, so state that can change earlier, such as a running capture or recording, is copied
 * into them when they are created. The constructor sets up the tray, and
 * applicationDidFinishLaunching() must follow to install the shortcut handlers.
 */
#include "Shell/AppDelegate.h"

#include "Capture/CaptureCoordinator.h"
#include "Capture/FocusHandoff.h"
#include "Capture/ScrollingCaptureController.h"
#include "DesignSystem/HotKeyDisplay.h"
#include "Foundation/ClipboardAccess.h"
#include "Intake/PasteHost.h"
#include "MainWindow/MainMenu.h"
#include "MainWindow/MainWindow.h"
#include "Recording/RecordingController.h"
#include "Settings/SettingsWindow.h"
#include "Settings/WatermarkStore.h"
#include "Shell/RedactClipboardFlow.h"
#include "Shell/RedactHUD.h"
#include "VeilbrookAppKit/DecryptedVideoScratch.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QUrl>

namespace veilbrook {

namespace {

// A tray item's shortcut is shown only: the desktop's key grab runs it, not
// the menu.
void showShortcut(QAction* action, std::optional<QKeySequence> shortcut)
{
    if (!shortcut)
        return;
    // The narrow context keeps Qt from running the action for this key outside the widget it
    // belongs to, so the key is in effect a label. Without it the same press could be handled both
    // here and by the global grab.
    action->setShortcut(*shortcut);
    action->setShortcutContext(Qt::WidgetShortcut);
}

} // namespace

AppDelegate::AppDelegate(UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_services(std::make_unique<AppServices>())
{
    // With the windows closed the application keeps running behind its tray icon and shortcuts;
    // quitting has to be asked for explicitly.
    QApplication::setQuitOnLastWindowClosed(false);
    RedactClipboardFlow::Environment flow;
    // Engine and tier are functions, so detection() is reached when the flow asks for them and not
    // during construction. The audit and the router are taken right away.
    flow.engine = [services = m_services.get()] { return services->detection().engine; };
    flow.tier = [services = m_services.get()] { return services->detection().tier; };
    flow.audit = &m_services->audit();
    flow.router = &m_services->router();
    flow.clipboard = &ClipboardAccess::system();
    flow.hud = &RedactHUD::shared();
    flow.bringForward = [this] { showMainWindow(); };
    m_clipboardFlow = std::make_unique<RedactClipboardFlow>(std::move(flow));
    // A card opened in the main window opens the window itself first, so
    // that the window is there to take the request.
    m_services->setMainWindowRaiser([this] { showMainWindow(); });
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingMenuBarIconEnabled)
            updateTrayIcon();
        if (key == stored::settingHotkeys) {
            // A changed binding has to reach both the registered keys and the tray menu, which
            // shows the same stored bindings.
            HotKeyCenter::shared().applyStoredBindings();
            rebuildTrayMenu();
        }
    });
    updateTrayIcon();
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppDelegate::applicationWillTerminate);
}

AppDelegate::~AppDelegate()
{
    // The windows were handed parts of m_services. Deleting them in the destructor's body makes
    // them go before the members are destroyed.
    delete m_mainWindow;
    delete m_settingsWindow;
}

// Draws the icon in code on a 64 × 64 transparent canvas. The shield's outline starts and ends at
// the top centre (32, 4) and is filled; the wave is stroked over it afterwards, from x = 12 to x =
// 52, and so has to come second.
QIcon AppDelegate::menuBarIcon()
{
    // A veil over a brook: a rounded shield with a wave across it.
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(32, 4);
    shield.cubicTo(44, 10, 52, 10, 58, 10);
    shield.cubicTo(58, 36, 48, 52, 32, 60);
    shield.cubicTo(16, 52, 6, 36, 6, 10);
    shield.cubicTo(12, 10, 20, 10, 32, 4);
    p.fillPath(shield, QColor(0x2E, 0x5E, 0x8C));
    QPainterPath wave;
    wave.moveTo(12, 34);
    wave.cubicTo(20, 26, 26, 42, 32, 34);
    wave.cubicTo(38, 26, 44, 42, 52, 34);
    p.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wave);
    return QIcon(pixmap);
}

bool AppDelegate::trayIconPresent() const
{
    return m_tray && m_tray->isVisible();
}

void AppDelegate::updateTrayIcon()
{
    // A setting that was never stored counts as on.
    const bool wanted = m_defaults.boolValue(stored::settingMenuBarIconEnabled, true);
    if (!wanted) {
        // The icon is hidden and not deleted, so switching it on again reuses the same icon, menu
        // and connections.
        if (m_tray)
            m_tray->hide();
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(menuBarIcon(), this);
        m_tray->setToolTip(QStringLiteral("VeilBrook"));
        // setContextMenu() does not take ownership, so the menu is kept in a member of its own.
        m_trayMenu = std::make_unique<QMenu>();
        m_trayMenu->setObjectName(QStringLiteral("trayMenu"));
        // Filled once now, so that the menu has its items before it is first opened.
        rebuildTrayMenu();
        // The shortcuts and the labels are read afresh each time it opens.
        connect(m_trayMenu.get(), &QMenu::aboutToShow, this, &AppDelegate::rebuildTrayMenu);
        m_tray->setContextMenu(m_trayMenu.get());
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                showMainWindow();
        });
    }
    m_tray->show();
}

// Empties the menu and fills it again from the current bindings and the capture and recording
// states. It runs each time the menu opens, and also after changed bindings, scrolling phases and
// launch. clear() deletes the actions the menu owns, so no pointer to an item may be kept across a
// call, and a handler that runs while an item is being triggered must not call this directly.
void AppDelegate::rebuildTrayMenu()
{
    // There is no menu until the tray icon has been wanted for the first time.
    if (!m_trayMenu)
        return;
    // Only actions that have a handler hold their global shortcut, so only
    // they show one.
    const HotKeyBindingMap bindings = HotKeyBindings::effective(m_defaults.stringValue(stored::settingHotkeys));
    const auto shortcut = [&bindings](HotKeyAction action) -> std::optional<QKeySequence> {
        const auto it = bindings.find(action);
        if (it == bindings.end() || !HotKeyCenter::shared().hasHandler(action))
            return std::nullopt;
        return HotKeyDisplay::keyboardShortcut(it->second);
    };
    QMenu& menu = *m_trayMenu;
    menu.clear();
    showShortcut(menu.addAction(QStringLiteral("Capture Area"), this, [this] { capture(CaptureMode::area, 0); }),
        shortcut(HotKeyAction::captureArea));
    showShortcut(menu.addAction(QStringLiteral("Capture Window"), this, [this] { capture(CaptureMode::window, 0); }),
        shortcut(HotKeyAction::captureWindow));
    showShortcut(
        menu.addAction(QStringLiteral("Capture Screen"), this, [this] { capture(CaptureMode::fullscreen, 0); }),
        shortcut(HotKeyAction::captureFullscreen));
    showShortcut(menu.addAction(scrollingCaptureActive() ? QStringLiteral("Stop Scrolling Capture")
                                                         : QStringLiteral("Scrolling Capture"),
                     this, &AppDelegate::toggleScrollingCapture),
        shortcut(HotKeyAction::captureScrolling));
    menu.addSeparator();
    // Asks only for a recorder that already exists; opening the menu should not build one. No
    // recorder means not busy.
    const RecordingController* recorder = m_services->recordingIfBuilt();
    const bool recordingBusy = recorder && recorder->busy();
    // The titles are MainMenu's constants because updateRecordingTitles() finds this item again by
    // its text.
    showShortcut(menu.addAction(recordingBusy ? MainMenu::stopRecordingTitle : MainMenu::recordTitle, this,
                     &AppDelegate::toggleRecording),
        shortcut(HotKeyAction::record));
    menu.addSeparator();
    // "&&": a single "&" would mark a mnemonic and not be shown.
    showShortcut(menu.addAction(QStringLiteral("Redact Text && Copy Clipboard"), this, &AppDelegate::redactAndCopy),
        shortcut(HotKeyAction::redactClipboard));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Open VeilBrook"), this, &AppDelegate::showMainWindow);
    // This key and the one for quitting are fixed and do not come from the stored bindings.
    showShortcut(menu.addAction(QStringLiteral("Settings\u2026"), this, &AppDelegate::showSettings),
        QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu.addSeparator();
    showShortcut(menu.addAction(QStringLiteral("Quit VeilBrook"), qApp, &QCoreApplication::quit),
        QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void AppDelegate::redactAndCopy()
{
    m_clipboardFlow->run();
}

// Shared by the tray, the global shortcuts and the main window's captureRequested signal. The
// first two pass a delay of 0; the window's signal supplies its own.
void AppDelegate::capture(CaptureMode mode, double delaySeconds)
{
    m_services->capture().beginCapture(mode, delaySeconds);
}

void AppDelegate::toggleScrollingCapture()
{
    ScrollingCaptureController& scrolling = m_services->scrolling();
    // The flag keeps the connection single, since a second one would run the slot twice for each
    // phase. It is made before toggle(), so that the very first phase change is seen.
    if (!m_followsScrolling) {
        m_followsScrolling = true;
        // Queued: the tray's items are rebuilt, and the one that started
        // the toggle must not go while it is still being triggered.
        connect(&scrolling, &ScrollingCaptureController::phaseChanged, this, &AppDelegate::scrollingPhaseChanged,
            Qt::QueuedConnection);
    }
    scrolling.toggle();
}

bool AppDelegate::scrollingCaptureActive() const
{
    // A controller that was never built cannot be capturing, so it is not built just to answer
    // this.
    const ScrollingCaptureController* scrolling = m_services->scrollingIfBuilt();
    return scrolling && scrolling->phase() != ScrollingCaptureController::Phase::idle;
}

void AppDelegate::scrollingPhaseChanged()
{
    rebuildTrayMenu();
    if (m_mainWindow)
        m_mainWindow->mainMenu()->setScrollingCaptureActive(scrollingCaptureActive());
}

void AppDelegate::toggleRecording()
{
    // The connection must exist before the toggle, or the titles would miss the first phase
    // change.
    watchRecording();
    m_services->recording().toggle();
}

void AppDelegate::watchRecording()
{
    if (m_watchingRecording)
        return;
    m_watchingRecording = true;
    // recording() builds the recorder if needed, which is why this waits for the first toggle.
    connect(&m_services->recording(), &RecordingController::phaseChanged, this, &AppDelegate::updateRecordingTitles);
}

void AppDelegate::updateRecordingTitles()
{
    const RecordingController* recorder = m_services->recordingIfBuilt();
    const bool busy = recorder && recorder->busy();
    if (m_mainWindow && m_mainWindow->mainMenu())
        m_mainWindow->mainMenu()->setRecordingBusy(busy);
    // The item is renamed in place and the menu not rebuilt, because this can run while that very
    // item is being triggered. Either title is matched, so repeated calls with the same state are
    // harmless.
    if (m_trayMenu)
        for (QAction* action : m_trayMenu->actions())
            if (action->text() == MainMenu::recordTitle || action->text() == MainMenu::stopRecordingTitle)
                action->setText(busy ? MainMenu::stopRecordingTitle : MainMenu::recordTitle);
}

void AppDelegate::installHotKeyHandlers()
{
    // The container is reached when the key is pressed, so what is built on
    // first use is built then.
    HotKeyCenter& hotKeys = HotKeyCenter::shared();
    hotKeys.setHandler(HotKeyAction::redactClipboard, [this] { redactAndCopy(); });
    hotKeys.setHandler(HotKeyAction::captureArea, [this] { capture(CaptureMode::area, 0); });
    hotKeys.setHandler(HotKeyAction::captureWindow, [this] { capture(CaptureMode::window, 0); });
    hotKeys.setHandler(HotKeyAction::captureFullscreen, [this] { capture(CaptureMode::fullscreen, 0); });
    hotKeys.setHandler(HotKeyAction::captureScrolling, [this] { toggleScrollingCapture(); });
    hotKeys.setHandler(HotKeyAction::record, [this] { toggleRecording(); });
}

// Builds the window on the first call and only brings it forward on later ones. The connections
// are made inside the creation branch; outside it, each call would add another set and one click
// would start several actions.
void AppDelegate::showMainWindow()
{
    if (!m_mainWindow) {
        m_mainWindow = new MainWindow(MainWindow::Services { .workspace = m_services->workspace(),
                                          .history = m_services->history(),
                                          .cliHistory = m_services->cliHistory(),
                                          .router = m_services->router(),
                                          .captureStore = &m_services->captureStore() },
            m_defaults);
        connect(m_mainWindow, &MainWindow::settingsRequested, this, &AppDelegate::showSettings);
        connect(m_mainWindow, &MainWindow::captureRequested, this, &AppDelegate::capture);
        connect(
            m_mainWindow->mainMenu(), &MainMenu::scrollingCaptureToggled, this, &AppDelegate::toggleScrollingCapture);
        // A scrolling capture or a recording may have been started from the tray or by shortcut
        // before this window existed, so its menu is brought up to date here and by
        // updateRecordingTitles() below.
        m_mainWindow->mainMenu()->setScrollingCaptureActive(scrollingCaptureActive());
        connect(m_mainWindow, &MainWindow::recordToggleRequested, this, &AppDelegate::toggleRecording);
        updateRecordingTitles();
    }
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

// Like the main window, built once and then reused. The watermark store is fetched during that
// first build, which must happen on the GUI thread.
void AppDelegate::showSettings()
{
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindow(SettingsWindow::Dependencies { .defaults = &m_defaults,
            .router = &m_services->router(),
            .reloadUserRules = [this] { m_services->reloadUserRules(); },
            .hotKeys = &HotKeyCenter::shared(),
            .watermark = &WatermarkStore::shared() });
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

// Sorts the paths into videos and one rules file, then sends each kind to its window. Two rules
// files and one video give a single video request and an import of the first rules file; the
// second rules file, and files of neither kind, are passed over. The suffix is compared in lower
// case, so "Team.VeilbrookRules" is recognised too.
void AppDelegate::openFiles(const QStringList& paths)
{
    QList<QUrl> videos;
    std::optional<QUrl> rules;
    for (const QString& path : paths) {
        if (QFileInfo(path).suffix().toLower() == QLatin1String("veilbrookrules")) {
            if (!rules)
                rules = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        } else if (VideoFile::isVideo(QUrl::fromLocalFile(path))) {
            videos << QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        }
    }
    if (!videos.isEmpty()) {
        // The window comes first so that it is there to take the request from the router.
        showMainWindow();
        m_services->router().setLoadVideoRequest(LoadVideoRequest { .urls = videos });
    }
    if (rules) {
        // The Rules tab takes the request when it shows.
        m_services->router().setImportRulesRequest(ImportRulesRequest { .url = *rules });
        // The tab is stored before the settings window is shown, with the import request already
        // waiting in the router.
        m_defaults.setValue(stored::settingSettingsTab, QStringLiteral("rules"));
        showSettings();
    }
}

void AppDelegate::applicationDidFinishLaunching(bool soleInstance)
{
    // Another running instance may still be using its scratch files, so leftovers are swept only
    // when this is the sole one.
    if (soleInstance) {
        DecryptedVideoScratch::sweepOrphans();
        m_services->recordingScratch().sweep();
    }
    // Captures hand the focus back to the application the user was in.
    FocusHandoff::beginTrackingPreviousApp();
    // The handlers are in place before the bindings are registered, so every
    // bound action with a handler is registered.
    installHotKeyHandlers();
    HotKeyCenter::shared().applyStoredBindings();
    // The constructor filled the menu before the handlers above were installed, and items without
    // a handler show no shortcut; this rebuild adds them.
    rebuildTrayMenu();
}

// Runs on aboutToQuit, while the services and windows still exist. The services prepare first,
// then the global keys are given back; the event handler is removed only if one was installed.
void AppDelegate::applicationWillTerminate()
{
    m_services->prepareForTermination();
    HotKeyCenter& hotKeys = HotKeyCenter::shared();
    hotKeys.removeAllRegistrations();
    if (hotKeys.eventHandlerInstalled())
        hotKeys.removeEventHandler();
}

} // namespace veilbrook
