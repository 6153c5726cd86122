/*
 * Reads monitors and windows from the X server and computes which part of an area belongs to
 * windows that must stay hidden. listDisplays runs first, because listWindows needs its pixel
 * rectangles and scales to express frames in points. hiddenRegion takes another path: it stacks
 * the root's children, adds this process's own top-levels to those the caller names, and subtracts
 * what opaque windows above them cover. The listing functions throw ScreenListingError when they
 * fail, while the region functions return an empty optional, which is distinct from an empty
 * result. Where many windows are queried, the requests go out together before the replies are
 * read, to save round trips.
 */
#include "Screen/X11Content.h"

#include "Screen/ScreenScale.h"

#include <QByteArrayList>

#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace veilbrook::x11 {

namespace {

// Caps on what one listing reads.
constexpr int maxMonitors = 64;
constexpr std::uint32_t maxWindows = 4096;
constexpr std::uint32_t maxTextBytes = 4096;
// Bounds the climb in topLevelOf, which would otherwise depend on how deeply clients nest their
// windows.
constexpr int maxTreeDepth = 64;

// Being noreturn, it lets code after a failed check use the reply without testing it again.
[[noreturn]] void unlistable(const char* what)
{
    throw ScreenListingError(std::string("the X display cannot be listed: ") + what);
}

struct Monitor {
    QString name;
    QRect pixels;
    bool primary = false;
};

// Waits for one round trip per atom and gives an empty name when there is no reply. The name in
// the reply is not NUL-terminated, so its length, cut to 256 bytes, has to be passed along.
QString atomName(const XcbSession& session, xcb_atom_t atom)
{
    xcb_connection_t* c = session.connection();
    Answer answer = Answer::ok;
    auto reply = take<xcb_get_atom_name_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), e); }, answer);
    if (!reply)
        return {};
    const int length = std::min(xcb_get_atom_name_name_length(reply.get()), 256);
    return QString::fromUtf8(xcb_get_atom_name_name(reply.get()), length);
}

// Tries the RandR monitor list first and the CRTCs second. An empty result covers an absent
// extension as well as failed requests, so the caller must check the connection before it takes
// the result to mean that there are no monitors.
std::vector<Monitor> randrMonitors(const XcbSession& session)
{
    xcb_connection_t* c = session.connection();
    std::vector<Monitor> monitors;
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_randr_id);
    if (!extension || !extension->present)
        return monitors;
    Answer answer = Answer::ok;
    auto version = take<xcb_randr_query_version_reply_t>(
        c,
        [&](xcb_generic_error_t** e) { return xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), e); },
        answer);
    if (!version)
        return monitors;
    // The monitor request exists from RandR 1.5 on; a server answering 1.4 goes straight to the
    // CRTCs.
    if (version->major_version > 1 || version->minor_version >= 5) {
        auto reply = take<xcb_randr_get_monitors_reply_t>(
            c,
            [&](xcb_generic_error_t** e) {
                // The final 1 asks for active monitors only.
                return xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, session.root(), 1), e);
            },
            answer);
        if (reply) {
            // The limit counts monitors kept, so entries without a size do not use it up.
            for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get());
                 it.rem > 0 && int(monitors.size()) < maxMonitors; xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                if (m->width == 0 || m->height == 0)
                    continue;
                monitors.push_back(
                    { atomName(session, m->name), QRect(m->x, m->y, m->width, m->height), m->primary != 0 });
            }
            // A reply without a usable monitor falls through to the CRTC query instead of ending
            // the search.
            if (!monitors.empty())
                return monitors;
        }
    }
    // Before 1.5: the CRTCs that show something, named by their first output.
    auto resources = take<xcb_randr_get_screen_resources_current_reply_t>(
        c,
        [&](xcb_generic_error_t** e) {
            return xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, session.root()), e);
        },
        answer);
    if (!resources)
        return monitors;
    auto primary = take<xcb_randr_get_output_primary_reply_t>(
        c,
        [&](xcb_generic_error_t** e) {
            return xcb_randr_get_output_primary_reply(c, xcb_randr_get_output_primary(c, session.root()), e);
        },
        answer);
    // Here the limit applies to the CRTCs examined, including those that turn out to be switched
    // off.
    const int crtcCount = std::min(xcb_randr_get_screen_resources_current_crtcs_length(resources.get()), maxMonitors);
    const xcb_randr_crtc_t* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    for (int i = 0; i < crtcCount; ++i) {
        auto info = take<xcb_randr_get_crtc_info_reply_t>(
            c,
            [&](xcb_generic_error_t** e) {
                return xcb_randr_get_crtc_info_reply(
                    c, xcb_randr_get_crtc_info(c, crtcs[i], resources->config_timestamp), e);
            },
            answer);
        // A CRTC without a mode drives nothing.
        if (!info || info->mode == XCB_NONE || info->width == 0 || info->height == 0)
            continue;
        // The numbered name stays when the CRTC has no output or its output cannot be read.
        Monitor monitor { QStringLiteral("CRTC-%1").arg(crtcs[i]), QRect(info->x, info->y, info->width, info->height),
            false };
        // When several outputs share a CRTC, the first one supplies the name and decides whether
        // the monitor is primary.
        if (xcb_randr_get_crtc_info_outputs_length(info.get()) > 0) {
            const xcb_randr_output_t output = xcb_randr_get_crtc_info_outputs(info.get())[0];
            monitor.primary = primary && primary->output == output;
            auto outputInfo = take<xcb_randr_get_output_info_reply_t>(
                c,
                [&](xcb_generic_error_t** e) {
                    return xcb_randr_get_output_info_reply(
                        c, xcb_randr_get_output_info(c, output, resources->config_timestamp), e);
                },
                answer);
            if (outputInfo) {
                const int length = std::min(xcb_randr_get_output_info_name_length(outputInfo.get()), 256);
                monitor.name = QString::fromUtf8(
                    reinterpret_cast<const char*>(xcb_randr_get_output_info_name(outputInfo.get())), length);
            }
        }
        monitors.push_back(monitor);
    }
    return monitors;
}

