#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace veilbrook {

// The window the window manager names active (_NET_ACTIVE_WINDOW) and the
// program behind it.
struct ActiveWindow {
    std::uint32_t windowID = 0;
    std::uint32_t pid = 0; // _NET_WM_PID; 0 when the window does not say
    QString wmClass; // the class part of WM_CLASS
};

// Each call opens its own connection to `displayName` ($DISPLAY when empty)
// and blocks on the X server: keep them off the GUI thread where they are
// frequent.

// Nothing when there is no display, no window manager saying, or no active window.
std::optional<ActiveWindow> activeWindow(const QString& displayName = {});
// Whether the window still exists; false without a display.
bool windowExists(std::uint32_t windowID, const QString& displayName = {});
// Asks the window manager to activate the window, as a pager would (a
// _NET_ACTIVE_WINDOW message with source indication 2); false when the
// message could not be sent.
bool requestActivation(std::uint32_t windowID, const QString& displayName = {});
// Asks for the window to be shown on every desktop (_NET_WM_DESKTOP
// 0xFFFFFFFF): set as its property, which a window manager reads when the
// window is mapped, and sent as a message, which moves a mapped one. False
// when neither could be sent.
bool showOnAllDesktops(std::uint32_t windowID, const QString& displayName = {});
// Whether a compositing manager runs on the display's screen (it owns the
// _NET_WM_CM_S<screen> selection): only then do see-through windows show
// what lies beneath them. False without a display.
bool compositingManagerRunning(const QString& displayName = {});

} // namespace veilbrook
