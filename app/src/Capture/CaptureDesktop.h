#pragma once

#include "Capture/FocusHandoff.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class QScreen;

namespace veilbrook {

class UserDefaults;

// What the still capture, the scrolling capture, the recorder and the card
// actions ask of the window system and of the user: the screen under the
// pointer, the focus, the countdown and the shutter, the modal alerts and the
// main window. The system's is SystemCaptureDesktop; tests use a fake. GUI
// thread only.
class CaptureDesktop {
public:
    // Who asks for the screen, which the permission guidance names.
    enum class ScreenUse { capture, recording };

    virtual ~CaptureDesktop() = default;

    // The frontmost application other than this one.
    virtual std::optional<QString> frontmostApp() = 0;
    // The application to return the focus to after a scrolling capture's
    // pick: the frontmost one, or the last one before this one was.
    virtual std::optional<RunningApplication> handBackTarget() = 0;
    // The frontmost application, this one included: where a still capture
    // returns the focus.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // Activates the application unless it is none or gone; answers whether
    // another application was asked to activate. For this application its
    // window that was active comes forward again, so the focus does not fall
    // to whatever lies behind it.
    virtual bool yieldFocus(const std::optional<RunningApplication>& app) = 0;
    // The display the pointer is on, among the listed ones (else the first).
    virtual std::optional<ScreenDisplay> displayUnderPointer(const ShareableContent& content) = 0;
    // The screen showing that display; nothing when none does.
    virtual QScreen* screenOf(const ScreenDisplay& display) = 0;
    // Counts down `seconds` in the countdown panel; `done` learns whether the
    // whole countdown ran (false when another countdown replaced it).
    virtual void countdown(int seconds, std::function<void(bool completed)> done) = 0;
    virtual void playShutter() = 0;
    // The screen could not be listed at all: how to make it readable.
    virtual void presentPermissionGuidance(ScreenUse use) = 0;
    // Modal over the application and brought forward, never waited for: a
    // warning, and a notice.
    virtual void alert(const QString& title, const QString& text) = 0;
    virtual void notice(const QString& title, const QString& text) = 0;
    // Shows the main window (made if there is none) and brings it forward.
    virtual void raiseMainWindow() = 0;
    virtual QDateTime now() = 0;

    // The display of `content` whose name is `screenName`, else the first
    // display; none when nothing is listed.
    static std::optional<ScreenDisplay> displayNamed(
        const ShareableContent& content, const std::optional<QString>& screenName);
    static std::optional<ScreenDisplay> displayWithID(const ShareableContent& content, std::uint32_t displayID);
};

// The desktop of this process: X11 focus and activation, Qt's screens, the
// shared countdown panel, the shutter sound and Qt's message boxes.
class SystemCaptureDesktop final : public CaptureDesktop {
public:
    explicit SystemCaptureDesktop(const UserDefaults& defaults);

    // How the main window is shown; without one, the top-level window named
    // "main" is shown and raised if there is one.
    void setMainWindowRaiser(std::function<void()> raiser) { m_raiseMainWindow = std::move(raiser); }

    std::optional<QString> frontmostApp() override;
    std::optional<RunningApplication> handBackTarget() override;
    std::optional<RunningApplication> frontmostApplication() override;
    bool yieldFocus(const std::optional<RunningApplication>& app) override;
    std::optional<ScreenDisplay> displayUnderPointer(const ShareableContent& content) override;
    QScreen* screenOf(const ScreenDisplay& display) override;
    void countdown(int seconds, std::function<void(bool completed)> done) override;
    void playShutter() override;
    void presentPermissionGuidance(ScreenUse use) override;
    void alert(const QString& title, const QString& text) override;
    void notice(const QString& title, const QString& text) override;
    void raiseMainWindow() override;
    QDateTime now() override;

private:
    const UserDefaults& m_defaults;
    std::function<void()> m_raiseMainWindow;
};

} // namespace veilbrook