// FNV-1a of the name: the same monitor keeps its number from one listing to
// the next; never 0.
std::uint32_t nameNumber(const QString& name)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : name.toUtf8()) {
        // Where char is signed, a byte of 0x80 or more would be sign-extended without the cast and
        // change the upper bits of the hash, so a non-ASCII name would get another number.
        hash ^= static_cast<std::uint8_t>(byte);
        // The unsigned product wraps modulo 2^32, which the hash relies on.
        hash *= 16777619u;
    }
    return hash == 0 ? 1 : hash;
}

// Any failure to read the property counts as no DPI being set, so the listing goes on with the
// default of 96.
std::optional<int> resourceDpi(const XcbSession& session)
{
    Answer answer = Answer::ok;
    const auto resources
        = session.property(session.root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8, 1 << 20, answer);
    return resources ? xftDpi(*resources) : std::nullopt;
}

// Picks the display that holds the centre of the rectangle, or failing that the one it overlaps
// most. The list must not be empty, and the returned reference lives only as long as that list is
// unchanged.
const ScreenDisplay& displayHolding(const QRect& pixels, const std::vector<ScreenDisplay>& displays)
{
    for (const ScreenDisplay& display : displays)
        if (display.pixelBounds.contains(pixels.center()))
            return display;
    const ScreenDisplay* best = &displays.front();
    // Starting below zero lets the first display win when nothing overlaps; the strict comparison
    // below keeps the earlier display on a tie.
    qint64 bestArea = -1;
    for (const ScreenDisplay& display : displays) {
        const QRect overlap = display.pixelBounds.intersected(pixels);
        // Widening before the multiplication keeps large rectangles from overflowing int.
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        if (area > bestArea) {
            bestArea = area;
            best = &display;
        }
    }
    return *best;
}

// Scales the offset from the display's top-left, not the absolute position, because a display's
// origin is the same number in pixels and points. With a display at x 1920 and scale 2, a window
// at x 2120 that is 800 wide lands at 1920 + 200 / 2 = 2020 with width 400. A window spanning two
// displays is converted wholly with the scale of the one chosen.
QRectF pointsOf(const QRect& pixels, const std::vector<ScreenDisplay>& displays)
{
    if (displays.empty())
        return QRectF(pixels);
    const ScreenDisplay& display = displayHolding(pixels, displays);
    const QPointF origin = display.pixelBounds.topLeft();
    const double s = display.scale;
    return { origin.x() + (pixels.x() - origin.x()) / s, origin.y() + (pixels.y() - origin.y()) / s, pixels.width() / s,
        pixels.height() / s };
}

