/*
 * Finds the class name of the program whose window is active on the default X display. One
 * connection serves the whole lookup: the root window gives the active window, which then gives
 * its process id and class. The result is empty when a step fails, when no window is active or
 * when the active window belongs to this process.
 */
#include "VeilbrookPlatform/FrontmostApp.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace veilbrook {

namespace {

// xcb allocates its replies with malloc and leaves them to the caller, hence free as the deleter.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The 1 asks for existing atoms only. An unknown name gives XCB_ATOM_NONE, for which the property
// request fails, so callers simply see a null reply.
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type)
{
    return { xcb_get_property_reply(c, xcb_get_property(c, 0, w, prop, type, 0, 1024), nullptr), &std::free };
}

} // namespace

std::optional<QString> frontmostApplicationName()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return std::nullopt;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    xcb_connection_t* c = conn.get();
    // xcb_connect reports failure through the connection object it returns, so the error check is
    // the one that counts.
    if (!c || xcb_connection_has_error(c))
        return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return std::nullopt;

    auto active = property(c, screen->root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active || xcb_get_property_value_length(active.get()) < 4)
        return std::nullopt;
    const xcb_window_t window = *static_cast<xcb_window_t*>(xcb_get_property_value(active.get()));
    if (window == XCB_WINDOW_NONE)
        return std::nullopt;

    // A window that states no process id passes this test, so this process's windows are
    // recognised only when they carry the property.
    auto pid = property(c, window, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
    if (pid && xcb_get_property_value_length(pid.get()) >= 4
        && *static_cast<uint32_t*>(xcb_get_property_value(pid.get())) == static_cast<uint32_t>(::getpid()))
        return std::nullopt;

    // WM_CLASS holds "instance\0Class\0": the class is the application's name.
    auto wmClass = property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!wmClass)
        return std::nullopt;
    const int length = xcb_get_property_value_length(wmClass.get());
    const char* data = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
    const char* end = data + length;
    const char* instanceEnd = static_cast<const char*>(std::memchr(data, '\0', static_cast<size_t>(length)));
    // Nothing after the first zero means no class: in "xterm\0", six bytes long, instanceEnd + 1
    // is already the end.
    if (!instanceEnd || instanceEnd + 1 >= end)
        return std::nullopt;
    const QString name
        = QString::fromLocal8Bit(instanceEnd + 1, static_cast<qsizetype>(std::strlen(instanceEnd + 1))).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

} // namespace veilbrook
