/*
 * Reads rectangles of X drawables into opaque Qt images and paints masks and the pointer over
 * them. A reader settles the channel layout once, when it is built, and may attach a shared
 * segment; a read then has the server fill that segment or send the pixels in a reply, checks the
 * length and converts everything in one pass. The one-shot read builds such a reader for a single
 * call. `Answer` is set to failed before anything is checked, so an early return counts as a
 * failure. Masks and pointer go straight onto the finished image, so whichever is painted later
 * lies on top.
 */
#include "Screen/X11Pixels.h"

#include <QPainter>
#include <QSysInfo>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <bit>
#include <cstring>

namespace veilbrook::x11 {

namespace {

using Layout = PixelLayout;

// Gives the position of a channel's lowest bit, or -1 unless the mask is eight adjacent bits.
// 0x00ff0000 has 16 zeros below it and leaves 0xff when shifted, so the result is 16; 0x00f0f000
// also has eight bits but leaves 0xf0f and is refused.
int channelShift(std::uint32_t mask)
{
    if (mask == 0 || std::popcount(mask) != 8)
        return -1;
    const int shift = std::countr_zero(mask);
    return (mask >> shift) == 0xffu ? shift : -1;
}

std::optional<Layout> layoutFor(const XcbSession& session, std::uint8_t depth, xcb_visualid_t visual)
{
    const xcb_setup_t* setup = xcb_get_setup(session.connection());
    // The converters do no byte swapping, so a server that sends the high byte first is refused.
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    bool thirtyTwoBits = false;
    // Depth does not tell the storage size: pixels of depth 24 may take 24 or 32 bits each. With
    // 32 bits per pixel and a 32-bit pad, rows follow each other without padding, which `convert`
    // relies on when it steps by width * 4.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth)
            thirtyTwoBits = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!thirtyTwoBits)
        return std::nullopt;
    for (auto d = xcb_screen_allowed_depths_iterator(&session.screen()); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != visual)
                continue;
            // Only in these two classes do the masks split a pixel into channels; in the others a
            // pixel is an index into a colormap.
            if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR && v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                return std::nullopt;
            const Layout layout { channelShift(v.data->red_mask), channelShift(v.data->green_mask),
                channelShift(v.data->blue_mask) };
            if (layout.red < 0 || layout.green < 0 || layout.blue < 0)
                return std::nullopt;
            return layout;
        }
    }
    return std::nullopt;
}

// Four pixels at a time; the compiler's vector types keep it portable.
using Pixels4 = std::uint32_t __attribute__((vector_size(16)));

// One row of the usual layout (blue in the low byte) to RGBA bytes.
void swizzleRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, size_t width)
{
    size_t x = 0;
    // Whole groups of four go first and the loop below takes the rest: at width 10 this loop runs
    // twice and leaves two pixels.
    for (; x + 4 <= width; x += 4) {
        Pixels4 p;
        // Copied with memcpy because neither row pointer is promised to have the vector's 16-byte
        // alignment.
        std::memcpy(&p, in + 4 * x, sizeof p);
        // Little-endian RGBA bytes: red in the low byte, alpha in the high one.
        const Pixels4 q = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | 0xff000000u;
        std::memcpy(out + 4 * x, &q, sizeof q);
    }
    for (; x < width; ++x) {
        std::uint32_t p = 0;
        std::memcpy(&p, in + 4 * x, 4);
        // Red and blue change places while green stays: 0x00112233 becomes 0xff332211, stored as
        // the bytes 11 22 33 ff.
        const std::uint32_t q = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | 0xff000000u;
        std::memcpy(out + 4 * x, &q, 4);
    }
}