QString text(const QByteArray& bytes, bool utf8)
{
    // Property text may carry a terminator or further strings after a NUL; only the first string
    // is kept.
    QByteArray cut = bytes;
    const qsizetype nul = cut.indexOf('\0');
    if (nul >= 0)
        cut.truncate(nul);
    return utf8 ? QString::fromUtf8(cut) : QString::fromLatin1(cut);
}

// Looked up once for each window listing and handed to every describe call, so the names are not
// resolved again for each window. An atom can be XCB_ATOM_NONE, which the check for the hidden
// state allows for.
struct Atoms {
    xcb_atom_t stacking, frameExtents, wmName, utf8, pid, wmState, hidden;
    explicit Atoms(const XcbSession& s)
        : stacking(s.atom("_NET_CLIENT_LIST_STACKING", true))
        , frameExtents(s.atom("_NET_FRAME_EXTENTS", true))
        , wmName(s.atom("_NET_WM_NAME", true))
        , utf8(s.atom("UTF8_STRING", true))
        , pid(s.atom("_NET_WM_PID", true))
        , wmState(s.atom("_NET_WM_STATE", true))
        , hidden(s.atom("_NET_WM_STATE_HIDDEN", true))
    {
    }
};

// Reads a property; a failure other than a gone window ends the listing.
std::optional<QByteArray> readProperty(const XcbSession& session, xcb_window_t window, xcb_atom_t property,
    xcb_atom_t type, int format, std::uint32_t maxBytes, bool& gone)
{
    Answer answer = Answer::ok;
    auto value = session.property(window, property, type, format, maxBytes, answer);
    if (answer == Answer::failed)
        unlistable("a window property could not be read");
    // The flag is only ever raised, so a caller can read several properties in a row and test it
    // once at the end.
    gone = gone || answer == Answer::gone;
    return value;
}

// Turns an absent property into an empty list, so callers need only look at the size. Bytes that
// do not fill a whole value are dropped: 10 bytes give 2 values. Copying avoids reading 32-bit
// values through a pointer that may not be aligned for them.
std::vector<std::uint32_t> cardinals(const std::optional<QByteArray>& bytes)
{
    std::vector<std::uint32_t> values;
    if (!bytes)
        return values;
    values.resize(static_cast<size_t>(bytes->size()) / 4);
    std::memcpy(values.data(), bytes->constData(), values.size() * 4);
    return values;
}

