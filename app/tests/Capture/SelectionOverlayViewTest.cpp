/*
 * Drives the selection overlays of two displays without real pointer events: tests call pressAt,
 * dragTo, releaseAt and hoverAt with points local to a view, then read the session, the view's
 * local rectangles or its signals. The rules tests call the static geometry functions alone. In
 * the fixture both views share one session and one preview, so a hover on one display shows in
 * what the other reports. Window frames are global, and each view shifts them by the origin of its
 * own bounds.
 */
#include "Capture/SelectionOverlayView.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

constexpr std::uint32_t leftDisplay = 1;
constexpr std::uint32_t rightDisplay = 2;
const QRectF leftBounds(0, 0, 1440, 900);
const QRectF rightBounds(1440, 0, 1920, 1080);

// The views take pointers to session and preview, and members are built in declaration order and
// destroyed in reverse, so those two must stay declared before the views.
class SelectionOverlayViewTest : public ::testing::Test {
protected:
    SelectionSession session { SelectionMode::area,
        {
            { 10, QRectF(100, 100, 400, 300), QStringLiteral("Notes") },
            // Across both displays.
            { 11, QRectF(1300, 200, 400, 300), QStringLiteral("Chart") },
            // Wholly on the right display.
            { 12, QRectF(2000, 500, 300, 300), QStringLiteral("Mail") },
        } };
    DisplayPreview preview;
    SelectionOverlayView left { &session, leftDisplay, leftBounds, &preview };
    SelectionOverlayView right { &session, rightDisplay, rightBounds, &preview };
};

} // namespace

TEST(SelectionOverlayViewRules, ADragMakesARectangleOnlyFrom4By4Points)
{
    struct Case {
        QPointF start;
        QPointF end;
        std::optional<QRectF> expected;
    };
    // Either side below 4 gives no rectangle: the first drag is 2 high, the second 3.9 wide. The
    // fourth runs up and to the left, so its corners are put in order: x from 100 to 300, y from
    // 50 to 200.
    const Case cases[] = {
        { { 100, 100 }, { 110, 102 }, std::nullopt },
        { { 100, 100 }, { 103.9, 200 }, std::nullopt },
        { { 100, 100 }, { 104, 104 }, QRectF(100, 100, 4, 4) },
        { { 300, 200 }, { 100, 50 }, QRectF(100, 50, 200, 150) },
        // Not clamped: a drag off the display reaches beyond it.
        { { 10, 10 }, { -30, 1000 }, QRectF(-30, 10, 40, 990) },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SelectionOverlayView::dragRect(c.start, c.end), c.expected) << c.end.x() << "," << c.end.y();
}

TEST(SelectionOverlayViewRules, TheSizeLabelTruncatesAndSitsBelowOrAboveTheRectangle)
{
    EXPECT_EQ(SelectionOverlayView::sizeLabelText({ 0, 0, 99.7, 50.2 }), QStringLiteral("99 \u00D7 50"));
    const QSizeF view(1440, 900);
    // Below the rectangle the label starts 6 points under its bottom edge: 100 + 50 + 6 = 156.
    EXPECT_EQ(SelectionOverlayView::sizeLabelOrigin({ 10, 100, 50, 50 }, view), QPointF(10, 156));
    // The bottom 26 points or less above the display's bottom: above.
    EXPECT_EQ(SelectionOverlayView::sizeLabelOrigin({ 10, 724, 50, 150 }, view), QPointF(10, 702));
    // The bottom edge is at 873 and leaves 27 points, so the label fits below at 873 + 6 = 879.
    // One point lower it moved above, to 724 - 22 = 702.
    EXPECT_EQ(SelectionOverlayView::sizeLabelOrigin({ 10, 723, 50, 150 }, view), QPointF(10, 879));
    // At the very top, kept inside the top edge.
    EXPECT_EQ(SelectionOverlayView::sizeLabelOrigin({ 10, 0, 50, 900 }, view), QPointF(10, 0));
}

TEST(SelectionOverlayViewRules, TheLoupeSitsBesideThePointerAndFlipsNearTheEdges)
{
    const QSizeF display(1440, 900);
    // The centre lies 96 points right of and below the pointer, 10 + 96 = 106. Each axis flips by
    // itself: at x 1340 only x turns, to 1340 - 96 = 1244. In the last case flipping gives 100 -
    // 96 = 4, which is raised to 92.
    EXPECT_EQ(SelectionOverlayView::loupeCentre({ 10, 10 }, display), QPointF(106, 106));
    EXPECT_EQ(SelectionOverlayView::loupeCentre({ 1340, 400 }, display), QPointF(1244, 496));
    EXPECT_EQ(SelectionOverlayView::loupeCentre({ 700, 850 }, display), QPointF(796, 754));
    // Flipped but never closer than 92 points to the left or top edge.
    EXPECT_EQ(SelectionOverlayView::loupeCentre({ 100, 100 }, { 150, 150 }), QPointF(92, 92));
}

