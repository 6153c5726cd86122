/*
 * Opens an X connection, finds the default screen and turns request cookies into checked results.
 * Requests pair a cookie with a wait through take(), which owns both reply and error and sets the
 * Answer. An atom from atom() is meant to be fed to property(), where XCB_ATOM_NONE ends early
 * without a round trip. ServerGrab borrows a session's connection, so that session must outlive it
 * and stay unmoved.
 */
#include "Screen/XcbSession.h"

namespace veilbrook::x11 {

std::optional<XcbSession> XcbSession::open(const QString& displayName)
{
    XcbSession session;
    int screenNumber = 0;
    const QByteArray name = displayName.toLocal8Bit();
    session.m_connection.reset(xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber));
    // xcb_connect reports failure through an error state on the object it returns, so a non-null
    // pointer alone proves nothing.
    if (!session.m_connection || xcb_connection_has_error(session.m_connection.get()))
        return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(session.m_connection.get());
    if (!setup || screenNumber < 0)
        return std::nullopt;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Screen 1 of 2 starts with rem 2 and takes one step to rem 1; with a single root that step
    // leaves rem 0, which the check below rejects.
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0 || !it.data)
        return std::nullopt;
    // Points into setup data owned by the connection, so it stays valid when the session is moved
    // but not after disconnecting.
    session.m_screen = it.data;
    session.m_screenNumber = screenNumber;
    return session;
}

xcb_atom_t XcbSession::atom(std::string_view name, bool onlyIfExists) const
{
    xcb_connection_t* c = connection();
    Answer answer = Answer::ok;
    const auto cookie = xcb_intern_atom(c, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data());
    auto reply = take<xcb_intern_atom_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_intern_atom_reply(c, cookie, e); }, answer);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::optional<QByteArray> XcbSession::property(
    xcb_window_t window, xcb_atom_t property, xcb_atom_t type, int format, std::uint32_t maxBytes, Answer& answer) const
{
    answer = Answer::ok;
    if (property == XCB_ATOM_NONE)
        return std::nullopt;
    xcb_connection_t* c = connection();
    // The length is counted in 4-byte units and rounded up: maxBytes 5 asks for 2 units, up to 8
    // bytes, which the min() below cuts back to 5.
    const auto cookie = xcb_get_property(c, 0, window, property, type, 0, (maxBytes + 3) / 4);
    auto reply = take<xcb_get_property_reply_t>(
        c, [&](xcb_generic_error_t** e) { return xcb_get_property_reply(c, cookie, e); }, answer);
    // A mismatch here leaves `answer` at ok, which is how callers tell an absent property from a
    // failed request.
    if (!reply || reply->type == XCB_ATOM_NONE || (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type)
        || reply->format != format)
        return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    if (length < 0)
        return std::nullopt;
    const auto bytes = std::min<std::uint32_t>(static_cast<std::uint32_t>(length), maxBytes);
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<qsizetype>(bytes));
}

ServerGrab::ServerGrab(const XcbSession& session)
    : m_session(session)
{
    xcb_grab_server(m_session.connection());
}

ServerGrab::~ServerGrab()
{
    xcb_ungrab_server(m_session.connection());
    // Without the flush the ungrab could wait in the output buffer while other clients stay
    // frozen.
    xcb_flush(m_session.connection());
}

} // namespace veilbrook::x11
