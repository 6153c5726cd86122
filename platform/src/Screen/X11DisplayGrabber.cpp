/*
 * Produces frames of one display for a recording, over an X connection and a pixel reader that are
 * kept from frame to frame. Opening looks the wanted display up in a fresh listing, insists on an
 * unchanged pixel size and moves the connection into the grabber. Each grab lists displays and
 * windows again, lets the caller choose what to mask, then takes the hidden region and the pixels
 * under one server grab. Masks are painted before the pointer, so the pointer stays visible over
 * them. Listing and read failures during a grab come back as a status, while a failed opening
 * throws.
 */
#include "Screen/X11Content.h"
#include "Screen/X11Pixels.h"
#include "VeilbrookPlatform/DisplayFrameGrabber.h"

#include <cstdlib>
#include <optional>

namespace veilbrook {

namespace {

using namespace x11;

// IDs are compared over the whole list before any name, so an ID match wins even if an earlier
// entry has the wanted name. An empty name matches nothing, or two unnamed displays could be taken
// for each other. The result points into `displays` and lasts only as long as that vector is left
// alone.
const ScreenDisplay* findDisplay(const std::vector<ScreenDisplay>& displays, const ScreenDisplay& wanted)
{
    for (const ScreenDisplay& display : displays)
        if (display.displayID == wanted.displayID)
            return &display;
    for (const ScreenDisplay& display : displays)
        if (!wanted.name.isEmpty() && display.name == wanted.name)
            return &display;
    return nullptr;
}

class X11DisplayGrabber final : public DisplayFrameGrabber {
public:
    X11DisplayGrabber(XcbSession session, const ScreenDisplay& display, const DisplayGrabberOptions& options)
        : m_session(std::move(session))
        , m_display(display)
        , m_size(display.pixelBounds.size())
        , m_showsCursor(options.showsCursor)
        , m_reader(
              m_session, m_size, m_session.screen().root_depth, m_session.screen().root_visual, options.sharedMemory)
    {
        if (!m_reader.usable())
            throw ScreenListingError("the screen's pixels are of a kind that cannot be read");
    }

    DisplayGrab grab(const WindowsToMask& windowsToMask) override
    {
        DisplayGrab result;
        if (m_session.broken()) {
            result.status = DisplayGrab::Status::connectionLost;
            return result;
        }
        // Nothing asks for events; errors of requests without replies would
        // otherwise pile up on a connection kept this long.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_session.connection()))
            std::free(event);
        ShareableContent content;
        try {
            content.displays = listDisplays(m_session);
        } catch (const ScreenListingError&) {
            return unreadable();
        }
        const ScreenDisplay* display = findDisplay(content.displays, m_display);
        if (!display) {
            result.status = DisplayGrab::Status::displayGone;
            return result;
        }
        // The reader and its segment are built for `m_size`, so another size ends here. A display
        // that has only moved carries on, because the area comes from the new listing.
        if (display->pixelBounds.size() != m_size) {
            result.status = DisplayGrab::Status::displayResized;
            return result;
        }
        result.display = *display;
        const QRect area = display->pixelBounds;
        std::vector<std::uint32_t> masked;
        try {
            content.windows = listWindows(m_session, content.displays);
            content.applications = applicationsOf(content.windows);
            // The callback runs before the ServerGrab below is taken, so the time it needs is not
            // spent inside it. Its exceptions end in the same handler as a failed listing.
            if (windowsToMask)
                masked = windowsToMask(content);
        } catch (const std::exception&) {
            return unreadable();
        }
        QImage image(m_size, QImage::Format_RGB32);
        if (image.isNull())
            return unreadable();
        QRegion hidden;
        {
            // Stacking, geometry and pixels from one moment.
            const ServerGrab serverGrab(m_session);
            const QRect rootRect(0, 0, m_session.screen().width_in_pixels, m_session.screen().height_in_pixels);
            if (!rootRect.contains(area))
                return unreadable();
            auto region = hiddenRegion(m_session, area, masked);
            if (!region)
                return unreadable();
            hidden = std::move(*region);
            Answer answer = Answer::ok;
            if (!m_reader.read(m_session.root(), area.topLeft(), image, answer))
                return unreadable();
        }
        // The region is in root pixels and the image starts at the display's corner: with the
        // display at (1920, 0), a hidden part at root x 2000 is filled from image x 80.
        fillMasked(image, hidden.translated(-area.topLeft()), recordingMaskFill);
        if (m_showsCursor)
            drawPointer(m_session, image, area);
        // `drawPointer` reports no failure, so a connection lost while it ran shows only here.
        if (m_session.broken())
            return unreadable();
        result.status = DisplayGrab::Status::frame;
        result.image = std::move(image);
        return result;
    }

private:
    DisplayGrab unreadable() const
    {
        DisplayGrab result;
        result.status = m_session.broken() ? DisplayGrab::Status::connectionLost : DisplayGrab::Status::unreadable;
        return result;
    }

    // Must stay declared before `m_reader`, which refers to this member: it is built first and
    // destroyed last, so the reader can still detach its segment over a live connection.
    XcbSession m_session;
    ScreenDisplay m_display;
    QSize m_size;
    bool m_showsCursor = true;
    PixelReader m_reader;
};

} // namespace

std::unique_ptr<DisplayFrameGrabber> openX11DisplayGrabber(
    const ScreenDisplay& display, const DisplayGrabberOptions& options)
{
    auto session = XcbSession::open(options.displayName);
    if (!session)
        throw ScreenListingError("the X display cannot be opened");
    const std::vector<ScreenDisplay> displays = listDisplays(*session);
    const ScreenDisplay* found = findDisplay(displays, display);
    if (!found || found->pixelBounds.isEmpty())
        throw ScreenListingError("the display is no longer connected");
    if (found->pixelBounds.size() != display.pixelBounds.size())
        throw ScreenListingError("the display changed its size");
    // The entry just found is passed on rather than the caller's, so the grabber starts from the
    // ID, name and position of this listing.
    return std::make_unique<X11DisplayGrabber>(std::move(*session), *found, options);
}

} // namespace veilbrook