// One row of the usual layout made opaque, bytes kept in their order (the
// 32-bit BGRA layout a recording encodes from).
void opaqueRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, size_t width)
{
    size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        Pixels4 p;
        std::memcpy(&p, in + 4 * x, sizeof p);
        // The server's top byte carries no promise for pixels without alpha, while Format_RGB32
        // expects 0xff there.
        p |= 0xff000000u;
        std::memcpy(out + 4 * x, &p, sizeof p);
    }
    for (; x < width; ++x) {
        std::uint32_t p = 0;
        std::memcpy(&p, in + 4 * x, 4);
        p |= 0xff000000u;
        std::memcpy(out + 4 * x, &p, 4);
    }
}

// One pass from the server's pixels into an opaque image of the same size:
// RGBA bytes for Format_RGBA8888_Premultiplied, BGRA bytes for Format_RGB32.
void convert(const std::uint8_t* data, QImage& image, const Layout& layout)
{
    const auto width = static_cast<size_t>(image.width());
    const bool littleEndian = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    // The row functions work on whole words in a fixed channel order, so they serve only this
    // layout on a little-endian machine. Everything else goes through the per-pixel loop below.
    const bool usual = layout.red == 16 && layout.green == 8 && layout.blue == 0 && littleEndian;
    const bool bgra = image.format() == QImage::Format_RGB32;
    // `bits()` detaches: if the image's data is shared, Qt copies it first and the other holder
    // keeps its pixels. Callers avoid that copy by passing an image nobody else holds.
    std::uint8_t* bits = image.bits();
    const auto stride = static_cast<size_t>(image.bytesPerLine());
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* in = data + static_cast<size_t>(y) * width * 4;
        std::uint8_t* out = bits + static_cast<size_t>(y) * stride;
        if (usual) {
            (bgra ? opaqueRow : swizzleRow)(in, out, width);
            continue;
        }
        for (size_t x = 0; x < width; ++x) {
            std::uint32_t p = 0;
            std::memcpy(&p, in + 4 * x, 4);
            const auto red = static_cast<std::uint8_t>(p >> layout.red);
            const auto green = static_cast<std::uint8_t>(p >> layout.green);
            const auto blue = static_cast<std::uint8_t>(p >> layout.blue);
            if (bgra) {
                // Format_RGB32 is defined as a word in the machine's own byte order, so it is
                // built and stored as a word. Format_RGBA8888 is defined by byte order, so the
                // other branch writes single bytes.
                const std::uint32_t q = 0xff000000u | (std::uint32_t(red) << 16) | (std::uint32_t(green) << 8) | blue;
                std::memcpy(out + 4 * x, &q, 4);
            } else {
                out[4 * x] = red;
                out[4 * x + 1] = green;
                out[4 * x + 2] = blue;
                out[4 * x + 3] = 0xff;
            }
        }
    }
}

bool hasExtension(const XcbSession& session, xcb_extension_t* extension)
{
    // The connection caches this reply and owns it, so it must not be freed here.
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(session.connection(), extension);
    return data && data->present;
}

} // namespace

