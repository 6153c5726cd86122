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

// Where the three channels sit in a 32-bit pixel.
struct Layout {
    int red = 16, green = 8, blue = 0;
};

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
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
        return std::nullopt;
    bool thirtyTwoBits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->depth == depth)
            thirtyTwoBits = f.data->bits_per_pixel == 32 && f.data->scanline_pad == 32;
    if (!thirtyTwoBits)
        return std::nullopt;
    for (auto d = xcb_screen_allowed_depths_iterator(&session.screen()); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != visual)
                continue;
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

// One row of the usual layout (blue in the low byte) to RGBA bytes, a
// 32-bit word at a time so that the compiler vectorises it.
void swizzleRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        std::uint32_t p = 0;
        std::memcpy(&p, in + 4 * x, 4);
        // Little-endian RGBA bytes: red in the low byte, alpha in the high one.
        const std::uint32_t q = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | 0xff000000u;
        std::memcpy(out + 4 * x, &q, 4);
    }
}

// One pass from the server's pixels to opaque RGBA bytes.
QImage convert(const std::uint8_t* data, const QSize& size, const Layout& layout)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull())
        return {};
    const auto width = static_cast<size_t>(size.width());
    const bool usual
        = layout.red == 16 && layout.green == 8 && layout.blue == 0 && QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    std::uint8_t* bits = image.bits();
    const auto stride = static_cast<size_t>(image.bytesPerLine());
    for (int y = 0; y < size.height(); ++y) {
        const std::uint8_t* in = data + static_cast<size_t>(y) * width * 4;
        std::uint8_t* out = bits + static_cast<size_t>(y) * stride;
        if (usual) {
            swizzleRow(in, out, width);
            continue;
        }
        for (size_t x = 0; x < width; ++x) {
            std::uint32_t p = 0;
            std::memcpy(&p, in + 4 * x, 4);
            out[4 * x] = static_cast<std::uint8_t>(p >> layout.red);
            out[4 * x + 1] = static_cast<std::uint8_t>(p >> layout.green);
            out[4 * x + 2] = static_cast<std::uint8_t>(p >> layout.blue);
            out[4 * x + 3] = 0xff;
        }
    }
    return image;
}

bool hasExtension(const XcbSession& session, xcb_extension_t* extension)
{
    const xcb_query_extension_reply_t* data = xcb_get_extension_data(session.connection(), extension);
    return data && data->present;
}

// A System V segment of our own, removed once both sides are done with it.
class SharedSegment {
public:
    explicit SharedSegment(size_t bytes)
    {
        m_id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (m_id < 0)
            return;
        void* address = shmat(m_id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) // NOLINT(performance-no-int-to-ptr): shmat's failure value
            address = nullptr;
        m_address = static_cast<std::uint8_t*>(address);
    }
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
        m_id = -1;
    }

private:
    int m_id = -1;
    std::uint8_t* m_address = nullptr;
};

std::optional<QImage> readShared(
    const XcbSession& session, xcb_drawable_t drawable, const QRect& area, const Layout& layout, Answer& answer)
{
    xcb_connection_t* c = session.connection();
    if (!hasExtension(session, &xcb_shm_id))
        return std::nullopt;
    auto version = take<xcb_shm_query_version_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_shm_query_version_reply(c, xcb_shm_query_version(c), e); },
        answer);
    if (!version)
        return std::nullopt;
    const size_t bytes = static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()) * 4;
    SharedSegment segment(bytes);
    if (!segment.valid())
        return std::nullopt;
    const xcb_shm_seg_t seg = xcb_generate_id(c);
    Owned<xcb_generic_error_t> attachError(
        xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(segment.id()), 0)));
    if (attachError || session.broken())
        return std::nullopt; // a remote server cannot share memory with us: read the plain way
    segment.markRemoved();
    const auto cookie = xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(area.x()),
        static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
        static_cast<std::uint16_t>(area.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0);
    auto reply = take<xcb_shm_get_image_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_shm_get_image_reply(c, cookie, e); }, answer);
    xcb_shm_detach(c, seg);
    xcb_flush(c);
    if (!reply)
        return QImage();
    if (reply->size < bytes) {
        answer = Answer::failed;
        return QImage();
    }
    QImage image = convert(segment.data(), area.size(), layout);
    if (image.isNull())
        answer = Answer::failed;
    return image;
}

} // namespace

QImage readPixels(const XcbSession& session, xcb_drawable_t drawable, const QRect& area, std::uint8_t depth,
    xcb_visualid_t visual, bool sharedMemory, Answer& answer)
{
    answer = Answer::failed;
    if (area.isEmpty() || area.x() < -32768 || area.y() < -32768 || area.right() > 32767 || area.bottom() > 32767
        || qint64(area.width()) * area.height() > maxPixels)
        return {};
    const auto layout = layoutFor(session, depth, visual);
    if (!layout)
        return {};
    if (sharedMemory) {
        if (auto image = readShared(session, drawable, area, *layout, answer))
            return *image;
        if (session.broken())
            return {};
    }
    xcb_connection_t* c = session.connection();
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(area.x()),
        static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
        static_cast<std::uint16_t>(area.height()), ~0u);
    auto reply = take<xcb_get_image_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_image_reply(c, cookie, e); }, answer);
    if (!reply)
        return {};
    const size_t bytes = static_cast<size_t>(area.width()) * static_cast<size_t>(area.height()) * 4;
    const int length = xcb_get_image_data_length(reply.get());
    if (length < 0 || static_cast<size_t>(length) < bytes) {
        answer = Answer::failed;
        return {};
    }
    QImage image = convert(xcb_get_image_data(reply.get()), area.size(), *layout);
    answer = image.isNull() ? Answer::failed : Answer::ok;
    return image;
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
    if (xcb_xfixes_get_cursor_image_cursor_image_length(cursor.get()) < int(cursor->width) * int(cursor->height))
        return;
    const QImage pointer(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
        cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    const QPoint at(cursor->x - cursor->xhot - area.x(), cursor->y - cursor->yhot - area.y());
    if (!QRect(at, pointer.size()).intersects(image.rect()))
        return;
    QPainter painter(&image);
    painter.drawImage(at, pointer);
}

} // namespace veilbrook::x11
