#pragma once

#include "VeilbrookPlatform/Error.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

// What every masked or covered part of a still capture is filled with: a
// flat colour, never anything derived from the pixels underneath.
inline constexpr QRgb screenMaskFill = 0xff2b2b2b;

// One monitor of the X screen. Points are the window system's logical units
// (what Qt's QScreen::geometry() reports); pixels are X root-window pixels.
struct ScreenDisplay {
    std::uint32_t displayID = 0; // stable for the session; 0 never names a display
    QString name; // the monitor's output name ("HDMI-1"), as QScreen::name() gives it
    QRectF bounds; // global points, origin at the top-left of the whole desktop, y down
    QRect pixelBounds; // the same monitor in root-window pixels
    double scale = 1.0; // pixels per point on this monitor (may be fractional)
    bool primary = false;
};

// The program behind one or more windows.
struct ScreenApplication {
    std::uint32_t pid = 0; // _NET_WM_PID; 0 when no window says
    QString wmClass; // the class part of WM_CLASS
    QString wmInstance; // the instance part of WM_CLASS
    bool isThisProcess = false;
};

// One window on screen, front to back in ShareableContent::windows.
struct ScreenWindow {
    std::uint32_t windowID = 0; // the client (or, unmanaged, top-level) X window
    QRectF frame; // global points, frame extents included, origin top-left, y down
    QRect pixelFrame; // the same in root-window pixels
    QString title; // _NET_WM_NAME, else WM_NAME
    std::optional<ScreenApplication> owner;
    bool overrideRedirect = false; // menus, tooltips, panels of this process
};

// Everything a capture may choose from at one moment.
struct ShareableContent {
    std::vector<ScreenDisplay> displays; // primary first, then by position
    std::vector<ScreenWindow> windows; // front to back, on screen only
    std::vector<ScreenApplication> applications; // one per distinct owner, in window order
};

// The display could not be listed at all (no X server, Wayland without
// XWayland, a refused connection).
class ScreenListingError : public Error {
public:
    using Error::Error;
};

// The window system's screen: lists what is on it and grabs pixels. Every
// call opens what it needs and keeps nothing; safe from any thread, blocking.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;

    // Throws ScreenListingError when the display cannot be listed.
    virtual ShareableContent content() = 0;

    // Pixels of `pixelRect` (root-window pixels) scaled to `outputSize`, with
    // every window in `maskedWindows`, and every window of this process
    // listed or not, filled wherever it is visible inside the rectangle,
    // before any pixel leaves this call. Null image on failure.
    virtual QImage grabDisplayArea(const QRect& pixelRect, const QSize& outputSize,
        const std::vector<std::uint32_t>& maskedWindows, bool showsCursor)
        = 0;

    // One window alone, frame included, scaled to `outputSize`: its own
    // contents where a compositing manager keeps them, else its visible area
    // with every part covered by another window filled. Null image on failure.
    virtual QImage grabWindow(std::uint32_t windowID, const QSize& outputSize, bool showsCursor) = 0;
};

// The X11 screen named by $DISPLAY.
std::shared_ptr<ScreenSource> x11ScreenSource();

struct X11ScreenOptions {
    QString displayName; // empty: $DISPLAY
    bool sharedMemory = true; // read pixels through MIT-SHM when the server offers it
};
// An X11 screen chosen by `options`.
std::shared_ptr<ScreenSource> x11ScreenSource(const X11ScreenOptions& options);

} // namespace veilbrook
