#include "MainWindow/MainWindow.h"

#include "Capture/CaptureStore.h"
#include "Capture/ScreenCaptureAccess.h"
#include "Foundation/AppRouter.h"
#include "Help/OnboardingSheet.h"
#include "Help/ShortcutsHelpSheet.h"
#include "MainWindow/CaptureAdoption.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainMenu.h"
#include "MainWindow/StitchScreenshotsCommand.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"

#include <QMenuBar>
#include <QShowEvent>
#include <QTimer>

namespace veilbrook {

MainWindow::MainWindow(Services services, UserDefaults& defaults, QWidget* parent)
    : MainWindow(services, defaults, ScreenCaptureAccess::system(), parent)
{
}

MainWindow::MainWindow(Services services, UserDefaults& defaults, ScreenCaptureAccess& access, QWidget* parent)
    : QMainWindow(parent)
    , m_router(services.router)
    , m_defaults(defaults)
    , m_access(access)
{
    const bool done = defaults.boolValue(stored::settingOnboardingDone, false);
    const bool suppressed = defaults.boolValue(stored::settingOnboardingSuppressed, false);
    m_welcomeDue = !(done && (suppressed || access.preflight()));

    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("VeilBrook"));
    m_content = new ContentView(services.workspace, services.history, defaults, this);
    setCentralWidget(m_content);
    m_content->installCommandLineSection(services.cliHistory);
    resize(defaultWidth, defaultHeight);

    // Text opened from the clipboard's result panel becomes the input; the
    // unredacted text is not left in the mailbox once the window has it.
    AppRouter& router = services.router;
    WorkspaceModel& workspace = services.workspace;
    const auto takeScrubbedText = [&router, &workspace] {
        const auto request = router.scrubbedTextRequest();
        if (!request || request->original.isEmpty())
            return;
        router.setScrubbedTextRequest(std::nullopt);
        // Text is never put behind a picture, a document or a finished
        // redaction, where it would not show and could join their session.
        if (workspace.inputImage() || !workspace.pages().empty() || workspace.isFinalized())
            workspace.clear();
        workspace.setInputText(request->original);
    };
    connect(&router, &AppRouter::scrubbedTextRequestChanged, this, takeScrubbedText);
    takeScrubbedText();

    // A glossary request opens the glossary at its term; the window's panes
    // post theirs through the router too.
    connect(&router, &AppRouter::glossaryRequestChanged, m_content, [this, &router] {
        if (const auto request = router.glossaryRequest())
            m_content->state().openGlossary(request->term);
    });
    connect(m_content, &ContentView::glossaryRequested, this,
        [&router](const QString& term) { router.setGlossaryRequest(GlossaryRequest { .term = term }); });

    m_menu = new MainMenu(menuBar(), router, defaults, HotKeyCenter::shared(), this);
    connect(m_menu, &MainMenu::settingsRequested, this, &MainWindow::settingsRequested);
    connect(m_menu, &MainMenu::captureRequested, this, &MainWindow::captureRequested);
    connect(m_menu, &MainMenu::recordToggleRequested, this, &MainWindow::recordToggleRequested);

    // A new redaction empties the workspace and shows the empty input again.
    connect(&router, &AppRouter::newRedactionRequestChanged, this, [this, &router, &workspace] {
        if (!router.newRedactionRequest())
            return;
        workspace.clear();
        m_content->state().setStartedTyping(false);
    });
    // The keyboard shortcuts live on the settings' Shortcuts tab.
    connect(&router, &AppRouter::hotkeysHelpRequestChanged, this, [this, &router, &defaults] {
        if (!router.hotkeysHelpRequest())
            return;
        defaults.setValue(stored::settingSettingsTab, QStringLiteral("shortcuts"));
        emit settingsRequested();
    });
    connect(&router, &AppRouter::shortcutsHelpRequestChanged, this, [this, &router, &defaults] {
        if (router.shortcutsHelpRequest())
            showShortcutsHelp(defaults);
    });
    // Screenshots picked by hand are joined into one picture for the workspace.
    m_stitch = new StitchScreenshotsCommand(workspace, m_content->state(), this);
    connect(&router, &AppRouter::stitchRequestChanged, m_stitch, [this, &router] {
        if (router.stitchRequest())
            m_stitch->run();
    });
    connect(&router, &AppRouter::copyImageTextRequestChanged, m_content, [this, &router] {
        if (router.copyImageTextRequest())
            m_content->copyImageText();
    });

