/*
 * Checks where floating panels are put, first as plain geometry and then on live widgets.
 * PanelPlacement computes a corner, clamps a panel into a work area and finds the screen under a
 * point. FloatingPanelAnchor holds a panel in that corner until it is dragged, and
 * PanelContentSizer gathers size reports into one resize. The widget tests wait briefly where an
 * effect arrives through the event loop.
 */
#include "Foundation/PanelPlacement.h"

#include "Foundation/FloatingPanelAnchor.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

using namespace veilbrook;

// Areas in Qt's global coordinates (y downwards): a work area that starts 25
// below the screen's top edge, as under a top bar.

TEST(PanelPlacement, TheCornerIsSixteenInFromTheBottomLeftOfTheWorkArea)
{
    const QRectF area(0, 25, 1440, 875);
    // The result is the panel's top left: the area's bottom is 25 + 875 = 900, less the height 120
    // and the margin 16, which gives y = 764.
    EXPECT_EQ(PanelPlacement::bottomLeftIn(area, { 352, 120 }, 16), QPointF(16, 25 + 875 - 120 - 16));
    // A second screen to the right, with fractional geometry as a scaled desktop gives.
    const QRectF right(1440, 0, 1706.67, 960);
    // x counts from this screen's own left edge, 1440 + 16; the fractional width plays no part.
    EXPECT_EQ(PanelPlacement::bottomLeftIn(right, { 320, 196 }, 16), QPointF(1456, 960 - 196 - 16));
}

