// The X11 screen source against an X server of the test's own, with a
// window manager and windows of known colours, checked against what
// ImageMagick's `import` reads from the same server.

#include "Screen/X11Pixels.h"
#include "VeilbrookPlatform/DisplayFrameGrabber.h"
#include "VeilbrookPlatform/ScreenSource.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <thread>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Fully opaque, so that they compare equal to pixels read back in ARGB32, where an image without
// transparency has an alpha of 0xff.
constexpr QRgb red = 0xffd01010;
constexpr QRgb blue = 0xff1030c0;
constexpr QRgb green = 0xff20a040;

// A window of one flat colour, drawn by the server from its background.
class ColourWindow {
public:
    // Each window opens a connection of its own, so the server and the window manager see it as a
    // separate client. The pid is only what the window declares and need not be that of a real
    // process; passing ownPid() makes the source under test treat the window as this process's
    // own.
    ColourWindow(const QString& display, QRect rect, QRgb colour, const QByteArray& wmClass, bool overrideRedirect,
        std::uint32_t pid)
    {
        const QByteArray name = display.toLocal8Bit();
        m_c = xcb_connect(name.constData(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        // The values must follow the order of the mask's bits, background pixel before
        // override-redirect. Masking off the alpha leaves 0xRRGGBB, which serves as the pixel
        // value on a root visual of eight bits a channel in that order.
        const std::uint32_t values[] = { colour & 0xffffffu, overrideRedirect ? 1u : 0u };
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, static_cast<std::int16_t>(rect.x()),
            static_cast<std::int16_t>(rect.y()), static_cast<std::uint16_t>(rect.width()),
            static_cast<std::uint16_t>(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        // WM_CLASS is two null-terminated strings, the instance before the class: "Over" becomes
        // "over", a null, "Over", a null, 10 bytes in all. The listing test reads both halves
        // back.
        const QByteArray classBytes = wmClass.toLower() + '\0' + wmClass + '\0';
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(classBytes.size()), classBytes.constData());
        const QByteArray title = "window " + wmClass;
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
            static_cast<std::uint32_t>(title.size()), title.constData());
        // Asked-for position and size, so that the window manager keeps them.
        std::uint32_t hints[18] = { 1 | 2, std::uint32_t(rect.x()), std::uint32_t(rect.y()),
            std::uint32_t(rect.width()), std::uint32_t(rect.height()) };
        // The flags 1 and 2 say that the user chose the position and the size. The property is 18
        // words long whatever the flags, so the unused fields are sent as zeros.
        xcb_change_property(
            m_c, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        const char pidName[] = "_NET_WM_PID";
        // The length leaves out the terminating null that sizeof counts. The zero argument asks
        // the server to create the atom if nobody has used the name yet, as on a fresh server with
        // no window manager.
        auto* atom = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, sizeof pidName - 1, pidName), nullptr);
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_window, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
        std::free(atom);
        // Mapped only after the properties are set, so that a window manager finds the class,
        // hints and pid in place when it handles the request.
        xcb_map_window(m_c, m_window);
        // Requests wait in this connection's buffer until it is flushed. The tests then look for
        // the window over another connection, which would not send them.
        xcb_flush(m_c);
    }
    // The window is not destroyed explicitly: the server destroys a client's windows when its
    // connection closes. Leaving a scope therefore takes the window off the screen, which the
    // grab-after-grab test relies on.
    ~ColourWindow() { xcb_disconnect(m_c); }
    // A copy would close the same connection a second time.
    ColourWindow(const ColourWindow&) = delete;
    ColourWindow& operator=(const ColourWindow&) = delete;

    std::uint32_t id() const { return m_window; }
    // Shapes the window to a frame `width` pixels wide along its edges, as
    // an outline drawn around an area is.
    void shapeToFrame(QSize size, int width)
    {
        const auto w = static_cast<std::int16_t>(size.width());
        const auto h = static_cast<std::int16_t>(size.height());
        const auto b = static_cast<std::int16_t>(width);
        // The top and bottom strips run the full width and the side strips fill the height between
        // them, so none overlap. For 120 by 80 and a width of 2 they are 120x2 at (0,0), 120x2 at
        // (0,78), 2x76 at (0,2) and 2x76 at (118,2).
        const xcb_rectangle_t sides[] = { { 0, 0, std::uint16_t(w), std::uint16_t(b) },
            { 0, std::int16_t(h - b), std::uint16_t(w), std::uint16_t(b) },
            { 0, b, std::uint16_t(b), std::uint16_t(h - 2 * b) },
            { std::int16_t(w - b), b, std::uint16_t(b), std::uint16_t(h - 2 * b) } };
        // Setting the bounding shape replaces the whole rectangle, so what lies below shows
        // through the middle. The window is already mapped by then, so a test has to wait before
        // it grabs.
        xcb_shape_rectangles(
            m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, m_window, 0, 0, 4, sides);
        xcb_flush(m_c);
    }
    // The root's child holding it: the window manager's frame, or itself.
    std::uint32_t topLevel() const
    {
        xcb_window_t current = m_window;
        // Climbs one parent at a time, with a round trip to the server for each. It ends because
        // each chain of parents leads to the root; without a window manager's frame the first step
        // already finds it.
        for (;;) {
            auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, current), nullptr);
            const xcb_window_t parent = tree->parent;
            const xcb_window_t root = tree->root;
            std::free(tree);
            if (parent == root)
                return current;
            current = parent;
        }
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_window = 0;
};