    // Videos handed to the application, and the video command of the menu.
    connect(&router, &AppRouter::loadVideoRequestChanged, this, &MainWindow::consumeLoadVideoRequest);

    // A card's capture or recording opened here: the window takes it over
    // and comes forward itself.
    if (services.captureStore) {
        m_adoption = new CaptureAdoption(*services.captureStore, workspace, m_content->state(), this);
        m_adoption->setVideoAdopter(
            [&workspace](const RecordingItem& recording, const QImage& firstFrame, double duration) {
                workspace.clip().adoptRecording(firstFrame, recording.name, recording.sessionID,
                    recording.redactionSource, recording.rawURL.toLocalFile(), duration, recording.scan);
                return true;
            });
        connect(&router, &AppRouter::openCaptureRequestChanged, m_adoption, [this, &router] {
            if (const auto request = router.openCaptureRequest()) {
                m_adoption->adoptCapture(request->captureID);
                bringForward();
            }
        });
        connect(&router, &AppRouter::openRecordingRequestChanged, m_adoption, [this, &router] {
            if (const auto request = router.openRecordingRequest()) {
                m_adoption->adoptRecording(request->recordingID);
                bringForward();
            }
        });
    }

    // The help requests of the menus: the welcome sheet and the command-line
    // section with its guide.
    connect(&router, &AppRouter::welcomeRequestChanged, this, [this, &router] {
        if (router.welcomeRequest())
            showWelcome();
    });
    connect(&router, &AppRouter::cliHelpRequestChanged, this, [this, &router] {
        if (router.cliHelpRequest())
            showCommandLine();
    });
}

MainWindow::~MainWindow()
{
    // Closing while it is the active window would tell the content it was
    // left while its panes are already being taken down.
    removeEventFilter(m_content);
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (event->spontaneous())
        return;
    // A request posted while the window was closed is taken when it opens.
    QTimer::singleShot(0, this, &MainWindow::consumeLoadVideoRequest);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // After the window is on screen, so that the sheet sits over it.
    if (m_welcomeDue)
        QTimer::singleShot(0, this, &MainWindow::showWelcome);
}

OnboardingSheet* MainWindow::welcomeSheet() const
{
    return qobject_cast<OnboardingSheet*>(m_welcome.data());
}

void MainWindow::showWelcome()
{
    if (m_welcome) {
        m_welcome->raise();
        m_welcome->activateWindow();
        return;
    }
    const bool isReshow = m_defaults.boolValue(stored::settingOnboardingDone, false);
    auto* sheet = new OnboardingSheet(isReshow, m_defaults, m_access, this);
    m_welcome = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        m_defaults.setValue(stored::settingOnboardingDone, true);
        sheet->deleteLater();
    });
    sheet->open();
}

void MainWindow::consumeLoadVideoRequest()
{
    const auto request = m_router.loadVideoRequest();
    if (!request)
        return;
    // Taken before acting: the change this makes finds nothing to do.
    m_router.setLoadVideoRequest(std::nullopt);
    if (request->urls.isEmpty())
        m_content->openVideo();
    else
        m_content->openVideos(request->urls);
}

void MainWindow::showCommandLine()
{
    m_content->state().setShowCLI(true);
    bringForward();
}

void MainWindow::bringForward()
{
    show();
    raise();
    activateWindow();
}

void MainWindow::showShortcutsHelp(UserDefaults& defaults)
{
    if (m_shortcutsHelp) {
        m_shortcutsHelp->raise();
        m_shortcutsHelp->activateWindow();
        return;
    }
    m_shortcutsHelp = new ShortcutsHelpSheet(defaults, this);
    m_shortcutsHelp->setWindowModality(Qt::WindowModal);
    m_shortcutsHelp->setAttribute(Qt::WA_DeleteOnClose);
    m_shortcutsHelp->open();
}

} // namespace veilbrook
