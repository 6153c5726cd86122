#pragma once

#include "Capture/CaptureMode.h"
#include "MainWindow/MainWindow.h"
#include "Shell/AppServices.h"

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QSystemTrayIcon;
class QMenu;
class QWidget;

namespace veilbrook {

class RedactClipboardFlow;
class UserDefaults;

// The application's life: builds the services, shows the main window, keeps
// the tray item and its menu in step with "veilbrook.menuBarIconEnabled" and
// the shortcuts, wires the global shortcuts, takes files handed to the
// application, and on termination saves what is pending and releases the
// shortcuts. Closing the last window does not quit; quitting is explicit.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(UserDefaults& defaults, QObject* parent = nullptr);
    ~AppDelegate() override;

    AppServices& services() { return *m_services; }
    MainWindow* mainWindow() const { return m_mainWindow; }
    bool trayIconPresent() const;

    // The main window, created again when it was closed and destroyed.
    void showMainWindow();
    void showSettings();
    // Files from the command line or from a second launch.
    void openFiles(const QStringList& paths);
    // Once this process is the one running instance: empties the scratch
    // folders that hold plain copies (decrypted videos, raw recordings) from
    // earlier runs, only when
    // `soleInstance` (the instance lock is held), since another instance's
    // files would be swept too.
    void applicationDidFinishLaunching(bool soleInstance);
    void applicationWillTerminate();

    // The redact-clipboard flow on this container; a call during a run does nothing.
    void redactAndCopy();
    // A still capture through the container's capture coordinator (built on first use).
    void capture(CaptureMode mode, double delaySeconds);
    // Starts a scrolling capture, or stops the one under way (the
    // controller is built on first use).
    void toggleScrollingCapture();
    // Starts, cancels or stops a recording through the container's recorder
    // (built on first use).
    void toggleRecording();
    RedactClipboardFlow& clipboardFlow() { return *m_clipboardFlow; }
    // The tray item's menu (rebuilt before it opens and when the shortcuts change).
    QMenu* trayMenu() const { return m_trayMenu.get(); }

    // The tray image, drawn here.
    static QIcon menuBarIcon();

private:
    void updateTrayIcon();
    void rebuildTrayMenu();
    void installHotKeyHandlers();
    // Whether a scrolling capture is under way; builds nothing.
    bool scrollingCaptureActive() const;
    // The menus follow the scrolling capture's phase.
    void scrollingPhaseChanged();
    // The menus' recording items follow the recorder's phase.
    void watchRecording();
    void updateRecordingTitles();

    UserDefaults& m_defaults;
    std::unique_ptr<AppServices> m_services;
    QPointer<MainWindow> m_mainWindow;
    QPointer<QWidget> m_settingsWindow;
    QSystemTrayIcon* m_tray = nullptr;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<RedactClipboardFlow> m_clipboardFlow;
    bool m_followsScrolling = false;
    bool m_watchingRecording = false;
};

} // namespace veilbrook