// Each test gets a fresh fixture, and with it a private X server and a source reading from it. The
// window manager is not started here: tests that need frames and managed stacking call
// startWindowManager() first, and the others see windows exactly where they were asked for.
class X11ScreenSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without the X server or one of the tools skips the test instead of failing it.
        // The skip returns at once, so m_source stays null and the test body does not run.
        if (!m_display.failure().isEmpty())
            GTEST_SKIP() << m_display.failure().toStdString();
        for (const char* tool : { "openbox", "import", "xrandr", "xdotool", "xprop" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        // The second option turns shared memory on; tests that compare the two ways open another
        // source with it off.
        m_source = x11ScreenSource(X11ScreenOptions { m_display.name(), true });
    }
    void TearDown() override
    {
        // This also runs after a skip and after tests that never started the window manager, so
        // there may be no process to end.
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            m_windowManager.waitForFinished(5000);
        }
    }

    // Returns nothing because ASSERT_TRUE and FAIL can only be used in a void function.
    void startWindowManager()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display.name());
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        ASSERT_TRUE(m_windowManager.waitForStarted(5000));
        // Up to 100 tries, 50 ms apart, so at least five seconds before giving up. The property
        // names a window only once a window manager has announced itself; until then xprop's
        // answer lacks the words "window id".
        for (int i = 0; i < 100; ++i) {
            const auto out = m_display.run(
                QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
            if (out && out->contains("window id")) {
                // It names itself before it takes over the root; give it that moment.
                QTest::qWait(1000);
                return;
            }
            QTest::qWait(50);
        }
        FAIL() << "openbox did not start";
    }

    // Waits until the listing shows the window (mapped, framed, placed).
    std::optional<ScreenWindow> waitForWindow(std::uint32_t id)
    {
        // Mapping and framing happen in other processes, so a window made a moment ago may not be
        // listed yet. After 100 tries, 50 ms apart, the empty result fails the caller's assertion
        // instead of hanging the test.
        for (int i = 0; i < 100; ++i) {
            for (const ScreenWindow& w : m_source->content().windows)
                if (w.windowID == id)
                    return w;
            QTest::qWait(50);
        }
        return std::nullopt;
    }

    // Has ImageMagick write the PNG to its standard output. If the tool fails the image is null,
    // which differingPixels() reports as -1, so a failed reading cannot pass for an equal one.
    QImage import(const QStringList& arguments) const
    {
        const auto png = m_display.run(QStringLiteral("import"), arguments + QStringList { QStringLiteral("png:-") });
        if (!png)
            return {};
        return QImage::fromData(*png, "PNG");
    }

    // The size the private display is expected to have; the window listing test checks it against
    // the one display found.
    QRect rootRect() const { return { 0, 0, 1280, 800 }; }

    // Declared before the window manager and the source, so it is destroyed after both, and the
    // server outlives those that talk to it.
    PrivateDisplay m_display;
    QProcess m_windowManager;
    std::shared_ptr<ScreenSource> m_source;
};

// How many pixels differ between two images of the same size; -1 when the
// sizes differ. (Pixels only: a decoded PNG also carries a colour space.)
int differingPixels(const QImage& a, const QImage& b)
{
    // Two null images have equal sizes, so the null check is needed to keep them from counting as
    // identical.
    if (a.size() != b.size() || a.isNull())
        return -1;
    // One common format makes the comparison independent of how each side was stored, such as the
    // source's premultiplied RGBA against whatever the PNG decoded to.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            count += x.pixel(col, row) != y.pixel(col, row) ? 1 : 0;
    return count;
}

