#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

namespace veilbrook::test {

class PrivateDisplay;

// What a program needs to show its windows on `display`: the xcb platform
// and that display, never the session's Wayland one.
QProcessEnvironment displayEnvironment(const PrivateDisplay& display);

// A window manager (openbox) on a test's private display, as a person's
// desktop has one: it decorates, places and focuses windows. Ended with the
// test.
class WindowManager {
public:
    explicit WindowManager(const PrivateDisplay& display);
    ~WindowManager();
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Starts it and waits until it manages the display; why it could not,
    // or empty when it runs.
    QString start();

private:
    const PrivateDisplay& m_display;
    QProcess m_process;
};

} // namespace veilbrook::test