TEST(PanelPlacement, PanelsStayEightInsideAndOversizedOnesHugTheLeftAndBottomMargins)
{
    // The area spans x 100 to 900 and y 25 to 625. With a margin of 8, a 200 by 100 panel may have
    // its origin from 108 to 692 in x and from 33 to 517 in y.
    const QRectF area(100, 25, 800, 600);
    // For an oversized panel the two limits cross, and one must win. At width 790 the right limit
    // is 102 and the left one 108, and the left wins. At height 590 the top limit is 33 and the
    // bottom one 27, and the bottom wins.
    const struct {
        QPointF origin;
        QSizeF size;
        QPointF expected;
    } cases[] = {
        { { 300, 300 }, { 200, 100 }, { 300, 300 } },
        { { 0, 0 }, { 200, 100 }, { 108, 33 } },
        { { 900, 700 }, { 200, 100 }, { 100 + 800 - 200 - 8, 25 + 600 - 100 - 8 } },
        { { 700 - 8 + 100, 300 }, { 200, 100 }, { 692, 300 } },
        // Wider than the area less both margins: at the left margin.
        { { 500, 300 }, { 790, 100 }, { 108, 300 } },
        // Taller: at the bottom margin, its top above the area.
        { { 300, 40 }, { 200, 590 }, { 300, 25 + 600 - 590 - 8 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PanelPlacement::clampInto(area, c.origin, c.size), c.expected) << c.origin.x() << "," << c.origin.y();
    // The margin of 16 would give 116 and -91, but a panel larger than the area ends at the
    // clamp's limits, 108 and -83.
    EXPECT_EQ(PanelPlacement::bottomLeftIn(area, { 900, 700 }, 16), QPointF(108, 25 + 600 - 700 - 8));
}

TEST(PanelPlacement, APointOnTheRightOrBottomEdgeBelongsToTheNextScreenOrNone)
{
    // Left and top edges belong to a screen, right and bottom ones do not. So x = 1440 is on the
    // second screen alone, and x = 1440 + 1920 = 3360 is on none. QRectF::contains would accept a
    // shared edge for both screens.
    const QList<QRectF> screens { { 0, 0, 1440, 900 }, { 1440, 0, 1920, 1080 } };
    EXPECT_EQ(PanelPlacement::indexContaining(screens, { 0, 0 }), 0);
    EXPECT_EQ(PanelPlacement::indexContaining(screens, { 1439.5, 899 }), 0);
    EXPECT_EQ(PanelPlacement::indexContaining(screens, { 1440, 10 }), 1);
    EXPECT_EQ(PanelPlacement::indexContaining(screens, { 100, 900 }), std::nullopt);
    EXPECT_EQ(PanelPlacement::indexContaining(screens, { 3360, 10 }), std::nullopt);
    EXPECT_EQ(PanelPlacement::indexContaining({}, { 0, 0 }), std::nullopt);
    // Off every screen the primary answers.
    EXPECT_EQ(PanelPlacement::screenContaining({ -5000, -5000 }), QGuiApplication::primaryScreen());
}

namespace {

// Gives each test a hidden 352 by 120 panel and the primary screen, which the tests assert on
// before they use it.
class FloatingPanelAnchorTest : public ::testing::Test {
protected:
    FloatingPanelAnchorTest()
    {
        m_panel.resize(352, 120);
        m_screen = QGuiApplication::primaryScreen();
    }
    // Uses the placement function itself for the expected position, rounded to whole pixels as
    // widget positions are.
    QPoint corner(QSize size) const { return PanelPlacement::bottomLeft(m_screen, QSizeF(size), 16).toPoint(); }
    QRect available() const { return m_screen->availableGeometry(); }
    // Moves and resizes reach a panel's watchers once it is shown.
    void showPanel()
    {
        m_panel.show();
        QTest::qWait(10);
    }

    // Without a frame, pos() and the top left of the geometry are the same point.
    QWidget m_panel { nullptr, Qt::Tool | Qt::FramelessWindowHint };
    QScreen* m_screen = nullptr;
};

} // namespace

TEST_F(FloatingPanelAnchorTest, AnUndraggedPanelFollowsItsCornerWhenItGrows)
{
    ASSERT_TRUE(m_screen);
    FloatingPanelAnchor anchor(&m_panel, m_screen);
    showPanel();
    EXPECT_EQ(m_panel.pos(), corner({ 352, 120 }));
    // Two resizes in a row must end at the corner for the last size. The bottom stays put, so the
    // 200 gained in height move the top up.
    m_panel.resize(352, 300);
    m_panel.resize(352, 320);
    QTest::qWait(10);
    EXPECT_EQ(m_panel.pos(), corner({ 352, 320 }));
    EXPECT_FALSE(anchor.wasDragged());
}

TEST_F(FloatingPanelAnchorTest, MovesOfMoreThanOnePixelAtTheSameSizeAreDragsAndKeepThePanelWhereItWasDropped)
{
    ASSERT_TRUE(m_screen);
    FloatingPanelAnchor anchor(&m_panel, m_screen);
    showPanel();
    const QPoint start = m_panel.pos();
    // One pixel is within the tolerance and does not count as a drag; the 60 further down do.
    m_panel.move(start + QPoint(1, 0));
    QTest::qWait(10);
    EXPECT_FALSE(anchor.wasDragged());
    m_panel.move(start + QPoint(0, -60));
    QTest::qWait(10);
    EXPECT_TRUE(anchor.wasDragged());
    const QPoint dropped = m_panel.pos();
    // Once dropped, the top left is kept instead of the bottom left. The 20 added below still fit,
    // since the panel was moved up by 60.
    m_panel.resize(352, 140);
    QTest::qWait(10);
    EXPECT_EQ(m_panel.pos(), dropped);
    // Growing across the margin pulls it back inside.
    m_panel.resize(352, available().height());
    QTest::qWait(10);
    // The panel is as tall as the area, so this comes to 8 above the area's top: the bottom margin
    // wins, as in the clamp.
    EXPECT_EQ(m_panel.pos().y(), available().y() + available().height() - m_panel.height() - 8);

    // Ends the first anchor's hold and clears its drag state before another takes the panel. The
    // new one starts undragged and returns the panel to its corner.
    anchor.invalidate();
    EXPECT_FALSE(anchor.wasDragged());
    FloatingPanelAnchor fresh(&m_panel, m_screen);
    QTest::qWait(10);
    EXPECT_FALSE(fresh.wasDragged());
    EXPECT_EQ(m_panel.pos(), corner(m_panel.size()));
}

TEST_F(FloatingPanelAnchorTest, AMoveDuringAResizeIsNotADrag)
{
    ASSERT_TRUE(m_screen);
    FloatingPanelAnchor anchor(&m_panel, m_screen);
    showPanel();
    // A shift of 30 would be a drag at an unchanged size, but here the size changes in the same
    // call.
    m_panel.setGeometry(QRect(m_panel.pos() + QPoint(30, 30), QSize(300, 100)));
    QTest::qWait(10);
    EXPECT_FALSE(anchor.wasDragged());
}

TEST(PanelContentSizer, ReportsInOneTurnGiveOneResizeWithTheLastSize)
{
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    panel.resize(100, 100);
    PanelContentSizer sizer;
    sizer.attach(&panel);
    int resizes = 0;
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                ++*count;
            // Only counts; returning false lets the panel handle the event as usual.
            return false;
        }
    } counter;
    counter.count = &resizes;
    panel.installEventFilter(&counter);
    // Ten reports, from 110 to 200 high, without the event loop running in between.
    for (int height = 110; height <= 200; height += 10)
        sizer.report({ 352, qreal(height) });
    // A width of 0 is no usable size and must not displace the 352 by 200 reported before it.
    sizer.report({ 0, 500 });
    // Nothing has been applied yet, since the resize waits for the event loop.
    EXPECT_EQ(panel.size(), QSize(100, 100));
    QTest::qWait(10);
    EXPECT_EQ(panel.size(), QSize(352, 200));
    EXPECT_LE(resizes, 1);
    // Half a pixel or less changes nothing.
    sizer.report({ 352.4, 200.4 });
    QTest::qWait(10);
    EXPECT_EQ(panel.size(), QSize(352, 200));

    // A sizer that has a size applies it to a panel attached later at once.
    QWidget other(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    other.resize(10, 10);
    sizer.attach(&other);
    EXPECT_EQ(other.size(), QSize(352, 200));
}
