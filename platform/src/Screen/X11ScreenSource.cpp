/*
 * Lists what the screen holds and grabs either an area of the root or a single window, scaled to
 * the size asked for. Area grabs keep a connection, a reader and a buffer between calls, while
 * listings and window grabs open a connection each time. A window is read from its own pixmap when
 * a compositing manager runs; without one, or if that fails, it is cut out of the root with its
 * covered parts filled. Masks are painted first, then the pointer, and scaling comes last. Listing
 * throws when it fails, whereas the grabs return a null image.
 */
#include "Screen/X11Content.h"
#include "Screen/X11Pixels.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QPainter>
#include <QRegion>

#include <xcb/composite.h>

#include <mutex>

namespace veilbrook {

namespace {

using namespace x11;

// Larger than any screen; a request beyond it is refused.
constexpr int maxSide = 32768;

// Used for source areas and output sizes alike. The sides alone are not enough: 32768 x 4096 is
// exactly `maxPixels` and passes, 32768 x 4097 does not.
bool validOutput(const QSize& size)
{
    return size.width() >= 1 && size.height() >= 1 && size.width() <= maxSide && size.height() <= maxSide
        && qint64(size.width()) * size.height() <= maxPixels;
}

QImage finished(QImage image, const QSize& outputSize)
{
    if (image.isNull())
        return {};
    if (image.size() != outputSize)
        image = image.scaled(outputSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Checked after scaling, so the caller gets this format whatever `scaled` returned. An image
    // that already fits in size and format is passed on without touching its pixels.
    if (image.format() != QImage::Format_RGBA8888_Premultiplied)
        image = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

bool compositorRuns(const XcbSession& session)
{
    // A compositing manager owns a selection named after its screen, such as _NET_WM_CM_S0 for
    // screen 0. If the atom or the owner cannot be had, the answer is no and the window is cut out
    // of the root instead.
    const xcb_atom_t selection = session.atom("_NET_WM_CM_S" + std::to_string(session.screenNumber()), true);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_connection_t* c = session.connection();
    Answer answer = Answer::ok;
    auto owner = take<xcb_get_selection_owner_reply_t>(
        c,
        [&](xcb_generic_error_t** e) {
            return xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), e);
        },
        answer);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

class X11ScreenSource final : public ScreenSource {
public:
    explicit X11ScreenSource(X11ScreenOptions options)
        : m_options(std::move(options))
    {
    }

    ShareableContent content() override
    {
        auto session = XcbSession::open(m_options.displayName);
        if (!session)
            throw ScreenListingError("the X display cannot be opened");
        ShareableContent content;
        content.displays = listDisplays(*session);
        content.windows = listWindows(*session, content.displays);
        content.applications = applicationsOf(content.windows);
        return content;
    }

    QImage grabDisplayArea(const QRect& pixelRect, const QSize& outputSize,
        const std::vector<std::uint32_t>& maskedWindows, bool showsCursor) override
    {
        if (!validOutput(outputSize) || pixelRect.isEmpty() || !validOutput(pixelRect.size()))
            return {};
        // One connection, one shared segment and one image kept from grab to
        // grab: a new 4K segment and image cost ten times the read itself in
        // page faults. A second caller at the same moment reads on its own.
        const std::unique_lock lock(m_keptMutex, std::try_to_lock);
        if (!lock.owns_lock()) {
            KeptReader own;
            return grabArea(own, pixelRect, outputSize, maskedWindows, showsCursor);
        }
        QImage image = grabArea(m_kept, pixelRect, outputSize, maskedWindows, showsCursor);
        // A broken connection is dropped at once, still under the lock, along with its reader and
        // buffer. The next grab then starts with a new one.
        if (m_kept.session && m_kept.session->broken())
            m_kept = {};
        return image;
    }

    QImage grabWindow(std::uint32_t windowID, const QSize& outputSize, bool showsCursor) override
    {
        if (!validOutput(outputSize))
            return {};
        auto session = XcbSession::open(m_options.displayName);
        if (!session)
            return {};
        Answer answer = Answer::ok;
        // The id may belong to a client inside a window manager's frame. The root's child is what
        // gets stacked and composited, so the grab shows the whole frame.
        const xcb_window_t top = topLevelOf(*session, windowID, answer);
        if (answer != Answer::ok)
            return {};
        if (compositorRuns(*session)) {
            QImage image = composited(*session, top, showsCursor);
            if (!image.isNull())
                return finished(std::move(image), outputSize);
            // The other way would use the same connection, so it is tried only while that is still
            // alive.
            if (session->broken())
                return {};
        }
        return finished(uncomposited(*session, top, showsCursor), outputSize);
    }

private:
    // What a display grab keeps for the next one. The reader refers to the
    // session and goes first (declared after it; replaced before it).
    struct KeptReader {
        std::unique_ptr<XcbSession> session;
        std::unique_ptr<PixelReader> reader;
        QImage buffer;
        KeptReader() = default;
        KeptReader(KeptReader&&) noexcept = default;
        // Written out because the default would assign in declaration order and close the old
        // session first. The old reader would then be destroyed after the session it refers to,
        // although its destructor still uses it to detach the segment.
        KeptReader& operator=(KeptReader&& other) noexcept
        {
            reader = std::move(other.reader);
            session = std::move(other.session);
            buffer = std::move(other.buffer);
            return *this;
        }
        KeptReader(const KeptReader&) = delete;
        KeptReader& operator=(const KeptReader&) = delete;
        ~KeptReader() = default;
    };

    QImage grabArea(KeptReader& kept, const QRect& pixelRect, const QSize& outputSize,
        const std::vector<std::uint32_t>& maskedWindows, bool showsCursor) const
    {
        if (!kept.session || kept.session->broken()) {
            // The reader is tied to the lost session, so both are dropped together before a new
            // connection is opened.
            kept = {};
            auto session = XcbSession::open(m_options.displayName);
            if (!session)
                return {};
            // Held on the heap so that its address stays the same when a `KeptReader` is moved;
            // the reader stores a reference to it.
            kept.session = std::make_unique<XcbSession>(std::move(*session));
        }
        const XcbSession& session = *kept.session;
        xcb_connection_t* c = session.connection();
        // Nothing asks for events; errors of requests without replies would
        // otherwise pile up on a connection kept this long.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
        // Only the size matters to a reader, so an area that moves without changing size keeps the
        // same one.
        if (!kept.reader || kept.reader->size() != pixelRect.size()) {
            // Released first, so that the old segment and the new one do not exist side by side.
            kept.reader.reset();
            kept.reader = std::make_unique<PixelReader>(session, pixelRect.size(), session.screen().root_depth,
                session.screen().root_visual, m_options.sharedMemory);
        }
        if (!kept.reader->usable())
            return {};
        // The caller may still hold the last image; it is never written again.
        if (kept.buffer.size() != pixelRect.size() || !kept.buffer.isDetached())
            kept.buffer = QImage(pixelRect.size(), QImage::Format_RGBA8888_Premultiplied);
        if (kept.buffer.isNull())
            return {};
        QRegion masked;
        {
            // Stacking, geometry and pixels from one moment: nothing moves between them.
            const ServerGrab grab(session);
            // The root's size now: the connection's setup tells it as it was
            // when the connection opened.
            Answer answer = Answer::ok;
            auto geometry = take<xcb_get_geometry_reply_t>(
                c,
                [&](xcb_generic_error_t** e) {
                    return xcb_get_geometry_reply(c, xcb_get_geometry(c, session.root()), e);
                },
                answer);
            // An area reaching beyond the root is refused as a whole rather than clipped, as the
            // server answers such a read with an error.
            if (!geometry || !QRect(0, 0, geometry->width, geometry->height).contains(pixelRect))
                return {};
            auto hidden = hiddenRegion(session, pixelRect, maskedWindows);
            if (!hidden)
                return {};
            // Moved out of the block so that painting happens after the server grab has ended and
            // does not hold up other clients.
            masked = std::move(*hidden);
            if (!kept.reader->read(session.root(), pixelRect.topLeft(), kept.buffer, answer))
                return {};
        }
        // Painted while the buffer is ours alone, so that nothing is copied.
        fillMasked(kept.buffer, masked.translated(-pixelRect.topLeft()));
        if (showsCursor)
            drawPointer(session, kept.buffer, pixelRect);
        if (session.broken())
            return {};
        // Without scaling, the caller's image shares its data with the kept buffer. The next grab
        // finds the buffer no longer detached and allocates another if the caller still holds this
        // one.
        return finished(kept.buffer, outputSize);
    }

    // The window's own pixmap as the compositing manager keeps it.
    QImage composited(const XcbSession& session, xcb_window_t top, bool showsCursor) const
    {
        xcb_connection_t* c = session.connection();
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_composite_id);
        if (!extension || !extension->present)
            return {};
        Answer answer = Answer::ok;
        auto version = take<xcb_composite_query_version_reply_t>(
            c,
            [&](xcb_generic_error_t** e) {
                return xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), e);
            },
            answer);
        // Naming a window's pixmap came with version 0.2 of the extension: 0.1 is turned away, 0.2
        // and 1.0 pass.
        if (!version || (version->major_version == 0 && version->minor_version < 2))
            return {};
        // Both requests are sent before either reply is awaited, which saves a round trip.
        const auto geometryCookie = xcb_get_geometry(c, top);
        const auto attributesCookie = xcb_get_window_attributes(c, top);
        auto geometry = take<xcb_get_geometry_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_get_geometry_reply(c, geometryCookie, e); }, answer);
        auto attributes = take<xcb_get_window_attributes_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_get_window_attributes_reply(c, attributesCookie, e); },
            answer);
        // The server gives out a pixmap only for a viewable window, so a minimised or unmapped one
        // goes to the other path.
        if (!geometry || !attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            return {};
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        // Checked, so that a refusal is known before anything reads from the id.
        Owned<xcb_generic_error_t> error(
            xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, top, pixmap)));
        if (error)
            return {};
        const int border = geometry->border_width;
        // The pixmap includes the border on every side: a window of 800 x 600 with a border of 2
        // is read as 804 x 604.
        const QRect area(0, 0, geometry->width + 2 * border, geometry->height + 2 * border);
        // Depth and visual are the window's own, not the root's, since a window with an alpha
        // channel differs from the root in both.
        QImage image
            = readPixels(session, pixmap, area, geometry->depth, attributes->visual, m_options.sharedMemory, answer);
        // Our name for the pixmap keeps its storage alive on the server, so it is given back
        // whether or not the read worked.
        xcb_free_pixmap(c, pixmap);
        xcb_flush(c);
        // A top-level's position is its place on the root.
        if (showsCursor && !image.isNull())
            drawPointer(session, image, area.translated(geometry->x, geometry->y));
        return image;
    }

    // Without a compositor a window has no pixels of its own: its area of
    // the root, with every part another window covers filled.
    QImage uncomposited(const XcbSession& session, xcb_window_t top, bool showsCursor) const
    {
        const QRect rootRect(0, 0, session.screen().width_in_pixels, session.screen().height_in_pixels);
        QImage image;
        QRect frame;
        QRegion covered;
        {
            const ServerGrab grab(session);
            const auto tops = stackedTopLevels(session);
            if (!tops)
                return {};
            // The list runs from bottom to top, so everything after `it` lies above the window.
            const auto it
                = std::find_if(tops->begin(), tops->end(), [&](const TopLevel& t) { return t.window == top; });
            // The window may have gone, or stopped being drawn, since its top-level was looked up;
            // the stacking read under this grab decides.
            if (it == tops->end() || !it->drawn || !validOutput(it->rect.size()))
                return {};
            frame = it->rect;
            // Only the part on the root can be read. A frame at x -100 and 500 wide gives 400
            // visible columns, drawn from image x 100.
            const QRect visible = frame.intersected(rootRect);
            if (visible.isEmpty())
                return {};
            // Every drawn window above counts as covering, shaped or not.
            for (auto above = it + 1; above != tops->end(); ++above)
                if (above->drawn)
                    covered += QRegion(above->rect.intersected(frame));
            Answer answer = Answer::ok;
            const QImage pixels = readPixels(session, session.root(), visible, session.screen().root_depth,
                session.screen().root_visual, m_options.sharedMemory, answer);
            if (pixels.isNull())
                return {};
            image = QImage(frame.size(), QImage::Format_RGBA8888_Premultiplied);
            if (image.isNull())
                return {};
            // Parts of the frame beyond the root's edge get no pixels, so they keep this fill.
            image.fill(QColor::fromRgba(maskFill));
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(visible.topLeft() - frame.topLeft(), pixels);
        }
        // The frame's pixels were read from the root and still contain whatever covers the window;
        // this removes it before the image can leave the function.
        fillMasked(image, covered.translated(-frame.topLeft()));
        if (showsCursor) {
            // Only where the window itself shows.
            QImage withPointer = image;
            // The pointer goes onto a copy, and only the uncovered rectangles are copied back. A
            // pointer that lies half over a covering window is therefore cut off at that window's
            // edge.
            drawPointer(session, withPointer, frame);
            const QRegion shown = QRegion(image.rect()) - covered.translated(-frame.topLeft());
            QPainter painter(&image);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            for (const QRect& rect : shown)
                painter.drawImage(rect.topLeft(), withPointer, rect);
        }
        return session.broken() ? QImage() : image;
    }

    X11ScreenOptions m_options;
    // Guards `m_kept` and is held for a whole area grab, scaling included. It is only ever tried,
    // so a second caller does not wait for the first.
    std::mutex m_keptMutex;
    KeptReader m_kept;
};

} // namespace

std::shared_ptr<ScreenSource> x11ScreenSource()
{
    return x11ScreenSource(X11ScreenOptions {});
}

std::shared_ptr<ScreenSource> x11ScreenSource(const X11ScreenOptions& options)
{
    return std::make_shared<X11ScreenSource>(options);
}

} // namespace veilbrook
