/*
 * Lists the windows on the default X display with their instance name, class name and, where
 * stated, process id. The ids come from the window manager's list or, failing that, from the
 * root's children, and each window is then asked for its properties over the same connection.
 * Windows that have closed meanwhile or carry no class are left out. A program with several
 * windows appears once for each.
 */
#include "VeilbrookPlatform/RunningWindows.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace veilbrook {

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Enough windows for any desktop; a longer list is cut here.
constexpr std::uint32_t maxWindows = 4096;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// `longs` counts units of four bytes whatever the property's format: 1024 allows 4096 bytes, and
// the 256 asked for WM_CLASS allow 1024. The server cuts longer values there.
Reply<xcb_get_property_reply_t> property(
    xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, std::uint32_t longs = 1024)
{
    return { xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, longs), nullptr), &std::free };
}

std::vector<xcb_window_t> clientList(xcb_connection_t* c, xcb_window_t root)
{
    std::vector<xcb_window_t> windows;
    const xcb_atom_t listAtom = atom(c, "_NET_CLIENT_LIST");
    if (listAtom != XCB_ATOM_NONE) {
        auto list = property(c, root, listAtom, XCB_ATOM_WINDOW, maxWindows);
        if (list && list->format == 32) {
            // The value length is in bytes, so 12 bytes are three window ids. The format check
            // above makes this division valid.
            const auto count = static_cast<size_t>(xcb_get_property_value_length(list.get())) / 4;
            const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
            windows.assign(ids, ids + count);
            // An empty list is not taken as the answer; the root's children are tried as well.
            if (!windows.empty())
                return windows;
        }
    }
    // No window manager: the root's children are the programs' windows.
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree)
        return windows;
    const int count = std::min<int>(xcb_query_tree_children_length(tree.get()), static_cast<int>(maxWindows));
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    windows.assign(children, children + count);
    return windows;
}

} // namespace

std::vector<RunningWindow> runningWindows()
{
    std::vector<RunningWindow> result;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return result;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    xcb_connection_t* c = conn.get();
    if (!c || xcb_connection_has_error(c))
        return result;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return result;
    // Looked up once before the loop, which saves a round trip to the server for each window.
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    for (const xcb_window_t window : clientList(c, screen->root)) {
        // WM_CLASS holds "instance\0Class\0".
        auto wmClass = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256);
        // The reply is null when the window has closed since the list was read; the format is 0
        // when it has no WM_CLASS.
        if (!wmClass || wmClass->format != 8)
            continue;
        const int length = xcb_get_property_value_length(wmClass.get());
        const char* data = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
        const char* end = data + length;
        const char* instanceEnd = static_cast<const char*>(std::memchr(data, '\0', static_cast<size_t>(length)));
        if (!instanceEnd || instanceEnd + 1 >= end)
            continue;
        // The search is bounded because the last zero may be missing; the class then runs to the
        // end of the value. For "xterm\0XTerm\0" instanceEnd is at 5 and classEnd at 11, so the
        // class has 11 - 5 - 1 = 5 bytes.
        const char* classEnd
            = static_cast<const char*>(std::memchr(instanceEnd + 1, '\0', size_t(end - instanceEnd - 1)));
        RunningWindow entry;
        entry.wmInstance = QString::fromLocal8Bit(data, instanceEnd - data).trimmed();
        entry.wmClass
            = QString::fromLocal8Bit(instanceEnd + 1, (classEnd ? classEnd : end) - instanceEnd - 1).trimmed();
        if (entry.wmClass.isEmpty())
            continue;
        // The process id is optional: a window without one is still listed, with entry.pid as it
        // was constructed.
        if (pidAtom != XCB_ATOM_NONE) {
            auto pid = property(c, window, pidAtom, XCB_ATOM_CARDINAL, 1);
            if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
                entry.pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get()));
        }
        result.push_back(std::move(entry));
    }
    return result;
}

} // namespace veilbrook
