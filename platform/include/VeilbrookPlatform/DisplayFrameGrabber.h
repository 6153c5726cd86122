#pragma once

#include "VeilbrookPlatform/ScreenSource.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace veilbrook {

// Which windows to fill in a frame, given what is on screen as it is grabbed.
// Throwing counts as a list that cannot be read.
using WindowsToMask = std::function<std::vector<std::uint32_t>(const ShareableContent&)>;

// One frame asked of a DisplayFrameGrabber.
struct DisplayGrab {
    enum class Status {
        frame, // `image` holds the display's pixels, the windows filled
        unreadable, // the windows or the pixels could not be read this time: nothing to show
        displayGone, // the display was removed: no frame will come again
        displayResized, // the display changed its pixel size: no frame will come again
        connectionLost, // the connection to the window system broke: no frame will come again
    };
    Status status = Status::unreadable;
    // Format_RGB32 (bytes blue, green, red, 255 on this machine), the size of
    // the display's pixels when grabbing began.
    QImage image;
    // The display as listed for this frame (a moved display is followed).
    ScreenDisplay display;
};

// Grabs one display again and again over one connection kept for the
// grabber's life. Each frame lists what is on screen, asks which windows to
// fill, and reads the pixels with the fill applied, this process's windows
// always among the filled. One thread at a time.
class DisplayFrameGrabber {
public:
    virtual ~DisplayFrameGrabber() = default;
    virtual DisplayGrab grab(const WindowsToMask& windowsToMask) = 0;
};

struct DisplayGrabberOptions {
    QString displayName; // empty: $DISPLAY
    bool sharedMemory = true; // read pixels through MIT-SHM when the server offers it
    bool showsCursor = true; // draw the pointer into every frame
};

// A grabber of `display` (found again by its identifier) on an X11 display.
// Throws ScreenListingError when the display cannot be opened, the monitor is
// not there, or its pixels are of a layout that cannot be read.
std::unique_ptr<DisplayFrameGrabber> openX11DisplayGrabber(
    const ScreenDisplay& display, const DisplayGrabberOptions& options);

} // namespace veilbrook
