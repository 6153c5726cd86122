#pragma once

class QWidget;

namespace veilbrook {

// How the floating windows (the card panel, pins, the countdown, the result
// and recording panels) sit on the desktop. GUI thread only.
namespace FloatingWindows {

// Asks the window manager to show `window` on every virtual desktop (on X11,
// _NET_WM_DESKTOP 0xFFFFFFFF); makes its native window. Nothing elsewhere.
void joinEveryDesktop(QWidget* window);
// Whether the see-through parts of a window show what lies beneath: on X11
// only while a compositing manager runs (without one they show black), on
// other platforms always.
bool translucencyAvailable();
// Makes `window` see-through where translucency is available; otherwise it
// is filled with its palette's window colour, so rounded corners and
// translucent fills sit on that colour instead of black. Answers whether it
// was made see-through.
bool useTranslucentBackground(QWidget* window);

} // namespace FloatingWindows

} // namespace veilbrook
