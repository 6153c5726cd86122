/*
 * Checks the outline drawn around a capture area at two levels: the pure geometry first, then the
 * panel that a real outline shows. An area is given relative to its display, and the frame comes
 * out in desktop coordinates with a margin added. The panel tests then compare the widget's
 * geometry and mask with the same numbers, so the static functions and the shown panel have to
 * agree.
 */
#include "Capture/CaptureRegionOutline.h"

#include "Capture/ClickThroughPanel.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(CaptureRegionOutline, ThePanelFrameIsTheAreaOnItsDisplayTwoPointsLargerOnEverySide)
{
    struct Case {
        const char* what;
        QRectF displayBounds;
        QRectF rect;
        QRectF frame;
    };
    // The frame is the display's origin plus the area, grown by two on each side: in the third
    // case x is -1280 + 10 - 2 = -1272 and the width 5 + 4 = 9. The negative size is normalized
    // first, so 50,60 with -20,-30 becomes 30,30 with 20,30 before it grows.
    const std::vector<Case> cases {
        { "primary", QRectF(0, 0, 1920, 1080), QRectF(100, 50, 300, 200), QRectF(98, 48, 304, 204) },
        { "top-left of a display to the right", QRectF(1920, 0, 1280, 1024), QRectF(0, 0, 40, 30),
            QRectF(1918, -2, 44, 34) },
        { "display above and left of the primary", QRectF(-1280, -1024, 1280, 1024), QRectF(10, 20, 5, 6),
            QRectF(-1272, -1006, 9, 10) },
        { "given with a negative size", QRectF(0, 0, 800, 600), QRectF(50, 60, -20, -30), QRectF(28, 28, 24, 34) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureRegionOutline::panelFrame(c.displayBounds, c.rect, true), c.frame) << c.what;
    EXPECT_EQ(CaptureRegionOutline::panelFrame(QRectF(0, 0, 800, 600), QRectF(1, 1, 5, 5), false), std::nullopt);
}

TEST(CaptureRegionOutline, ShowsOneClickThroughPanelAtATime)
{
    ScreenDisplay display;
    display.displayID = 1;
    display.bounds = QRectF(0, 0, 640, 480);
    CaptureRegionOutline outline;
    outline.show(display, QRectF(10, 20, 100, 50));
    ASSERT_NE(outline.panel(), nullptr);
    QWidget* first = outline.panel();
    EXPECT_TRUE(ClickThroughPanel::isClickThrough(first));
    EXPECT_EQ(first->geometry(), QRect(8, 18, 104, 54));

    // No hide comes between the two calls, so show itself has to replace the panel that is up.
    outline.show(display, QRectF(30, 40, 10, 10));
    ASSERT_NE(outline.panel(), nullptr);
    EXPECT_NE(outline.panel(), first);
    EXPECT_EQ(outline.panel()->geometry(), QRect(28, 38, 14, 14));
    outline.hide();
    EXPECT_EQ(outline.panel(), nullptr);
}

TEST(CaptureRegionOutline, ThePanelIsShapedToItsMarginSoTheAreaStaysUncovered)
{
    const QRegion border = CaptureRegionOutline::borderRegion(QSize(104, 54));
    // The margin, two pixels wide on every side, and nothing within it.
    EXPECT_EQ(border.boundingRect(), QRect(0, 0, 104, 54));
    // These points sit at the edges of the margin: 103,53 is the last pixel of the panel, and 102
    // and 52 are the first column and row of the right and bottom margins.
    for (const QPoint p : { QPoint(0, 0), QPoint(1, 27), QPoint(103, 53), QPoint(50, 52), QPoint(102, 2) })
        EXPECT_TRUE(border.contains(p)) << p.x() << "," << p.y();
    // The first and last inner pixels: the hole starts at 2 and is 100 by 50, so it ends at
    // 101,51.
    for (const QPoint p : { QPoint(2, 2), QPoint(52, 27), QPoint(101, 51) })
        EXPECT_FALSE(border.contains(p)) << p.x() << "," << p.y();
    EXPECT_EQ((QRegion(0, 0, 104, 54) - border).boundingRect(), QRect(2, 2, 100, 50));

    ScreenDisplay display;
    display.displayID = 1;
    display.bounds = QRectF(0, 0, 640, 480);
    CaptureRegionOutline outline;
    outline.show(display, QRectF(10, 20, 100, 50));
    ASSERT_NE(outline.panel(), nullptr);
    EXPECT_EQ(outline.panel()->mask(), CaptureRegionOutline::borderRegion(QSize(104, 54)));
}
