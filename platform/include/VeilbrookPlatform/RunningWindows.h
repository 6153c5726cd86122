#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace veilbrook {

// A top-level window of the X display and the program behind it.
struct RunningWindow {
    QString wmClass; // the class part of WM_CLASS, the program's name
    QString wmInstance; // the instance part of WM_CLASS
    std::uint32_t pid = 0; // _NET_WM_PID; 0 when the window does not say
};

// The managed windows of the X display named by $DISPLAY (the window
// manager's client list, or the root's children without one), in stacking
// order of the list; windows without WM_CLASS are left out. Empty without a
// display.
std::vector<RunningWindow> runningWindows();

} // namespace veilbrook
