#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace veilbrook {

// An application the user can be handed back to: its active top-level window
// and the process behind it.
struct RunningApplication {
    std::uint32_t windowID = 0; // the client window that was active
    std::uint32_t pid = 0; // _NET_WM_PID; 0 when the window does not say
    QString name; // the class part of WM_CLASS
    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// Remembers which other application was last active and hands activation
// back to it once a capture no longer needs the focus. GUI thread only.
namespace FocusHandoff {

// Starts following activations, once per process.
void beginTrackingPreviousApp();
// The application to return to: the active one when it is not this
// application, else the last other one seen active; may be none.
std::optional<RunningApplication> handBackTarget();
// The active application as last seen, this one included; before anything
// was seen, handBackTarget().
std::optional<RunningApplication> frontmost();
// Whether `app` is this application.
bool isThisApplication(const RunningApplication& app);
// Activates `app` unless it is none, gone, or this application; answers
// whether activation was asked for.
bool yield(const std::optional<RunningApplication>& app);

} // namespace FocusHandoff

} // namespace veilbrook