// One window as listed, or nothing when it is not on screen or has gone.
std::optional<ScreenWindow> describe(const XcbSession& session, const Atoms& atoms, xcb_window_t window, bool managed,
    const std::vector<ScreenDisplay>& displays)
{
    xcb_connection_t* c = session.connection();
    Answer answer = Answer::ok;
    // All three requests are sent before the first reply is awaited, so they share one round trip.
    const auto attributesCookie = xcb_get_window_attributes(c, window);
    const auto geometryCookie = xcb_get_geometry(c, window);
    const auto translateCookie = xcb_translate_coordinates(c, window, session.root(), 0, 0);
    auto attributes = take<xcb_get_window_attributes_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_window_attributes_reply(c, attributesCookie, e); }, answer);
    Answer geometryAnswer = Answer::ok;
    auto geometry = take<xcb_get_geometry_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_geometry_reply(c, geometryCookie, e); }, geometryAnswer);
    Answer translateAnswer = Answer::ok;
    auto translated = take<xcb_translate_coordinates_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_translate_coordinates_reply(c, translateCookie, e); },
        translateAnswer);
    // A failed request ends the whole listing, whereas a window that vanished only drops itself
    // below.
    if (answer == Answer::failed || geometryAnswer == Answer::failed || translateAnswer == Answer::failed)
        unlistable("a window could not be described");
    if (!attributes || !geometry || !translated)
        return std::nullopt; // gone while listed
    // Viewable means that the window and all its ancestors are mapped. Input-only windows have no
    // pixels to show.
    if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT)
        return std::nullopt;
    bool gone = false;
    if (managed) {
        // Each state is an atom. The second test matters when the hidden atom does not exist: a
        // zero in the list would then match it and drop the window.
        for (const std::uint32_t state :
            cardinals(readProperty(session, window, atoms.wmState, XCB_ATOM_ATOM, 32, 256, gone)))
            if (state == atoms.hidden && atoms.hidden != XCB_ATOM_NONE)
                return std::nullopt;
    }
    // The translated point is the corner inside the border, and the reported size leaves the
    // border out. With the corner at x 100, a border of 2 and a width of 300, the outer rectangle
    // starts at 98 and is 304 wide.
    const int border = geometry->border_width;
    QRect pixels(translated->dst_x - border, translated->dst_y - border, geometry->width + 2 * border,
        geometry->height + 2 * border);
    if (managed) {
        const auto extents
            = cardinals(readProperty(session, window, atoms.frameExtents, XCB_ATOM_CARDINAL, 32, 16, gone));
        // The extents come as left, right, top, bottom, while adjust takes left, top, right,
        // bottom. Extents of 1, 1, 24, 1 thus move the top edge up by 24 and the other edges out
        // by 1. Unless there are exactly four values, all below 4096, the client rectangle stands
        // alone.
        if (extents.size() == 4 && extents[0] < 4096 && extents[1] < 4096 && extents[2] < 4096 && extents[3] < 4096)
            pixels.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    }
    // A window lying wholly outside the root shows nothing, even though the server calls it
    // viewable.
    const QRect rootRect(0, 0, session.screen().width_in_pixels, session.screen().height_in_pixels);
    if (!pixels.intersects(rootRect))
        return std::nullopt;

    ScreenWindow result;
    result.windowID = window;
    result.pixelFrame = pixels;
    result.frame = pointsOf(pixels, displays);
    result.overrideRedirect = attributes->override_redirect != 0;
    // The UTF-8 name is preferred; the older property is requested only without it and is decoded
    // as Latin-1.
    if (auto name = readProperty(session, window, atoms.wmName, atoms.utf8, 8, maxTextBytes, gone))
        result.title = text(*name, true);
    else if (auto legacy = readProperty(session, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, maxTextBytes, gone))
        result.title = text(*legacy, false);
    const auto pid = cardinals(readProperty(session, window, atoms.pid, XCB_ATOM_CARDINAL, 32, 4, gone));
    const auto wmClass = readProperty(session, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 512, gone);
    // A window destroyed between two reads would leave a half-filled record, so it is dropped
    // whole.
    if (gone)
        return std::nullopt;
    // An owner is recorded when either the process number or the class is known; a pid of 0 stands
    // for unknown.
    if (!pid.empty() || wmClass) {
        ScreenApplication owner;
        owner.pid = pid.empty() ? 0 : pid.front();
        if (wmClass) {
            // "instance\0Class\0"
            const QList<QByteArray> parts = wmClass->split('\0');
            owner.wmInstance = parts.size() > 0 ? QString::fromLocal8Bit(parts.at(0)) : QString();
            owner.wmClass = parts.size() > 1 ? QString::fromLocal8Bit(parts.at(1)) : QString();
        }
        // The zero test keeps an unknown pid from being compared with ours.
        owner.isThisProcess = owner.pid != 0 && owner.pid == static_cast<std::uint32_t>(getpid());
        result.owner = owner;
    }
    return result;
}

// The server lists children from bottom to top. listWindows walks that order backwards to get the
// topmost first, and hiddenRegion relies on a higher index being further up.
std::vector<xcb_window_t> rootChildren(const XcbSession& session)
{
    xcb_connection_t* c = session.connection();
    Answer answer = Answer::ok;
    auto tree = take<xcb_query_tree_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_query_tree_reply(c, xcb_query_tree(c, session.root()), e); },
        answer);
    if (!tree)
        unlistable("the root window's children could not be read");
    const int count = std::min<int>(xcb_query_tree_children_length(tree.get()), static_cast<int>(maxWindows));
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return { children, children + count };
}

} // namespace