// A System V segment of our own, removed once both sides are done with it.
class PixelReader::SharedSegment {
public:
    explicit SharedSegment(size_t bytes)
    {
        m_id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (m_id < 0)
            return;
        void* address = shmat(m_id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) // NOLINT(performance-no-int-to-ptr): shmat's failure value
            address = nullptr;
        // A null address is what `valid` tests. The id may still be set when only the attach
        // failed, and the destructor then removes the segment.
        m_address = static_cast<std::uint8_t*>(address);
    }
    // The two steps are independent: after a failed attach there is only an id to remove, and
    // after `markRemoved` only a mapping to detach.
    ~SharedSegment()
    {
        if (m_address)
            shmdt(m_address);
        if (m_id >= 0)
            shmctl(m_id, IPC_RMID, nullptr);
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    int id() const { return m_id; }
    const std::uint8_t* data() const { return m_address; }
    bool valid() const { return m_address != nullptr; }
    // No one else may attach from now on; the memory lasts while attached.
    void markRemoved()
    {
        shmctl(m_id, IPC_RMID, nullptr);
        // Forgetting the id keeps the destructor from removing it a second time, when the system
        // may have given it to another segment.
        m_id = -1;
    }

private:
    int m_id = -1;
    std::uint8_t* m_address = nullptr;
};

PixelReader::PixelReader(
    const XcbSession& session, const QSize& size, std::uint8_t depth, xcb_visualid_t visual, bool sharedMemory)
    : m_session(session)
    , m_size(size)
{
    // Both the sides and the product are limited: 32767 x 4096 is 134213632 pixels and passes,
    // 32767 x 4097 is 134246399 and exceeds `maxPixels`. A refused size leaves the reader unusable
    // instead of throwing.
    if (size.isEmpty() || size.width() > 32767 || size.height() > 32767
        || qint64(size.width()) * size.height() > maxPixels)
        return;
    const auto layout = layoutFor(session, depth, visual);
    if (!layout)
        return;
    m_layout = *layout;
    // Set before the segment is tried, because a reader without one still works through GetImage.
    m_usable = true;
    if (sharedMemory)
        attachSegment();
}

PixelReader::~PixelReader()
{
    // The server's side is detached here, and our own mapping goes when `m_segment` is destroyed
    // after this body. The detach has no reply to wait for, so the flush is what sends it. The
    // session must therefore outlive the reader.
    if (m_segment && m_seg != 0 && !m_session.broken()) {
        xcb_shm_detach(m_session.connection(), m_seg);
        xcb_flush(m_session.connection());
    }
}

// Members are set only after every step has succeeded. Each early return leaves `m_segment` null,
// which makes `read` use GetImage.
void PixelReader::attachSegment()
{
    xcb_connection_t* c = m_session.connection();
    if (!hasExtension(m_session, &xcb_shm_id))
        return;
    Answer answer = Answer::ok;
    auto version = take<xcb_shm_query_version_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_shm_query_version_reply(c, xcb_shm_query_version(c), e); },
        answer);
    if (!version)
        return;
    auto segment = std::make_unique<SharedSegment>(byteCount());
    if (!segment->valid())
        return;
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    // The checked request waits for the server's verdict. This must come before `markRemoved`,
    // since the server needs the id to attach.
    Owned<xcb_generic_error_t> attachError(
        xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(segment->id()), 0)));
    if (attachError || m_session.broken())
        return; // a remote server cannot share memory with us: read the plain way
    segment->markRemoved();
    m_segment = std::move(segment);
    m_seg = seg;
}

// `maxPixels` keeps this at 536870912 bytes or less, so it can be compared with the 32-bit size in
// a reply.
size_t PixelReader::byteCount() const
{
    return static_cast<size_t>(m_size.width()) * static_cast<size_t>(m_size.height()) * 4;
}

bool PixelReader::read(xcb_drawable_t drawable, const QPoint& origin, QImage& image, Answer& answer)
{
    answer = Answer::failed;
    // The protocol carries positions as signed 16-bit numbers, hence the limits below. `right()`
    // is x + width - 1: at x 32000 a width of 768 ends at 32767 and passes, while 769 is refused.
    const QRect area(origin, m_size);
    if (!m_usable || area.x() < -32768 || area.y() < -32768 || area.right() > 32767 || area.bottom() > 32767)
        return false;
    // `convert` takes the width and height from the image, so a larger image would make it run
    // past the server's data.
    if (image.size() != m_size
        || (image.format() != QImage::Format_RGBA8888_Premultiplied && image.format() != QImage::Format_RGB32))
        return false;
    xcb_connection_t* c = m_session.connection();
    const size_t bytes = byteCount();
    if (m_segment) {
        const auto cookie = xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(area.x()),
            static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
            static_cast<std::uint16_t>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0);
        // The server has written the segment by the time this reply arrives, so the data may be
        // read only after it. A failure here ends the read; GetImage is not tried in its place.
        auto reply = take<xcb_shm_get_image_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_shm_get_image_reply(c, cookie, e); }, answer);
        if (!reply)
            return false;
        if (reply->size < bytes) {
            // A reply did arrive, so the short length has to be turned into a failure by hand.
            answer = Answer::failed;
            return false;
        }
        convert(m_segment->data(), image, m_layout);
        answer = Answer::ok;
        return true;
    }
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x()),
        static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
        static_cast<std::uint16_t>(area.height()), ~0u);
    auto reply = take<xcb_get_image_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_image_reply(c, cookie, e); }, answer);
    if (!reply)
        return false;
    const int length = xcb_get_image_data_length(reply.get());
    if (length < 0 || static_cast<size_t>(length) < bytes) {
        answer = Answer::failed;
        return false;
    }
    // The pixels lie inside the reply, so they are converted before `reply` is released at the end
    // of the function.
    convert(xcb_get_image_data(reply.get()), image, m_layout);
    answer = Answer::ok;
    return true;
}

