#pragma once

#include <QUrl>

#include <optional>

namespace veilbrook {

// Whether this session lets the application capture the screen. On Linux that
// is an X11 session: there is no per-application permission to ask for and no
// settings page that grants one, so asking answers the same as checking.
class ScreenCaptureAccess {
public:
    virtual ~ScreenCaptureAccess() = default;

    // Answers without asking the user anything.
    virtual bool preflight() = 0;
    // Asks for access where the desktop can grant it; gives the new answer.
    virtual bool request() = 0;
    // Where the desktop's settings grant access; nothing when no such place exists.
    virtual std::optional<QUrl> settingsLocation() = 0;

    // The session's own answer.
    static ScreenCaptureAccess& system();
};

} // namespace veilbrook
