#pragma once

#include "Capture/CaptureMode.h"
#include "VeilbrookAppKit/HotKeyAction.h"

#include <QObject>
#include <QString>

#include <map>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace veilbrook {

class AppRouter;
class HotKeyCenter;
class UserDefaults;

// The main window's menu bar: File, Capture and Help. Commands about the main
// window post a request to the router; the document and medical-file
// commands run their own flows over the window. The Capture items of global
// shortcuts show the binding in force while that shortcut works, and follow
// "veilbrook.hotkeys" as it changes. The still-capture commands ask for a
// capture through captureRequested, the scrolling capture's command through
// scrollingCaptureToggled, the recording item through recordToggleRequested.
class MainMenu : public QObject {
    Q_OBJECT
public:
    // `hotKeys` tells which global shortcuts work; `window` is what the
    // document flows show their panels over and what Close Window closes.
    MainMenu(QMenuBar* bar, AppRouter& router, UserDefaults& defaults, HotKeyCenter& hotKeys, QWidget* window);

    // The item of a global-shortcut action.
    QAction* actionFor(HotKeyAction action) const;

    // Reads the bindings in force again and shows them.
    void refreshShortcuts();
    // Titles the scrolling-capture item as starting one ("Scrolling
    // Capture") or, while one is under way, as stopping it.
    void setScrollingCaptureActive(bool active);
    // "Stop Recording" while a recording is counting down, starting, running
    // or finishing; "Record Screen" otherwise.
    void setRecordingBusy(bool busy);

    static inline const QString recordTitle = QStringLiteral("Record Screen");
    static inline const QString stopRecordingTitle = QStringLiteral("Stop Recording");

signals:
    void settingsRequested();
    // A still capture is wanted; the timed full-screen command asks for a
    // delay of 5 seconds, every other one for none.
    void captureRequested(CaptureMode mode, double delaySeconds);
    // The scrolling-capture item was chosen: starts one, or stops the one
    // under way.
    void scrollingCaptureToggled();
    // Record Screen or Stop Recording was chosen.
    void recordToggleRequested();

private:
    void buildFile(QMenuBar* bar);
    void buildCapture(QMenuBar* bar);
    void buildHelp(QMenuBar* bar);

    AppRouter& m_router;
    UserDefaults& m_defaults;
    HotKeyCenter& m_hotKeys;
    QWidget* m_window;
    std::map<HotKeyAction, QAction*> m_bound;
};

} // namespace veilbrook