// How many pixels of `image` inside `area` are not `colour`.
int pixelsOtherThan(const QImage& image, const QRect& area, QRgb colour)
{
    // The area must lie within the image, and its right and bottom edges are inclusive, as QRect
    // has them. An empty area yields 0, which looks like a full match, so callers that compute an
    // area check first that it is not empty.
    int count = 0;
    const QImage rgb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += rgb.pixel(x, y) != colour ? 1 : 0;
    return count;
}

// A window declaring this pid is listed as this process's own, and the source fills it in grabs
// without being asked.
std::uint32_t ownPid()
{
    return static_cast<std::uint32_t>(getpid());
}

} // namespace

TEST_F(X11ScreenSourceTest, FullScreenAndAreaGrabsEqualTheServersOwnPixels)
{
    startWindowManager();
    // The two overlap between x 300 and 499 and y 200 and 399, so the grab has to get the stacking
    // right as well as the colours.
    ColourWindow under(m_display.name(), { 100, 100, 400, 300 }, blue, "Under", false, 1);
    ColourWindow over(m_display.name(), { 300, 200, 400, 300 }, red, "Over", false, 2);
    ASSERT_TRUE(waitForWindow(under.id()));
    ASSERT_TRUE(waitForWindow(over.id()));
    // A window can be listed before its decorations are fully drawn. The grab and import read the
    // screen at different moments, so it must have settled before they can be compared pixel by
    // pixel.
    QTest::qWait(200);

    const QImage full = m_source->grabDisplayArea(rootRect(), rootRect().size(), {}, false);
    ASSERT_EQ(full.format(), QImage::Format_RGBA8888_Premultiplied);
    EXPECT_EQ(differingPixels(full, import({ QStringLiteral("-window"), QStringLiteral("root") })), 0);

    // Must match the crop string below, 640x480+100+100. The +repage drops the offset that a crop
    // would otherwise leave in the image.
    const QRect area(100, 100, 640, 480);
    const QImage part = m_source->grabDisplayArea(area, area.size(), {}, false);
    EXPECT_EQ(differingPixels(part,
                  import({ QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                      QStringLiteral("640x480+100+100"), QStringLiteral("+repage") })),
        0);

    // The same pixels without shared memory, and scaled when asked.
    const auto plain = x11ScreenSource(X11ScreenOptions { m_display.name(), false });
    // Both images come from the same kind of source, so they can be compared directly, format
    // included.
    EXPECT_EQ(plain->grabDisplayArea(area, area.size(), {}, false), part);
    EXPECT_EQ(plain->grabDisplayArea(area, QSize(320, 240), {}, false).size(), QSize(320, 240));
}

TEST_F(X11ScreenSourceTest, GrabAfterGrabShowsTheScreenAsItIsNowAndLeavesHeldImagesAlone)
{
    // The source keeps its connection, shared memory and image from one grab
    // to the next: what a caller still holds must never change under it, and
    // each grab must show the screen as it is at that moment.
    const QImage before = m_source->grabDisplayArea(rootRect(), rootRect().size(), {}, false);
    ASSERT_FALSE(before.isNull());
    // A deep copy with pixels of its own. Comparing it with `before` later shows whether a further
    // grab wrote into memory that `before` still refers to.
    const QImage beforeCopy = before.copy();
    // Hides the colour of the same name, which is therefore written ::red in this test.
    const QRect red(100, 100, 400, 300);
    {
        // Not managed, so drawn where it asks at once.
        const ColourWindow window(m_display.name(), red, ::red, "Red", true, 31);
        QTest::qWait(500);
        const QImage during = m_source->grabDisplayArea(rootRect(), rootRect().size(), {}, false);
        EXPECT_EQ(pixelsOtherThan(during, red, ::red), 0);
        EXPECT_EQ(before, beforeCopy);
        // Shows that the area was not red to begin with, so the match in `during` must come from
        // the new window. The window goes away at the end of this block.
        EXPECT_GT(pixelsOtherThan(before, red, ::red), 0);
    }
    QTest::qWait(200);
    // One reading serves for all the comparisons that follow, since nothing on the screen changes
    // after it.
    const QImage server = import({ QStringLiteral("-window"), QStringLiteral("root") });
    const QImage after = m_source->grabDisplayArea(rootRect(), rootRect().size(), {}, false);
    EXPECT_EQ(differingPixels(after, server), 0);
    // Areas of other sizes, one after another and back.
    for (const QRect area : { QRect(10, 20, 300, 200), QRect(0, 0, 1, 1), QRect(10, 20, 300, 200) })
        EXPECT_EQ(differingPixels(m_source->grabDisplayArea(area, area.size(), {}, false), server.copy(area)), 0);
    // Grabs from several threads at once each read the whole screen.
    std::vector<QImage> grabs(4);
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and does not grow, so each reference
    // stays valid, and each thread writes only to its own element.
    for (QImage& grab : grabs)
        threads.emplace_back([&] { grab = m_source->grabDisplayArea(rootRect(), rootRect().size(), {}, false); });
    // All must be joined before the images are read, and before the thread objects are destroyed.
    for (std::thread& thread : threads)
        thread.join();
    for (const QImage& grab : grabs)
        EXPECT_EQ(differingPixels(grab, server), 0);
}

