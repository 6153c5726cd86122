/*
 * Checks compositingManagerRunning() through the life of a selection owner: no display at all, a
 * display without an owner, an owner in place, its window destroyed, its connection closed. The
 * test plays the owner itself over a raw xcb connection. The function is given just the display
 * name, so requests on that connection must have taken effect in the server before it is asked.
 */
#include "VeilbrookPlatform/ActiveWindow.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

using namespace veilbrook;

TEST(CompositingManager, RunsExactlyWhileSomeoneOwnsTheScreensCompositingSelection)
{
    EXPECT_FALSE(compositingManagerRunning(QStringLiteral(":999999"))); // no such display

    test::PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    EXPECT_FALSE(compositingManagerRunning(display.name()));

    // A stand-in for a compositing manager: it takes _NET_WM_CM_S0 and holds
    // it while its connection lives.
    xcb_connection_t* c = xcb_connect(display.name().toLocal8Bit().constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t owner = xcb_generate_id(c);
    // The window is never mapped; it exists to be named as the selection's owner.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::string name = "_NET_WM_CM_S0";
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, name.size(), name.c_str()), nullptr);
    ASSERT_NE(atom, nullptr);
    xcb_set_selection_owner(c, owner, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    xcb_flush(c);
    // X handles one connection's requests in order, so this reply proves that the selection is
    // already set. xcb_flush() just sends the requests and waits for nothing.
    xcb_get_input_focus_reply_t* sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    std::free(sync);
    EXPECT_TRUE(compositingManagerRunning(display.name()));

    // The selection goes with its owner's window.
    xcb_destroy_window(c, owner);
    sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    std::free(sync);
    EXPECT_FALSE(compositingManagerRunning(display.name()));
    xcb_disconnect(c);
    EXPECT_FALSE(compositingManagerRunning(display.name()));
}
