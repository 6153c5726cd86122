#pragma once

#include "Capture/CaptureMode.h"
#include "Help/ShortcutsHelpSheet.h"

#include <QDialog>
#include <QMainWindow>
#include <QPointer>

namespace veilbrook {

class AppRouter;
class CaptureAdoption;
class CaptureStore;
class CLIHistoryStore;
class ContentView;
class HistoryStore;
class MainMenu;
class OnboardingSheet;
class ScreenCaptureAccess;
class StitchScreenshotsCommand;
class UserDefaults;
class WorkspaceModel;

// The application's main window: identifier "main", title "VeilBrook",
// showing the content view over the container's workspace.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int defaultWidth = 1180;
    static constexpr int defaultHeight = 720;

    // What the window shows and posts to; all outlive the window.
    struct Services {
        WorkspaceModel& workspace;
        HistoryStore& history;
        CLIHistoryStore& cliHistory;
        AppRouter& router;
        // The cards whose captures and recordings the window takes over.
        CaptureStore* captureStore = nullptr;
    };

    MainWindow(Services services, UserDefaults& defaults, QWidget* parent = nullptr);
    // `access` answers whether screen capture is possible (tests give their own).
    MainWindow(Services services, UserDefaults& defaults, ScreenCaptureAccess& access, QWidget* parent = nullptr);
    ~MainWindow() override;

    ContentView* contentView() const { return m_content; }
    MainMenu* mainMenu() const { return m_menu; }
    // The "Stitch Screenshots…" command the stitch request runs.
    StitchScreenshotsCommand* stitchCommand() const { return m_stitch; }
    // What the open-capture and open-recording requests run; null without a capture store.
    CaptureAdoption* adoption() const { return m_adoption; }
    // The D-Bus help sheet while it shows.
    ShortcutsHelpSheet* shortcutsHelp() const { return m_shortcutsHelp; }

    // Whether the welcome sheet opens when the window is first shown: on first
    // use, and again while capture is not possible unless the user asked not
    // to be reminded. Decided when the window is built.
    bool welcomeDueAtLaunch() const { return m_welcomeDue; }
    // Presents the welcome sheet over the window (again, if it is not
    // showing); closing it by any means marks the welcome as done.
    void showWelcome();
    OnboardingSheet* welcomeSheet() const;
    // Shows the command-line section and brings the window forward.
    void showCommandLine();
    // Takes the router's load-video request, if any, and opens its videos
    // (the open panel for one when it names none).
    void consumeLoadVideoRequest();

signals:
    // The settings window is wanted (on the tab "veilbrook.settingsTab" names).
    void settingsRequested();
    // A still capture is wanted from the Capture menu.
    void captureRequested(CaptureMode mode, double delaySeconds);
    // The Capture menu's recording item was chosen.
    void recordToggleRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showShortcutsHelp(UserDefaults& defaults);
    // Brings this window forward (never another that happens to come first).
    void bringForward();

    ContentView* m_content;
    AppRouter& m_router;
    MainMenu* m_menu = nullptr;
    StitchScreenshotsCommand* m_stitch = nullptr;
    CaptureAdoption* m_adoption = nullptr;
    QPointer<ShortcutsHelpSheet> m_shortcutsHelp;
    UserDefaults& m_defaults;
    ScreenCaptureAccess& m_access;
    bool m_welcomeDue = false;
    bool m_shownOnce = false;
    QPointer<QDialog> m_welcome;
};

} // namespace veilbrook