TEST_F(X11ScreenSourceTest, ListsWindowsFrontToBackWithTheirOwnersAndFrames)
{
    startWindowManager();
    ColourWindow under(m_display.name(), { 100, 100, 400, 300 }, blue, "Under", false, 4242);
    // Waiting before the next window is made fixes the stacking order: the one mapped later ends
    // up on top.
    ASSERT_TRUE(waitForWindow(under.id()));
    ColourWindow over(m_display.name(), { 300, 200, 200, 100 }, red, "Over", false, 4343);
    ASSERT_TRUE(waitForWindow(over.id()));
    ColourWindow overlay(m_display.name(), { 50, 60, 70, 80 }, green, "Veil", true, ownPid());
    const auto listedOverlay = waitForWindow(overlay.id());
    ASSERT_TRUE(listedOverlay);

    const ShareableContent content = m_source->content();
    ASSERT_EQ(content.displays.size(), 1u);
    EXPECT_NE(content.displays[0].displayID, 0u);
    EXPECT_EQ(content.displays[0].pixelBounds, rootRect());
    ASSERT_GE(content.windows.size(), 3u);
    // Front to back is the reverse of the order in which they were made. The ids are those of the
    // clients' own windows, even where the window manager has put a frame around them.
    EXPECT_EQ(content.windows[0].windowID, overlay.id());
    EXPECT_TRUE(content.windows[0].overrideRedirect);
    ASSERT_TRUE(content.windows[0].owner);
    EXPECT_TRUE(content.windows[0].owner->isThisProcess);
    // An override-redirect window gets no frame, so its rectangle is exactly the one asked for.
    EXPECT_EQ(content.windows[0].pixelFrame, QRect(50, 60, 70, 80));
    EXPECT_EQ(content.windows[1].windowID, over.id());
    EXPECT_EQ(content.windows[2].windowID, under.id());
    const ScreenWindow& w = content.windows[1];
    ASSERT_TRUE(w.owner);
    EXPECT_EQ(w.owner->pid, 4343u);
    EXPECT_EQ(w.owner->wmClass, QStringLiteral("Over"));
    EXPECT_EQ(w.owner->wmInstance, QStringLiteral("over"));
    EXPECT_FALSE(w.owner->isThisProcess);
    EXPECT_EQ(w.title, QStringLiteral("window Over"));
    // The frame holds the decorations the window manager drew around the client.
    EXPECT_GE(w.pixelFrame.width(), 200);
    // The title bar must make the frame strictly taller than the client, while side borders may
    // add nothing to the width.
    EXPECT_GT(w.pixelFrame.height(), 100);
    // At a scale of 1, points and pixels coincide.
    EXPECT_EQ(w.frame, QRectF(w.pixelFrame));
    EXPECT_EQ(content.applications.size(), content.windows.size());
}

