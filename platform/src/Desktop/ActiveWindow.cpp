/*
 * Asks the X server about windows: which one is active, whether one still exists and whether a
 * compositing manager runs. It also asks the window manager to activate a window or to show it on
 * every desktop. Each function opens a session of its own for the given display and drops it on
 * return, so calls share no state and must each cope with a display that cannot be reached.
 * Windows belong to other programs and may close at any moment, so an answer can be out of date as
 * soon as it is given.
 */
#include "VeilbrookPlatform/ActiveWindow.h"

#include "Screen/XcbSession.h"

#include <QByteArrayList>

#include <cstring>
#include <string>

namespace veilbrook {

using namespace x11;

std::optional<ActiveWindow> activeWindow(const QString& displayName)
{
    auto session = XcbSession::open(displayName);
    if (!session)
        return std::nullopt;
    Answer answer = Answer::ok;
    const auto active
        = session->property(session->root(), session->atom("_NET_ACTIVE_WINDOW", true), XCB_ATOM_WINDOW, 32, 4, answer);
    // The property is one four-byte window id; a shorter value means that no window manager keeps
    // it up to date.
    if (!active || active->size() < 4)
        return std::nullopt;
    ActiveWindow result;
    std::memcpy(&result.windowID, active->constData(), 4);
    if (result.windowID == XCB_WINDOW_NONE)
        return std::nullopt;
    const auto pid
        = session->property(result.windowID, session->atom("_NET_WM_PID", true), XCB_ATOM_CARDINAL, 32, 4, answer);
    // The window can close between the read of its id and this request. A missing process id alone
    // is no reason to give up; a vanished window is.
    if (answer == Answer::gone)
        return std::nullopt;
    if (pid && pid->size() >= 4)
        std::memcpy(&result.pid, pid->constData(), 4);
    if (const auto wmClass = session->property(result.windowID, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, 512, answer)) {
        // WM_CLASS is two zero-terminated names: "xterm\0XTerm\0" splits into "xterm", "XTerm" and
        // an empty tail, and part 1 is the class. A value without a zero gives one part and leaves
        // wmClass unset.
        const QList<QByteArray> parts = wmClass->split('\0');
        if (parts.size() > 1)
            result.wmClass = QString::fromLocal8Bit(parts.at(1));
    }
    if (answer == Answer::gone)
        return std::nullopt;
    return result;
}

// The server answers an attributes request only for a live window. False also comes back when the
// display cannot be opened, so it does not prove that the window is gone.
bool windowExists(std::uint32_t windowID, const QString& displayName)
{
    if (windowID == XCB_WINDOW_NONE)
        return false;
    auto session = XcbSession::open(displayName);
    if (!session)
        return false;
    xcb_connection_t* c = session->connection();
    Answer answer = Answer::ok;
    const auto cookie = xcb_get_window_attributes(c, windowID);
    auto reply = take<xcb_get_window_attributes_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_window_attributes_reply(c, cookie, e); }, answer);
    return reply != nullptr;
}

// True means that the server took the message, not that the window is active now: the window
// manager acts on it later and may decline.
bool requestActivation(std::uint32_t windowID, const QString& displayName)
{
    if (windowID == XCB_WINDOW_NONE)
        return false;
    auto session = XcbSession::open(displayName);
    if (!session)
        return false;
    const xcb_atom_t activeAtom = session->atom("_NET_ACTIVE_WINDOW");
    if (activeAtom == XCB_ATOM_NONE)
        return false;
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowID;
    event.type = activeAtom;
    event.data.data32[0] = 2; // from a pager: the window manager does not second-guess it
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    xcb_connection_t* c = session->connection();
    // The message names the target window but goes to the root, where the window manager listens
    // with these two masks. Checking the request waits for the server, so the message is through
    // before the session closes.
    Owned<xcb_generic_error_t> error(xcb_request_check(c,
        xcb_send_event_checked(c, 0, session->root(),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event))));
    return !error && !session->broken();
}

bool showOnAllDesktops(std::uint32_t windowID, const QString& displayName)
{
    if (windowID == XCB_WINDOW_NONE)
        return false;
    auto session = XcbSession::open(displayName);
    if (!session)
        return false;
    const xcb_atom_t desktopAtom = session->atom("_NET_WM_DESKTOP");
    if (desktopAtom == XCB_ATOM_NONE)
        return false;
    constexpr std::uint32_t allDesktops = 0xFFFFFFFF;
    xcb_connection_t* c = session->connection();
    // The property is written as well as the message sent: a window manager reads the property
    // when it starts managing a window, while for a window already on show it expects the message.
    Owned<xcb_generic_error_t> propertyError(xcb_request_check(c,
        xcb_change_property_checked(
            c, XCB_PROP_MODE_REPLACE, windowID, desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &allDesktops)));
    xcb_client_message_event_t event {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = windowID;
    event.type = desktopAtom;
    event.data.data32[0] = allDesktops;
    event.data.data32[1] = 1; // from an application
    Owned<xcb_generic_error_t> messageError(xcb_request_check(c,
        xcb_send_event_checked(c, 0, session->root(),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event))));
    // One of the two getting through is enough. A lost connection may leave both errors null, so
    // the session is asked too.
    return (!propertyError || !messageError) && !session->broken();
}

bool compositingManagerRunning(const QString& displayName)
{
    auto session = XcbSession::open(displayName);
    if (!session)
        return false;
    // A compositing manager owns a selection named after its screen, "_NET_WM_CM_S0" for screen 0.
    // Without such an atom there can be no owner.
    const std::string name = "_NET_WM_CM_S" + std::to_string(session->screenNumber());
    const xcb_atom_t selection = session->atom(name, true);
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_connection_t* c = session->connection();
    Answer answer = Answer::ok;
    const auto cookie = xcb_get_selection_owner(c, selection);
    auto reply = take<xcb_get_selection_owner_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_selection_owner_reply(c, cookie, e); }, answer);
    return reply && reply->owner != XCB_WINDOW_NONE;
}

} // namespace veilbrook
