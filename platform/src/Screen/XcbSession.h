#pragma once

#include <QString>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>

namespace veilbrook::x11 {

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
// A reply or error from the server, freed with free() as XCB asks.
template <typename T> using Owned = std::unique_ptr<T, FreeDeleter<T>>;

// How one request ended.
enum class Answer {
    ok,
    gone, // the window or pixmap it named no longer exists (BadWindow, BadDrawable, BadMatch on an unmapped window)
    failed, // any other error, or the connection broke
};

// Takes the reply of a request through `fetch` (an xcb_*_reply call taking
// the error pointer); `answer` says why there is none.
template <typename Reply, typename Fetch> Owned<Reply> take(xcb_connection_t* c, Fetch fetch, Answer& answer)
{
    xcb_generic_error_t* error = nullptr;
    Owned<Reply> reply(fetch(&error));
    Owned<xcb_generic_error_t> ownedError(error);
    if (reply && !error) {
        answer = Answer::ok;
        return reply;
    }
    reply.reset();
    if (error && !xcb_connection_has_error(c)
        && (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE || error->error_code == XCB_PIXMAP))
        answer = Answer::gone;
    else
        answer = Answer::failed;
    return reply;
}

// One connection to an X display, opened for one call and closed after it,
// or kept by a screen source or a recorder for the grabs that follow.
class XcbSession {
public:
    // `displayName` empty: $DISPLAY. Nothing when no connection can be made.
    static std::optional<XcbSession> open(const QString& displayName);
    XcbSession(XcbSession&&) noexcept = default;
    XcbSession& operator=(XcbSession&&) noexcept = default;

    xcb_connection_t* connection() const { return m_connection.get(); }
    const xcb_screen_t& screen() const { return *m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    int screenNumber() const { return m_screenNumber; }
    bool broken() const { return xcb_connection_has_error(m_connection.get()) != 0; }

    // The atom of `name`, XCB_ATOM_NONE when it does not exist (onlyIfExists)
    // or cannot be had.
    xcb_atom_t atom(std::string_view name, bool onlyIfExists = false) const;

    // A property's value, at most `maxBytes` of it; nothing when it is absent,
    // of another type or format, or the window is gone. `answer` tells a gone
    // window and a failure apart from a property that is simply not there.
    std::optional<QByteArray> property(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format,
        std::uint32_t maxBytes, Answer& answer) const;

private:
    XcbSession() = default;
    struct Disconnect {
        void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
    };
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    const xcb_screen_t* m_screen = nullptr;
    int m_screenNumber = 0;
};

// Holds the server for one consistent look at the screen (stacking, geometry
// and pixels together); released when it ends, or when the connection closes.
class ServerGrab {
public:
    explicit ServerGrab(const XcbSession& session);
    ~ServerGrab();
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    const XcbSession& m_session;
};

} // namespace veilbrook::x11