TEST_F(SelectionOverlayViewTest, ADragBelow4By4ShowsNothingAndEndsNothing)
{
    QSignalSpy areas(&left, &SelectionOverlayView::areaChosen);
    // A press starts the drag before there is a rectangle. The move of 10 by 2 writes none to the
    // session, and the release then ends the drag without a signal.
    left.pressAt({ 100, 100 });
    EXPECT_TRUE(left.isDraggingArea());
    left.dragTo({ 110, 102 });
    EXPECT_FALSE(session.pendingRect());
    left.releaseAt({ 110, 102 });
    EXPECT_EQ(areas.count(), 0);
    EXPECT_FALSE(left.isDraggingArea());
}

TEST_F(SelectionOverlayViewTest, ADragOf4By4SelectsItsRectangleOnItsOwnDisplay)
{
    QSignalSpy areas(&right, &SelectionOverlayView::areaChosen);
    right.pressAt({ 300, 200 });
    right.dragTo({ 200, 120 });
    // The session records the display of the drag, and the view of the other display reports no
    // local rectangle.
    EXPECT_EQ(session.pendingDisplayID(), rightDisplay);
    EXPECT_EQ(right.localPending(), QRectF(200, 120, 100, 80));
    EXPECT_FALSE(left.localPending());
    // A later small step of the same drag keeps the earlier rectangle.
    right.dragTo({ 298, 199 });
    EXPECT_EQ(right.localPending(), QRectF(200, 120, 100, 80));
    // The release point counts, not the rectangle kept so far: from (300, 200) to (100, 50) is 200
    // by 150.
    right.releaseAt({ 100, 50 });
    ASSERT_EQ(areas.count(), 1);
    EXPECT_EQ(areas[0][0].toRectF(), QRectF(100, 50, 200, 150));
    EXPECT_EQ(areas[0][1].value<quint32>(), rightDisplay);
    EXPECT_FALSE(session.pendingRect());
    EXPECT_FALSE(session.pendingDisplayID());
}

TEST_F(SelectionOverlayViewTest, AClickInWindowModePicksTheWindowUnderThePointer)
{
    session.setMode(SelectionMode::window);
    QSignalSpy windows(&left, &SelectionOverlayView::windowChosen);
    left.hoverAt({ 150, 150 });
    EXPECT_EQ(session.hoveredWindowID(), 10U);
    EXPECT_EQ(left.hoveredLocalRect(), QRectF(100, 100, 400, 300));
    left.pressAt({ 150, 150 });
    // A release one point away from the press still counts as a click.
    left.releaseAt({ 151, 151 });
    ASSERT_EQ(windows.count(), 1);
    EXPECT_EQ(windows[0][0].value<quint32>(), 10U);

    // Off every window: the highlight goes and a click picks nothing.
    left.hoverAt({ 1000, 800 });
    EXPECT_FALSE(session.hoveredWindowID());
    left.pressAt({ 1000, 800 });
    left.releaseAt({ 1000, 800 });
    EXPECT_EQ(windows.count(), 1);
}

TEST_F(SelectionOverlayViewTest, AWindowAcrossTwoDisplaysIsHighlightedOnBothAndAnotherOnlyWhereItLies)
{
    session.setMode(SelectionMode::window);
    // Local (100, 300) is global (1540, 300), inside window 11, which spans x 1300 to 1700.
    right.hoverAt({ 100, 300 });
    EXPECT_EQ(session.hoveredWindowID(), 11U);
    EXPECT_EQ(left.hoveredLocalRect(), QRectF(1300, 200, 400, 300));
    // The local rectangle is not clipped to the view: 1300 - 1440 = -140 starts left of it.
    EXPECT_EQ(right.hoveredLocalRect(), QRectF(-140, 200, 400, 300));
    right.hoverAt({ 600, 600 });
    EXPECT_EQ(session.hoveredWindowID(), 12U);
    EXPECT_FALSE(left.hoveredLocalRect());
    EXPECT_EQ(right.hoveredLocalRect(), QRectF(560, 500, 300, 300));
}

TEST_F(SelectionOverlayViewTest, TheCursorFollowsTheAreaHoverAndTheHintBarNamesTheLinuxSwitchKey)
{
    left.hoverAt({ 20, 30 });
    EXPECT_EQ(left.cursor(), QPointF(20, 30));
    left.hoverEnded();
    EXPECT_FALSE(left.cursor());
    EXPECT_EQ(left.hintText(), QStringLiteral("Drag to select\nRelease to capture \u00B7 Esc to cancel"));
    session.setMode(SelectionMode::window);
    EXPECT_EQ(left.hintText(), QStringLiteral("Click a window to capture \u00B7 Esc to cancel"));
}

TEST_F(SelectionOverlayViewTest, PaintsTheStillDimmedWithTheDraggedRectangleClear)
{
    QImage still(1440, 900, QImage::Format_RGBA8888_Premultiplied);
    still.fill(QColor(200, 200, 200));
    preview.setFrame(still);
    // The view gets the size of the still, so a pixel of the grab can be compared with the same
    // place in the view.
    left.resize(1440, 900);
    left.pressAt({ 100, 100 });
    // The drag is left unreleased, because a release would clear the pending rectangle before the
    // grab paints it.
    left.dragTo({ 400, 300 });
    const QImage shown = left.grab().toImage();
    // Dimmed outside (200 × 0.72 = 144), untouched inside.
    EXPECT_NEAR(shown.pixelColor(50, 50).red(), 144, 2);
    EXPECT_EQ(shown.pixelColor(250, 200), QColor(200, 200, 200));
}
