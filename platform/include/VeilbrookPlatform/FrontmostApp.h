#pragma once

#include <QString>

#include <optional>

namespace veilbrook {

// Name of the application that owns the X11 active window (its WM_CLASS class
// name), or nothing when there is no X server, no active window, or the active
// window belongs to this process.
std::optional<QString> frontmostApplicationName();

} // namespace veilbrook