TEST_F(X11ScreenSourceTest, MaskedWindowsAreFilledWhereverTheyShowAndNowhereElse)
{
    startWindowManager();
    ColourWindow excluded(m_display.name(), { 100, 100, 400, 300 }, red, "Excl", false, 7);
    ASSERT_TRUE(waitForWindow(excluded.id()));
    // Lies over part of the excluded window's right side, so that the fill has something to stop
    // at.
    ColourWindow cover(m_display.name(), { 400, 150, 300, 200 }, blue, "Cover", false, 8);
    ASSERT_TRUE(waitForWindow(cover.id()));
    ColourWindow overlay(m_display.name(), { 800, 500, 120, 90 }, green, "Veil", true, ownPid());
    ASSERT_TRUE(waitForWindow(overlay.id()));
    QTest::qWait(200);

    // No window is named here, so this differs from the server's own picture only where this
    // process's overlay is filled.
    const QImage plain = m_source->grabDisplayArea(rootRect(), rootRect().size(), {}, false);
    const QImage masked = m_source->grabDisplayArea(rootRect(), rootRect().size(), { excluded.id() }, false);
    ASSERT_FALSE(masked.isNull());
    const QImage server = import({ QStringLiteral("-window"), QStringLiteral("root") });

    const auto listed = m_source->content();
    // Taken from the listing, because the decorations make the frames larger than the rectangles
    // the windows asked for.
    QRect excludedFrame, coverFrame;
    for (const ScreenWindow& w : listed.windows) {
        if (w.windowID == excluded.id())
            excludedFrame = w.pixelFrame;
        if (w.windowID == cover.id())
            coverFrame = w.pixelFrame;
    }
    // An empty frame would leave the loop below with no rectangles, and it would pass without
    // checking a pixel.
    ASSERT_FALSE(excludedFrame.isEmpty());
    // Every pixel of the excluded window's frame (title included) that shows
    // is the fill; the window above it keeps its pixels.
    QRegion shown = QRegion(excludedFrame) - QRegion(coverFrame);
    for (const QRect& r : shown)
        EXPECT_EQ(pixelsOtherThan(masked, r, x11::maskFill), 0);
    EXPECT_EQ(masked.copy(coverFrame), plain.copy(coverFrame));
    // This process's own overlay is filled too, even when the caller did not
    // name it; the server shows it.
    EXPECT_EQ(pixelsOtherThan(masked, QRect(800, 500, 120, 90), x11::maskFill), 0);
    // Nothing was named for this grab, so the fill comes from the window's pid alone.
    EXPECT_EQ(pixelsOtherThan(plain, QRect(800, 500, 120, 90), x11::maskFill), 0);
    EXPECT_EQ(pixelsOtherThan(server, QRect(800, 500, 120, 90), green), 0);
    // Outside them, nothing changed.
    const QRect elsewhere(0, 600, 700, 200);
    // These rows start at y 600, below all three windows; the lowest, the overlay, ends at row
    // 589.
    EXPECT_EQ(masked.copy(elsewhere), plain.copy(elsewhere));
    EXPECT_EQ(differingPixels(masked.copy(elsewhere), server.copy(elsewhere)), 0);
    // A window that has gone is simply not there to fill.
    EXPECT_FALSE(m_source->grabDisplayArea(rootRect(), rootRect().size(), { 0x7fffff }, false).isNull());
}

TEST_F(X11ScreenSourceTest, AShapedWindowOfThisProcessIsFilledOnlyWithinItsShape)
{
    startWindowManager();
    ColourWindow below(m_display.name(), { 100, 100, 400, 300 }, red, "Below", false, 12);
    const auto listed = waitForWindow(below.id());
    ASSERT_TRUE(listed);
    // An outline of this process around an area inside the red window:
    // only its frame, two pixels wide, covers the screen.
    const QRect outline(200, 200, 120, 80);
    ColourWindow frame(m_display.name(), outline, green, "Veil", true, ownPid());
    // Until this takes effect the window covers its whole rectangle, which is why the wait and the
    // pause come after it.
    frame.shapeToFrame(outline.size(), 2);
    ASSERT_TRUE(waitForWindow(frame.id()));
    QTest::qWait(200);

    const QImage grabbed = m_source->grabDisplayArea(rootRect(), rootRect().size(), {}, false);
    ASSERT_FALSE(grabbed.isNull());
    // Within the frame the window below shows, unfilled.
    EXPECT_EQ(pixelsOtherThan(grabbed, outline.adjusted(2, 2, -2, -2), red), 0);
    // The frame itself is filled, all round.
    for (const QRect& side : { QRect(outline.left(), outline.top(), outline.width(), 2),
             QRect(outline.left(), outline.bottom() - 1, outline.width(), 2),
             QRect(outline.left(), outline.top(), 2, outline.height()),
             QRect(outline.right() - 1, outline.top(), 2, outline.height()) })
        EXPECT_EQ(pixelsOtherThan(grabbed, side, x11::maskFill), 0);
}

TEST_F(X11ScreenSourceTest, AWindowGrabEqualsTheServersPixelsOfItsFrame)
{
    startWindowManager();
    ColourWindow window(m_display.name(), { 200, 150, 300, 200 }, green, "Alone", false, 9);
    const auto listed = waitForWindow(window.id());
    ASSERT_TRUE(listed);
    QTest::qWait(200);

    // The window is named by its client id, but the image covers the whole frame. Asking for
    // exactly the frame's size avoids scaling, which would spoil the comparison.
    const QImage grabbed = m_source->grabWindow(window.id(), listed->pixelFrame.size(), false);
    ASSERT_FALSE(grabbed.isNull());
    // Uncovered, the window's pixels are the screen's pixels of its frame.
    const QRect f = listed->pixelFrame;
    EXPECT_EQ(differingPixels(grabbed,
                  import({ QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
                      QStringLiteral("%1x%2+%3+%4").arg(f.width()).arg(f.height()).arg(f.x()).arg(f.y()),
                      QStringLiteral("+repage") })),
        0);
    // And what the server reads of the window manager's frame window itself.
    EXPECT_NE(window.topLevel(), window.id());
    // The frame differs from the client only if the window manager has reparented it, so the check
    // above shows that this reads the decorations too.
    EXPECT_EQ(differingPixels(grabbed, import({ QStringLiteral("-window"), QString::number(window.topLevel()) })), 0);
}