// Gives each monitor its scale, logical bounds and number, and falls back to the whole X screen
// when RandR yields none. The list is ordered twice: scale lookup by position needs Qt's order,
// and only the finished list is sorted by place.
std::vector<ScreenDisplay> listDisplays(const XcbSession& session)
{
    std::vector<Monitor> monitors = randrMonitors(session);
    // This has to come before the fallback, or a lost connection would pass for a server without
    // monitors.
    if (session.broken())
        unlistable("the connection broke");
    if (monitors.empty()) {
        const xcb_screen_t& screen = session.screen();
        if (screen.width_in_pixels == 0 || screen.height_in_pixels == 0)
            unlistable("the screen has no size");
        monitors.push_back({ QStringLiteral("screen-%1").arg(session.screenNumber()),
            QRect(0, 0, screen.width_in_pixels, screen.height_in_pixels), true });
    }
    // Qt's order: the primary first, then as the server lists them.
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    const auto dpi = resourceDpi(session);
    const ScaleEnvironment environment = ScaleEnvironment::fromProcess();
    std::vector<ScreenDisplay> displays;
    std::set<std::uint32_t> numbers;
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        ScreenDisplay display;
        display.name = m.name;
        display.pixelBounds = m.pixels;
        display.primary = m.primary;
        // The index after the partition is the position that unnamed QT_SCREEN_SCALE_FACTORS
        // entries refer to, so sorting by place before this would hand factors to the wrong
        // monitors.
        display.scale = qtScreenFactor(m.name, static_cast<int>(i), dpi, environment);
        // The top-left stays in pixels and the size is rounded to whole points: 2560 pixels at 1.5
        // are 1706.67, hence 1707.
        display.bounds = QRectF(m.pixels.x(), m.pixels.y(), std::round(m.pixels.width() / display.scale),
            std::round(m.pixels.height() / display.scale));
        display.displayID = nameNumber(m.name);
        // Two monitors whose names give the same number get neighbouring ones, in list order. The
        // zero test covers the increment wrapping around.
        while (display.displayID == 0 || !numbers.insert(display.displayID).second)
            ++display.displayID;
        displays.push_back(display);
    }
    // Primary first, then by position.
    std::stable_sort(displays.begin(), displays.end(), [](const ScreenDisplay& a, const ScreenDisplay& b) {
        if (a.primary != b.primary)
            return a.primary;
        if (a.pixelBounds.x() != b.pixelBounds.x())
            return a.pixelBounds.x() < b.pixelBounds.x();
        return a.pixelBounds.y() < b.pixelBounds.y();
    });
    return displays;
}

// Lists windows topmost first, with this process's own override-redirect windows ahead of the
// rest. The window manager's stacking list supplies the others; where it is absent or empty, the
// root's children take its place.
std::vector<ScreenWindow> listWindows(const XcbSession& session, const std::vector<ScreenDisplay>& displays)
{
    const Atoms atoms(session);
    bool gone = false;
    // The limit is in bytes, and each window id takes four.
    const auto stackingBytes
        = readProperty(session, session.root(), atoms.stacking, XCB_ATOM_WINDOW, 32, maxWindows * 4, gone);
    std::vector<xcb_window_t> clients = cardinals(stackingBytes);
    // Remembered because describe reads the hidden state and frame extents only for managed
    // windows, and the filter further down depends on it as well.
    const bool managed = !clients.empty();
    const std::vector<xcb_window_t> children = rootChildren(session);
    if (!managed)
        clients = children;

    std::vector<ScreenWindow> windows;
    // Without a stacking list the children serve both loops, so this process's popups would
    // otherwise appear twice.
    std::set<xcb_window_t> seen;
    // This process's own override-redirect windows, topmost first, in front.
    // Only the mapped override-redirect children are looked at closely.
    xcb_connection_t* c = session.connection();
    // One cookie per child at the same index, so that each reply below can be matched to its
    // window.
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    cookies.reserve(children.size());
    for (const xcb_window_t child : children)
        cookies.push_back(xcb_get_window_attributes(c, child));
    std::vector<xcb_window_t> unmanaged;
    for (size_t i = 0; i < children.size(); ++i) {
        Answer answer = Answer::ok;
        auto attributes = take<xcb_get_window_attributes_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_get_window_attributes_reply(c, cookies[i], e); }, answer);
        if (answer == Answer::failed)
            unlistable("a window could not be described");
        if (attributes && attributes->override_redirect && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            unmanaged.push_back(children[i]);
    }
    for (auto it = unmanaged.rbegin(); it != unmanaged.rend(); ++it) {
        auto window = describe(session, atoms, *it, false, displays);
        // describe asks the server again, and the window may have changed since the first look, so
        // the flag is tested a second time along with the owner.
        if (window && window->overrideRedirect && window->owner && window->owner->isThisProcess) {
            seen.insert(window->windowID);
            windows.push_back(std::move(*window));
        }
    }
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (seen.count(*it))
            continue;
        auto window = describe(session, atoms, *it, managed, displays);
        if (!window)
            continue;
        // Without a window manager, other programs' menus and tooltips are not windows to pick.
        if (!managed && window->overrideRedirect && !(window->owner && window->owner->isThisProcess))
            continue;
        seen.insert(window->windowID);
        windows.push_back(std::move(*window));
    }
    // Checked last so that a list cut short by a lost connection is not handed out as complete.
    if (session.broken())
        unlistable("the connection broke");
    return windows;
}

