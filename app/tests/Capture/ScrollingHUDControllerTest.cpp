/*
 * Checks the small panel shown during a scrolling capture: its wording, its state changes, its
 * first position and its dragging. The tests drive one controller through show, update and
 * dismiss, and read the outcome from the panel and view it hands out. Order matters: updates count
 * only between show and dismiss, and a show while the panel is already up keeps the running state.
 * The two tests on position let the event loop run before they read geometry, because the panel is
 * placed only after its size has settled.
 */
#include "Capture/ScrollingHUDController.h"

#include "Foundation/PanelPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(ScrollingHUDControllerTest, TheCountSaysFrameForOneAndFramesOtherwise)
{
    // Only exactly 1 takes the singular; 0 goes with the plural, as 2 and 12 do.
    const std::vector<std::pair<int, QString>> cases {
        { 0, QStringLiteral("0 frames captured") },
        { 1, QStringLiteral("1 frame captured") },
        { 2, QStringLiteral("2 frames captured") },
        { 12, QStringLiteral("12 frames captured") },
    };
    for (const auto& [count, text] : cases)
        EXPECT_EQ(ScrollingHUDController::countText(count), text) << count;
    EXPECT_EQ(ScrollingHUDController::headline(), QStringLiteral("Scroll the content \u2014 VeilBrook is capturing"));
    EXPECT_EQ(ScrollingHUDController::limitText(), QStringLiteral("Frame limit reached \u2014 stop to stitch"));
}

TEST(ScrollingHUDControllerTest, ThePanelShowsTheCountThenTheLimitAndStitchRunsTheStopAction)
{
    ScrollingHUDController hud;
    // Nothing is shown before show().
    hud.update(5, true);
    // The update above came before show, so it is dropped and not kept for later: the count is
    // still 0 rather than 5.
    EXPECT_FALSE(hud.isShowing());
    EXPECT_EQ(hud.frameCount(), 0);

    // The action captures this counter by reference, so each click on the button is counted here.
    int stops = 0;
    hud.show(nullptr, [&] { ++stops; });
    ASSERT_TRUE(hud.isShowing());
    QWidget* panel = hud.panel();
    ScrollingHUDView* view = hud.view();
    ASSERT_TRUE(panel && view);
    EXPECT_TRUE(panel->isVisible());
    // It never takes the focus, and it is not click-through: its button works.
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(panel->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(view->stitchButton()->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(view->width(), ScrollingHUDView::panelWidth);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("0 frames captured"));

    hud.update(1, false);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("1 frame captured"));
    hud.update(12, false);
    EXPECT_EQ(view->countLabel()->text(), QStringLiteral("12 frames captured"));
    EXPECT_TRUE(view->countLabel()->isVisibleTo(panel));
    EXPECT_FALSE(view->limitRow()->isVisibleTo(panel));

    // The caller decides when the limit is reached and passes it as the flag. The flag swaps the
    // rows: the count is hidden, the limit row appears, and the button stays usable so the capture
    // can still be ended.
    hud.update(120, true);
    EXPECT_FALSE(view->countLabel()->isVisibleTo(panel));
    EXPECT_TRUE(view->limitRow()->isVisibleTo(panel));
    EXPECT_TRUE(view->stitchButton()->isEnabled());
    EXPECT_EQ(view->stitchButton()->text(), QStringLiteral("Stitch"));
    EXPECT_EQ(view->stitchButton()->toolTip(), QStringLiteral("Stop capturing and stitch the frames into one image"));
    EXPECT_EQ(view->stitchButton()->accessibleName(), QStringLiteral("Stop scrolling capture and stitch"));
    QTest::mouseClick(view->stitchButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 1);

    // A second show only moves the panel; the count stays.
    hud.show(nullptr, [] {});
    EXPECT_EQ(hud.panel(), panel);
    EXPECT_EQ(hud.frameCount(), 120);
    // The second show passed an empty action, yet this click raises the counter from 1 to 2. The
    // action given when the panel first came up stays in force.
    QTest::mouseClick(view->stitchButton(), Qt::LeftButton);
    EXPECT_EQ(stops, 2);

    // Dismissing also forgets the count, 120 until now. The late update with 3 neither brings the
    // panel back nor is recorded, so the count reads 0.
    hud.dismiss();
    EXPECT_FALSE(hud.isShowing());
    hud.update(3, false);
    EXPECT_FALSE(hud.isShowing());
    EXPECT_EQ(hud.frameCount(), 0);
}

TEST(ScrollingHUDControllerTest, WithoutAScreenThePanelSitsAtTheBottomLeftOfThePrimaryScreen)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        GTEST_SKIP() << "no screen";
    ScrollingHUDController hud;
    hud.show(nullptr, [] {});
    QWidget* panel = hud.panel();
    ASSERT_NE(panel, nullptr);
    // Placed once its size has settled.
    QTest::qWait(50);
    // The expected corner depends on the panel's own size, so it is computed only after the wait.
    // An earlier size would give another corner.
    const QPointF expected
        = PanelPlacement::bottomLeft(primary, QSizeF(panel->frameGeometry().size()), PanelPlacement::panelInset);
    EXPECT_EQ(panel->frameGeometry().topLeft(), expected.toPoint());
}

TEST(ScrollingHUDControllerTest, DraggingTheBackgroundMovesThePanelAndItStaysWhereDropped)
{
    ScrollingHUDController hud;
    hud.show(nullptr, [] {});
    QWidget* panel = hud.panel();
    ScrollingHUDView* view = hud.view();
    ASSERT_TRUE(panel && view);
    QTest::qWait(50);
    const QPoint before = panel->frameGeometry().topLeft();
    const QPointF local(6, 6);
    const QPointF global = view->mapToGlobal(local);
    const QPointF moved = global + QPointF(-40, -120);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent hands the event straight to the view without looking for a child under the point,
    // so the press counts as one on the background.
    QApplication::sendEvent(view, &press);
    // A move reports no button of its own, only the left one as held down. Its target is 40 points
    // left of the press and 120 above it.
    QMouseEvent move(
        QEvent::MouseMove, view->mapFromGlobal(moved), moved, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    // The local position is worked out afresh here, because the panel may have moved under the
    // pointer since the last event.
    QMouseEvent release(
        QEvent::MouseButtonRelease, view->mapFromGlobal(moved), moved, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    QTest::qWait(50);
    EXPECT_EQ(panel->frameGeometry().topLeft(), before + QPoint(-40, -120));

    // A change of its content does not send it back to the corner.
    hud.update(120, true);
    // Gives a placement put off to the event loop time to run, so that a jump back to the corner
    // would show in the next check.
    QTest::qWait(50);
    EXPECT_EQ(panel->frameGeometry().topLeft(), before + QPoint(-40, -120));
}