TEST_F(X11ScreenSourceTest, WithoutACompositorAWindowsCoveredPartIsFilled)
{
    startWindowManager();
    ColourWindow window(m_display.name(), { 100, 100, 400, 300 }, green, "Below", false, 10);
    const auto below = waitForWindow(window.id());
    ASSERT_TRUE(below);
    ColourWindow cover(m_display.name(), { 350, 250, 300, 200 }, red, "Above", false, 11);
    const auto above = waitForWindow(cover.id());
    ASSERT_TRUE(above);
    QTest::qWait(200);

    const QImage grabbed = m_source->grabWindow(window.id(), below->pixelFrame.size(), false);
    ASSERT_EQ(grabbed.size(), below->pixelFrame.size());
    // Both frames are in screen coordinates, while the image starts at the window's own corner.
    // Leaving decorations aside, the overlap is 150x150 at (350,250), which becomes (250,150) in
    // the image.
    const QRect coveredPart = below->pixelFrame.intersected(above->pixelFrame).translated(-below->pixelFrame.topLeft());
    ASSERT_FALSE(coveredPart.isEmpty());
    EXPECT_EQ(pixelsOtherThan(grabbed, coveredPart, x11::maskFill), 0);
    // The client area that shows keeps its colour; nothing of the red window appears.
    EXPECT_EQ(pixelsOtherThan(grabbed, QRect(20, 60, 100, 100), green), 0);
    // Goes over the whole image and not just the expected overlap, so a red pixel that strayed
    // anywhere else is found as well.
    const QImage rgb = grabbed.convertToFormat(QImage::Format_ARGB32);
    int redPixels = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            redPixels += rgb.pixel(x, y) == red ? 1 : 0;
    EXPECT_EQ(redPixels, 0);
}

TEST_F(X11ScreenSourceTest, TwoMonitorsOnOneScreenAreTwoDisplaysWithTheirOwnGeometry)
{
    // The geometry gives each side as pixels/millimetres, then the offset. LEFT takes over the
    // output called "screen", so that no automatic monitor is left beside the two; RIGHT has no
    // output.
    ASSERT_TRUE(m_display.run(QStringLiteral("xrandr"),
        { QStringLiteral("--setmonitor"), QStringLiteral("LEFT"), QStringLiteral("640/169x800/254+0+0"),
            QStringLiteral("screen") }));
    ASSERT_TRUE(m_display.run(QStringLiteral("xrandr"),
        { QStringLiteral("--setmonitor"), QStringLiteral("RIGHT"), QStringLiteral("640/169x800/254+640+0"),
            QStringLiteral("none") }));

    ShareableContent content = m_source->content();
    ASSERT_EQ(content.displays.size(), 2u);
    const ScreenDisplay* left = nullptr;
    const ScreenDisplay* right = nullptr;
    for (const ScreenDisplay& d : content.displays)
        (d.name == QStringLiteral("LEFT") ? left : right) = &d;
    ASSERT_TRUE(left && right);
    // Whatever is not called LEFT lands in `right`, so its name still has to be checked.
    EXPECT_EQ(right->name, QStringLiteral("RIGHT"));
    EXPECT_EQ(left->pixelBounds, QRect(0, 0, 640, 800));
    EXPECT_EQ(right->pixelBounds, QRect(640, 0, 640, 800));
    EXPECT_EQ(right->bounds, QRectF(640, 0, 640, 800));
    EXPECT_NE(left->displayID, right->displayID);
    EXPECT_NE(right->displayID, 0u);
    // Copied out because `left` and `right` point into `content`, which is assigned anew further
    // down.
    const std::uint32_t rightID = right->displayID;

    // With Xft.dpi at 144 each monitor is 1.5 pixels a point, its top-left kept.
    QProcess xrdb;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display.name());
    xrdb.setProcessEnvironment(env);
    // With no file named, xrdb reads its standard input; -nocpp keeps it from running a
    // preprocessor over it.
    xrdb.start(QStringLiteral("xrdb"), { QStringLiteral("-merge"), QStringLiteral("-nocpp") });
    ASSERT_TRUE(xrdb.waitForStarted(5000));
    xrdb.write("Xft.dpi: 144\n");
    // xrdb reads until its input ends, so without this it would never finish.
    xrdb.closeWriteChannel();
    ASSERT_TRUE(xrdb.waitForFinished(5000));

    content = m_source->content();
    ASSERT_EQ(content.displays.size(), 2u);
    for (const ScreenDisplay& d : content.displays) {
        EXPECT_DOUBLE_EQ(d.scale, 1.5);
        // 640 / 1.5 is 426.67 and 800 / 1.5 is 533.33, each rounded to the nearest whole point.
        EXPECT_EQ(d.bounds.size(), QSizeF(427, 533));
        // Only the size is scaled: RIGHT still begins at 640, not at 640 / 1.5.
        EXPECT_EQ(d.bounds.topLeft(), QPointF(d.pixelBounds.topLeft()));
        if (d.name == QStringLiteral("RIGHT")) {
            EXPECT_EQ(d.displayID, rightID);
        }
    }
}