// Describes the root's children from bottom to top. Windows that vanish midway are left out, but a
// failed request voids the whole result, since a stack with unknown gaps cannot tell what covers
// what.
std::optional<std::vector<TopLevel>> stackedTopLevels(const XcbSession& session)
{
    xcb_connection_t* c = session.connection();
    std::vector<xcb_window_t> children;
    // rootChildren reports failure by throwing; callers here expect an empty optional instead.
    try {
        children = rootChildren(session);
    } catch (const ScreenListingError&) {
        return std::nullopt;
    }
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    const bool hasShape = shape && shape->present;
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_shape_query_extents_cookie_t extents;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(children.size());
    // Without the shape extension the third cookie is only a placeholder, and the loop below does
    // not ask for its reply.
    for (const xcb_window_t w : children)
        cookies.push_back({ xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
            hasShape ? xcb_shape_query_extents(c, w) : xcb_shape_query_extents_cookie_t {} });
    std::vector<TopLevel> result;
    bool failed = false;
    for (size_t i = 0; i < children.size(); ++i) {
        Answer a1 = Answer::ok, a2 = Answer::ok, a3 = Answer::ok;
        auto attributes = take<xcb_get_window_attributes_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_get_window_attributes_reply(c, cookies[i].attributes, e); },
            a1);
        auto geometry = take<xcb_get_geometry_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_get_geometry_reply(c, cookies[i].geometry, e); }, a2);
        Owned<xcb_shape_query_extents_reply_t> extents;
        if (hasShape)
            extents = take<xcb_shape_query_extents_reply_t>(
                c, [&](xcb_generic_error_t** e) { return xcb_shape_query_extents_reply(c, cookies[i].extents, e); },
                a3);
        // Failures are gathered instead of returning at once, so the loop still collects the
        // replies for the remaining cookies.
        failed = failed || a1 == Answer::failed || a2 == Answer::failed || a3 == Answer::failed;
        if (!attributes || !geometry)
            continue;
        TopLevel top;
        top.window = children[i];
        const int border = geometry->border_width;
        // For a child of the root, the reported position is already the outer corner of the border
        // in root coordinates. Unlike in describe, only the size has to grow.
        top.rect = QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        top.drawn
            = attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
        // An unknown shape counts as shaped here, so such a window is not opaque and cannot
        // uncover anything beneath it. The shaped field below is set only on a confirmed shape,
        // because boundingShape then requests the rectangles.
        const bool shaped = !hasShape || !extents || extents->bounding_shaped;
        // Windows of depth 32 commonly carry alpha, so what lies beneath them may show through.
        top.opaque = top.drawn && geometry->depth != 32 && !shaped;
        top.shaped = hasShape && extents && extents->bounding_shaped;
        top.border = border;
        top.depth = geometry->depth;
        top.visual = attributes->visual;
        result.push_back(top);
    }
    if (failed || session.broken())
        return std::nullopt;
    return result;
}

