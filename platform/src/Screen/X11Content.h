#pragma once

#include "Screen/XcbSession.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QRect>
#include <QRegion>

#include <vector>

namespace veilbrook::x11 {

// The monitors of the screen: RandR 1.5 monitors (so monitors made with
// `xrandr --setmonitor` count), else the active CRTCs, else the root window.
// Points follow the rule of qtScreenFactor. Throws ScreenListingError when
// not even the root can be described.
std::vector<ScreenDisplay> listDisplays(const XcbSession& session);

// The windows on screen, front to back: the window manager's clients from
// _NET_CLIENT_LIST_STACKING (without one, the root's mapped children), and
// in front of them this process's own override-redirect windows (menus,
// overlays, cards). Throws ScreenListingError on any failure other than a
// window that disappears while it is listed.
std::vector<ScreenWindow> listWindows(const XcbSession& session, const std::vector<ScreenDisplay>& displays);

// A direct child of the root, as stacked, bottom first.
struct TopLevel {
    xcb_window_t window = 0;
    QRect rect; // root pixels, border included
    bool drawn = false; // mapped and viewable, of class InputOutput
    bool opaque = false; // drawn, rectangular and without an alpha channel: hides what is below
    bool shaped = false; // its bounding shape is not its rectangle
    int border = 0; // the border's width; the shape's origin lies inside it
    std::uint8_t depth = 0;
    xcb_visualid_t visual = 0;
};
// Nothing on failure.
std::optional<std::vector<TopLevel>> stackedTopLevels(const XcbSession& session);

// The drawn top-levels that are this process's windows (its own
// _NET_WM_PID, on the top-level or, under a window manager's frame, on a
// child of it), whether listed or not. Nothing on failure.
std::optional<std::vector<xcb_window_t>> ownTopLevels(const XcbSession& session, const std::vector<TopLevel>& tops);

// The root's child that holds `window` (the window itself when it is one);
// `answer` is gone when the window no longer exists.
xcb_window_t topLevelOf(const XcbSession& session, xcb_window_t window, Answer& answer);

// One entry per distinct owner of the windows, in window order.
std::vector<ScreenApplication> applicationsOf(const std::vector<ScreenWindow>& windows);

// What of `area` (root pixels) a capture must fill: every visible part (of
// a shaped window, within its bounding shape) of this process's windows, listed or not, and of the windows in
// `maskedWindows` (client or top-level ids; one that has gone is skipped),
// less what opaque windows above them cover. Call it inside a ServerGrab
// that also holds the read of the pixels. Nothing when the stacking cannot be
// read or a masked window cannot be placed: show nothing rather than risk it.
std::optional<QRegion> hiddenRegion(
    const XcbSession& session, const QRect& area, const std::vector<std::uint32_t>& maskedWindows);

} // namespace veilbrook::x11