TEST_F(X11ScreenSourceTest, ThePointerIsDrawnOnlyWhenAskedAndOnlyNearIt)
{
    // No window manager runs in this test, so the window has no frame and covers the screen with
    // one colour. Any other pixel must then belong to the pointer.
    ColourWindow flat(m_display.name(), { 0, 0, 1280, 800 }, blue, "Flat", false, 12);
    ASSERT_TRUE(waitForWindow(flat.id()));
    ASSERT_TRUE(m_display.run(
        QStringLiteral("xdotool"), { QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("400") }));
    QTest::qWait(100);

    // Puts the pointer, at (600,400) on the screen, at (200,200) in the image, the centre the
    // distances below are measured from.
    const QRect area(400, 200, 400, 400);
    const QImage without = m_source->grabDisplayArea(area, area.size(), {}, false);
    const QImage with = m_source->grabDisplayArea(area, area.size(), {}, true);
    ASSERT_FALSE(without.isNull());
    EXPECT_EQ(pixelsOtherThan(without, without.rect(), blue), 0);
    int changed = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ++changed;
                // The distance is counted along both axes together. It leaves room for a pointer
                // image that reaches out to one side of its hot spot.
                EXPECT_LT(std::abs(x - 200) + std::abs(y - 200), 80) << x << "," << y;
            }
    EXPECT_GT(changed, 0);
}

TEST_F(X11ScreenSourceTest, AGrabberReadsTheDisplayFrameAfterFrameWithMaskedAndOwnWindowsFilled)
{
    startWindowManager();
    ColourWindow excluded(m_display.name(), { 100, 100, 300, 200 }, red, "Excl", false, 21);
    ASSERT_TRUE(waitForWindow(excluded.id()));
    ColourWindow overlay(m_display.name(), { 800, 500, 120, 90 }, green, "Veil", true, ownPid());
    ASSERT_TRUE(waitForWindow(overlay.id()));
    QTest::qWait(200);
    const ScreenDisplay display = m_source->content().displays.at(0);

    for (const bool sharedMemory : { true, false }) {
        SCOPED_TRACE(sharedMemory);
        auto grabber = openX11DisplayGrabber(display, { m_display.name(), sharedMemory, false });
        int asked = 0;
        // Called by the grabber with the current listing to learn which windows to fill. This one
        // names none and counts its calls.
        const WindowsToMask none = [&](const ShareableContent& content) {
            ++asked;
            EXPECT_FALSE(content.windows.empty());
            return std::vector<std::uint32_t> {};
        };
        const DisplayGrab plain = grabber->grab(none);
        ASSERT_EQ(plain.status, DisplayGrab::Status::frame);
        // Recording frames carry no alpha, unlike the premultiplied RGBA of the screen source, and
        // are filled with a mask colour constant of their own.
        EXPECT_EQ(plain.image.format(), QImage::Format_RGB32);
        EXPECT_EQ(plain.display.displayID, display.displayID);
        // The server's own pixels, but for this process's overlay, which is filled.
        QImage server = import({ QStringLiteral("-window"), QStringLiteral("root") });
        EXPECT_EQ(pixelsOtherThan(plain.image, QRect(800, 500, 120, 90), x11::recordingMaskFill), 0);
        const QRect elsewhere(0, 600, 700, 200);
        EXPECT_EQ(differingPixels(plain.image.copy(elsewhere), server.copy(elsewhere)), 0);

        // Frame after frame over the one connection, the chosen window filled.
        for (int i = 0; i < 3; ++i) {
            const DisplayGrab masked
                = grabber->grab([&](const ShareableContent&) { return std::vector<std::uint32_t> { excluded.id() }; });
            ASSERT_EQ(masked.status, DisplayGrab::Status::frame);
            // Well inside the excluded window's frame, which covers at least x 100 to 399 and y
            // 100 to 299.
            EXPECT_EQ(pixelsOtherThan(masked.image, QRect(120, 140, 250, 150), x11::recordingMaskFill), 0);
            EXPECT_EQ(masked.image.copy(elsewhere), plain.image.copy(elsewhere));
        }
        // A list that cannot be read gives no frame at all.
        const DisplayGrab refused = grabber->grab(
            [](const ShareableContent&) -> std::vector<std::uint32_t> { throw std::runtime_error("unreadable"); });
        // The exception does not leave grab(): it becomes a status without an image, so no frame
        // with unmasked windows gets out.
        EXPECT_EQ(refused.status, DisplayGrab::Status::unreadable);
        EXPECT_TRUE(refused.image.isNull());
        // Only the first grab used the counting callback, so this shows that one grab asks exactly
        // once.
        EXPECT_EQ(asked, 1);
    }
}