// Finds the drawn top-levels of this process by _NET_WM_PID. A window manager's frame may carry no
// pid of its own, so for top-levels without one the first few children are asked, and a match
// counts for the frame.
std::optional<std::vector<xcb_window_t>> ownTopLevels(const XcbSession& session, const std::vector<TopLevel>& tops)
{
    // A frame holds its client among its first few children.
    constexpr int maxFrameChildren = 8;
    xcb_connection_t* c = session.connection();
    const xcb_atom_t pidAtom = session.atom("_NET_WM_PID", true);
    std::vector<xcb_window_t> own;
    // If the atom does not exist, no window can carry the property; that is an empty answer, not a
    // failure.
    if (pidAtom == XCB_ATOM_NONE)
        return own;
    const auto ownPid = static_cast<std::uint32_t>(getpid());
    bool failed = false;
    // Reads the _NET_WM_PID of many windows in one round of requests.
    const auto pidsOf = [&](const std::vector<xcb_window_t>& windows) {
        std::vector<xcb_get_property_cookie_t> cookies;
        cookies.reserve(windows.size());
        for (const xcb_window_t w : windows)
            cookies.push_back(xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1));
        // Results keep the order and length of the input, with an empty entry where no pid could
        // be read; the loops below index both lists together.
        std::vector<std::optional<std::uint32_t>> pids;
        for (const auto& cookie : cookies) {
            Answer answer = Answer::ok;
            auto reply = take<xcb_get_property_reply_t>(
                c, [&](xcb_generic_error_t** e) { return xcb_get_property_reply(c, cookie, e); }, answer);
            failed = failed || answer == Answer::failed;
            // Type, format and length are all checked first, since any client can store other data
            // under this property and four bytes are read from it.
            if (reply && reply->format == 32 && reply->type == XCB_ATOM_CARDINAL
                && xcb_get_property_value_length(reply.get()) >= 4)
                pids.emplace_back(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())));
            else
                pids.emplace_back();
        }
        return pids;
    };
    std::vector<xcb_window_t> drawn;
    for (const TopLevel& top : tops)
        if (top.drawn)
            drawn.push_back(top.window);
    const auto topPids = pidsOf(drawn);
    std::vector<xcb_window_t> unnamed;
    for (size_t i = 0; i < drawn.size(); ++i) {
        // Only windows without a readable pid go on to the child search; one that names another
        // process is settled here.
        if (!topPids[i])
            unnamed.push_back(drawn[i]);
        else if (*topPids[i] == ownPid)
            own.push_back(drawn[i]);
    }
    std::vector<xcb_query_tree_cookie_t> trees;
    trees.reserve(unnamed.size());
    for (const xcb_window_t w : unnamed)
        trees.push_back(xcb_query_tree(c, w));
    // Parallel lists: parents[k] is the frame in which children[k] was found, so one batch of pid
    // requests serves all the frames.
    std::vector<xcb_window_t> children;
    std::vector<xcb_window_t> parents;
    for (size_t i = 0; i < unnamed.size(); ++i) {
        Answer answer = Answer::ok;
        auto tree = take<xcb_query_tree_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_query_tree_reply(c, trees[i], e); }, answer);
        failed = failed || answer == Answer::failed;
        if (!tree)
            continue;
        const int count = std::min(xcb_query_tree_children_length(tree.get()), maxFrameChildren);
        const xcb_window_t* ids = xcb_query_tree_children(tree.get());
        for (int k = 0; k < count; ++k) {
            children.push_back(ids[k]);
            parents.push_back(unnamed[i]);
        }
    }
    const auto childPids = pidsOf(children);
    // Children of one frame are adjacent, so comparing with the last entry added is enough to add
    // a frame only once when several of its children match.
    for (size_t i = 0; i < children.size(); ++i)
        if (childPids[i] == ownPid && (own.empty() || own.back() != parents[i]))
            own.push_back(parents[i]);
    if (failed || session.broken())
        return std::nullopt;
    return own;
}

// Climbs from a window to the ancestor directly below the root, with one round trip per level. For
// a client inside a frame, the first reply names the frame as parent and the second names the
// root, so the frame is returned. When XCB_WINDOW_NONE comes back, answer tells a vanished window
// from a failure.
xcb_window_t topLevelOf(const XcbSession& session, xcb_window_t window, Answer& answer)
{
    xcb_connection_t* c = session.connection();
    xcb_window_t current = window;
    for (int depth = 0; depth < maxTreeDepth; ++depth) {
        auto tree = take<xcb_query_tree_reply_t>(
            c, [&](xcb_generic_error_t** e) { return xcb_query_tree_reply(c, xcb_query_tree(c, current), e); }, answer);
        if (!tree)
            return XCB_WINDOW_NONE;
        if (current == session.root()) {
            answer = Answer::failed; // the root is not a window to capture alone
            return XCB_WINDOW_NONE;
        }
        if (tree->parent == session.root())
            return current;
        // Only a root window has no parent, and this one is not the session's root, so the window
        // belongs to another screen.
        if (tree->parent == XCB_WINDOW_NONE) {
            answer = Answer::failed;
            return XCB_WINDOW_NONE;
        }
        current = tree->parent;
    }
    // Reached when the climb used up its depth without meeting the root.
    answer = Answer::failed;
    return XCB_WINDOW_NONE;
}