QImage readPixels(const XcbSession& session, xcb_drawable_t drawable, const QRect& area, std::uint8_t depth,
    xcb_visualid_t visual, bool sharedMemory, Answer& answer)
{
    answer = Answer::failed;
    if (area.isEmpty() || area.x() < -32768 || area.y() < -32768 || area.right() > 32767 || area.bottom() > 32767
        || qint64(area.width()) * area.height() > maxPixels)
        return {};
    // The reader, and any segment with it, lives for this call only. Callers that read the same
    // size repeatedly do better to keep a `PixelReader`.
    PixelReader reader(session, area.size(), depth, visual, sharedMemory);
    if (!reader.usable())
        return {};
    QImage image(area.size(), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull() || !reader.read(drawable, area.topLeft(), image, answer))
        return {};
    return image;
}

void fillMasked(QImage& image, const QRegion& region, QRgb fill)
{
    // Returning before a painter is opened leaves an image with nothing to hide untouched.
    if (region.isEmpty())
        return;
    QPainter painter(&image);
    // Source mode replaces the pixels instead of blending, so nothing of the old content shows
    // through whatever alpha `fill` has.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& rect : region)
        painter.fillRect(rect, QColor::fromRgba(fill));
}

void drawPointer(const XcbSession& session, QImage& image, const QRect& area)
{
    xcb_connection_t* c = session.connection();
    if (!hasExtension(session, &xcb_xfixes_id))
        return;
    Answer answer = Answer::ok;
    auto version = take<xcb_xfixes_query_version_reply_t>(
        c,
        [&](xcb_generic_error_t** e) {
            // XFixes expects a client to announce its version before other requests, so this comes
            // first even though the numbers in the reply are not used.
            return xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), e);
        },
        answer);
    if (!version)
        return;
    auto cursor = take<xcb_xfixes_get_cursor_image_reply_t>(
        c,
        [&](xcb_generic_error_t** e) {
            return xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), e);
        },
        answer);
    // A pointer image larger than this is not a pointer.
    constexpr int maxSide = 512;
    if (!cursor || cursor->width == 0 || cursor->height == 0 || cursor->width > maxSide || cursor->height > maxSide)
        return;
    // The image below is laid directly over the reply's data, so the data must really hold width *
    // height pixels.
    if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get()) < int(cursor->width) * int(cursor->height))
        return;
    // QImage does not copy this buffer, so `pointer` must not outlive `cursor`.
    const QImage pointer(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
        cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    // The reported position is that of the hot spot, so the image's corner lies up and left of it.
    // With the pointer at (500, 300), a hot spot of (4, 4) and an area starting at (400, 200), it
    // is drawn at (96, 96). The result may be negative, and the painter then clips it.
    const QPoint at(cursor->x - cursor->xhot - area.x(), cursor->y - cursor->yhot - area.y());
    if (!QRect(at, pointer.size()).intersects(image.rect()))
        return;
    QPainter painter(&image);
    // The default mode blends by the pointer's alpha, so its transparent parts keep the screen
    // below and an opaque image stays opaque.
    painter.drawImage(at, pointer);
}

} // namespace veilbrook::x11