TEST_F(X11ScreenSourceTest, AGrabberFollowsAMovedMonitorAndEndsWhenItIsResizedOrRemoved)
{
    // The server refuses to change a monitor without an output in place:
    // it is taken away and made again between two grabs.
    const auto setMonitor = [&](const QString& geometry) {
        // The result is ignored, because on the first call there is no such monitor to delete.
        m_display.run(QStringLiteral("xrandr"), { QStringLiteral("--delmonitor"), QStringLiteral("REC") });
        return m_display.run(QStringLiteral("xrandr"),
            { QStringLiteral("--setmonitor"), QStringLiteral("REC"), geometry, QStringLiteral("none") });
    };
    ASSERT_TRUE(setMonitor(QStringLiteral("640/169x400/106+0+0")));
    ScreenDisplay recorded;
    for (const ScreenDisplay& d : m_source->content().displays)
        if (d.name == QStringLiteral("REC"))
            recorded = d;
    ASSERT_EQ(recorded.pixelBounds, QRect(0, 0, 640, 400));

    auto grabber = openX11DisplayGrabber(recorded, { m_display.name(), true, false });
    // An empty callback is accepted and names no window to fill.
    DisplayGrab grab = grabber->grab({});
    ASSERT_EQ(grab.status, DisplayGrab::Status::frame);
    EXPECT_EQ(grab.image.size(), QSize(640, 400));

    ASSERT_TRUE(setMonitor(QStringLiteral("640/169x400/106+200+100")));
    grab = grabber->grab({});
    ASSERT_EQ(grab.status, DisplayGrab::Status::frame);
    // A monitor of the same size at another place goes on giving frames, and each frame reports
    // where the display was when it was read.
    EXPECT_EQ(grab.display.pixelBounds, QRect(200, 100, 640, 400));

    ASSERT_TRUE(setMonitor(QStringLiteral("320/85x200/53+0+0")));
    // A new size ends the recording with a status of its own, distinct from the one for a monitor
    // that is gone.
    EXPECT_EQ(grabber->grab({}).status, DisplayGrab::Status::displayResized);
    ASSERT_TRUE(m_display.run(QStringLiteral("xrandr"), { QStringLiteral("--delmonitor"), QStringLiteral("REC") }));
    EXPECT_EQ(grabber->grab({}).status, DisplayGrab::Status::displayGone);
    // And one cannot begin on a display that is not there.
    EXPECT_THROW(openX11DisplayGrabber(recorded, { m_display.name(), true, false }), ScreenListingError);
}

TEST(X11ScreenSourceErrorsTest, AnUnreachableDisplayCannotBeListedOrGrabbed)
{
    // No server is expected under this number. Creating the source does not fail; the failure
    // shows on first use, as an exception from the listing and as a null image from the grabs.
    const auto source = x11ScreenSource(X11ScreenOptions { QStringLiteral(":4093"), true });
    EXPECT_THROW(source->content(), ScreenListingError);
    EXPECT_TRUE(source->grabDisplayArea(QRect(0, 0, 10, 10), QSize(10, 10), {}, false).isNull());
    EXPECT_TRUE(source->grabWindow(1, QSize(10, 10), false).isNull());
    // Filled in by hand, since there is no listing to take a display from.
    ScreenDisplay display;
    display.displayID = 1;
    display.pixelBounds = QRect(0, 0, 10, 10);
    EXPECT_THROW(openX11DisplayGrabber(display, { QStringLiteral(":4093"), true, false }), ScreenListingError);
}