// Keeps the order in which owners first appear, so a list with the topmost windows first gives the
// frontmost applications first. Owners are the same only if pid, class and instance all agree;
// windows without an owner add nothing.
std::vector<ScreenApplication> applicationsOf(const std::vector<ScreenWindow>& windows)
{
    std::vector<ScreenApplication> applications;
    for (const ScreenWindow& window : windows) {
        if (!window.owner)
            continue;
        const ScreenApplication& owner = *window.owner;
        const bool known = std::any_of(applications.begin(), applications.end(), [&](const ScreenApplication& a) {
            return a.pid == owner.pid && a.wmClass == owner.wmClass && a.wmInstance == owner.wmInstance;
        });
        if (!known)
            applications.push_back(owner);
    }
    return applications;
}

namespace {

// What a top-level covers: its rectangle, or within it the rectangles of its
// bounding shape; the whole rectangle when the shape cannot be read.
QRegion boundingShape(const XcbSession& session, const TopLevel& top)
{
    // Spares a round trip for plain rectangular windows.
    if (!top.shaped)
        return QRegion(top.rect);
    xcb_connection_t* c = session.connection();
    Answer answer = Answer::ok;
    auto reply = take<xcb_shape_get_rectangles_reply_t>(
        c,
        [&](xcb_generic_error_t** e) {
            return xcb_shape_get_rectangles_reply(c, xcb_shape_get_rectangles(c, top.window, XCB_SHAPE_SK_BOUNDING), e);
        },
        answer);
    if (!reply)
        return QRegion(top.rect);
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(reply.get());
    const int count = xcb_shape_get_rectangles_rectangles_length(reply.get());
    // Shape rectangles are relative to the corner inside the border, while top.rect starts at the
    // outer corner. With the rectangle at x 98 and a border of 2, a shape rectangle at 0 begins at
    // 100.
    const QPoint origin = top.rect.topLeft() + QPoint(top.border, top.border);
    QRegion shape;
    for (int i = 0; i < count; ++i)
        shape += QRect(origin.x() + rects[i].x, origin.y() + rects[i].y, rects[i].width, rects[i].height);
    return shape.intersected(QRegion(top.rect));
}

} // namespace

// Returns the part of the area, in root pixels, where hidden windows are visible. An empty region
// means that none shows there; an empty optional means that it could not be determined, and a
// caller must not treat the two alike.
std::optional<QRegion> hiddenRegion(
    const XcbSession& session, const QRect& area, const std::vector<std::uint32_t>& maskedWindows)
{
    const auto tops = stackedTopLevels(session);
    if (!tops)
        return std::nullopt;
    // This process's windows are filled whether or not the caller listed
    // them: an overlay or card may have appeared since.
    const auto own = ownTopLevels(session, *tops);
    if (!own)
        return std::nullopt;
    std::set<xcb_window_t> hidden(own->begin(), own->end());
    for (const std::uint32_t window : maskedWindows) {
        Answer answer = Answer::ok;
        // The caller may name a client window, but stacking is known only for top-levels, so each
        // is mapped to its frame first. A window that has vanished is skipped, while a failure
        // voids the answer.
        const xcb_window_t top = topLevelOf(session, window, answer);
        if (answer == Answer::failed)
            return std::nullopt;
        if (answer == Answer::ok)
            hidden.insert(top);
    }
    // A hidden window's visible part: its rectangle (a shaped one's bounding
    // shape) less what opaque, not hidden windows above it cover.
    QRegion masked;
    for (size_t i = 0; i < tops->size(); ++i) {
        const TopLevel& top = (*tops)[i];
        if (!top.drawn || !hidden.count(top.window))
            continue;
        // Clipping to the area first lets the inner loop stop early, or not start at all, for
        // windows outside it.
        QRegion visible = boundingShape(session, top).intersected(QRegion(area));
        for (size_t j = i + 1; j < tops->size() && !visible.isEmpty(); ++j) {
            const TopLevel& above = (*tops)[j];
            // Only opaque windows that are not hidden themselves uncover anything. If a hidden
            // window spans x 0 to 99 and an opaque one above covers 40 to 99 over its full height,
            // only 0 to 39 stays masked.
            if (above.opaque && !hidden.count(above.window))
                visible -= QRegion(above.rect);
        }
        masked += visible;
    }
    return masked;
}

} // namespace veilbrook::x11
