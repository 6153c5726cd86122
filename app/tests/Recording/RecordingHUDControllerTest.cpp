/*
 * Drives the recording panel through a live Qt event loop and reads the result back from the
 * widget and the controller's accessors. Tests that need a panel create their own controller, so
 * no state passes between them. Position and elapsed time settle while events are processed, which
 * is why they are polled with a time limit instead of checked straight after a call. The expected
 * corner comes from PanelPlacement, so these tests check that the panel goes there and not the
 * corner arithmetic itself.
 */
#include "Recording/RecordingHUDController.h"

#include "Foundation/PanelPlacement.h"
#include "Support/EveryDesktopSupport.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Keeps processing events while it waits, so timers and window moves can happen; false means three
// seconds passed without done returning true.
bool until(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 3000);
}

// Measures the frame, not just the content, and is called anew on each poll because the corner
// shifts while the panel's size is still settling.
QPoint expectedCorner(const QWidget* panel)
{
    return PanelPlacement::bottomLeft(
        QGuiApplication::primaryScreen(), QSizeF(panel->frameGeometry().size()), PanelPlacement::panelInset)
        .toPoint();
}

} // namespace

TEST(RecordingHUD, TheElapsedTimeIsTruncatedToWholeSecondsAndNeverNegative)
{
    const QDateTime start(QDate(2026, 1, 2), QTime(10, 0, 0));
    // 59900 ms is 59.9 s and must read 0:59, not round up to 1:00. Minutes do not roll over into
    // hours, so 3605 s reads 60:05. A start that lies ahead of the clock is clamped to 0:00.
    const std::pair<qint64, const char*> cases[] = {
        { 0, "0:00" },
        { 59900, "0:59" },
        { 60000, "1:00" },
        { 61999, "1:01" },
        { 3605000, "60:05" },
        { -5000, "0:00" },
        { -200, "0:00" },
    };
    for (const auto& [msecs, label] : cases)
        EXPECT_EQ(RecordingHUDController::elapsedLabel(start, start.addMSecs(msecs)), QLatin1String(label)) << msecs;
}

TEST(RecordingHUD, ACountdownSwitchesToTheRecordingInTheSamePanelKeptInItsCorner)
{
    RecordingHUDController hud;
    QDateTime now(QDate(2026, 1, 2), QTime(10, 0, 0));
    // The clock reads now by reference, so assigning to it later moves the controller's time
    // without real waiting.
    hud.setClock([&] { return now; });
    int first = 0;
    int second = 0;
    hud.show(RecordingHUDController::Stage::countdown(1), nullptr, [&] { ++first; });
    ASSERT_TRUE(hud.isShown());
    QWidget* panel = hud.panel();
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_EQ(hud.shownTime(), QStringLiteral("1"));
    ASSERT_TRUE(until([&] { return panel->isVisible() && panel->pos() == expectedCorner(panel); }));
    EXPECT_EQ(hud.primaryButton()->text(), QStringLiteral("Cancel"));
    hud.primaryButton()->click();
    EXPECT_EQ(first, 1);

    // The recording stage takes the same panel; the callback of the first show stays.
    hud.show(RecordingHUDController::Stage::recording(now), nullptr, [&] { ++second; });
    EXPECT_EQ(hud.panel(), panel);
    EXPECT_EQ(hud.stage(), RecordingHUDController::Stage::recording(now));
    EXPECT_EQ(hud.shownTime(), QStringLiteral("0:00"));
    EXPECT_EQ(hud.primaryButton()->toolTip(), QStringLiteral("Stop recording"));
    // The second show left the first callback in place, so this click raises first to 2 and second
    // stays 0.
    hud.primaryButton()->click();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(until([&] { return panel->pos() == expectedCorner(panel); }));

    // The time follows the clock, second by second.
    now = now.addMSecs(1500);
    // The stage began at the old value of now, so 1500 ms have elapsed and are cut to one second.
    // Nothing calls the controller here: the label has to refresh itself.
    ASSERT_TRUE(until([&] { return hud.shownTime() == QStringLiteral("0:01"); }));

    hud.dismiss();
    EXPECT_FALSE(hud.isShown());
    EXPECT_FALSE(hud.stage());
    hud.dismiss(); // twice does nothing
    hud.setStage(RecordingHUDController::Stage::countdown(3)); // nothing shown: nothing happens
    EXPECT_FALSE(hud.isShown());
}

TEST(RecordingHUD, ADraggedPanelStaysWhereItWasDroppedAcrossStages)
{
    RecordingHUDController hud;
    hud.show(RecordingHUDController::Stage::countdown(2), QGuiApplication::primaryScreen(), [] {});
    QWidget* panel = hud.panel();
    ASSERT_TRUE(until([&] { return panel->isVisible() && panel->pos() == expectedCorner(panel); }));
    QTest::qWait(50); // the content's size has been applied
    // Moves 40 right and 30 up, away from the corner, so a panel that was placed again would be
    // noticed.
    const QPoint dropped = panel->pos() + QPoint(40, -30);
    panel->move(dropped);
    hud.setStage(RecordingHUDController::Stage::countdown(1));
    hud.show(RecordingHUDController::Stage::recording(QDateTime::currentDateTime()), nullptr, [] {});
    // Lets events run so that a delayed return to the corner would happen before the check.
    QTest::qWait(20);
    EXPECT_EQ(panel->pos(), dropped);

    // Shown afresh, it starts from the corner again.
    hud.dismiss();
    hud.show(RecordingHUDController::Stage::countdown(2), nullptr, [] {});
    EXPECT_NE(hud.panel(), nullptr);
    // The panel is asked for again, because the pointer taken before dismiss may no longer be the
    // one shown.
    ASSERT_TRUE(until([&] { return hud.panel()->pos() == expectedCorner(hud.panel()); }));
}

TEST(RecordingHUD, AnUnreadableExclusionListIsSaidOnThePanel)
{
    RecordingHUDController hud;
    // Set before there is a panel: the controller has to remember it until show.
    hud.setExclusionListUnreadable(true);
    hud.show(RecordingHUDController::Stage::countdown(3), nullptr, [] {});
    EXPECT_TRUE(hud.showsExclusionNotice());
    hud.setExclusionListUnreadable(false);
    EXPECT_FALSE(hud.showsExclusionNotice());
    hud.setExclusionListUnreadable(true);
    hud.setStage(RecordingHUDController::Stage::recording(QDateTime::currentDateTime()));
    EXPECT_TRUE(hud.showsExclusionNotice());
}

TEST(RecordingHUD, OnAnXDisplayThePanelAsksForEveryDesktop)
{
    if (!test::canReadWindowProperties())
        GTEST_SKIP() << "needs an X display and xprop";
    RecordingHUDController hud;
    hud.show(RecordingHUDController::Stage::countdown(3), nullptr, [] {});
    // The window's properties are read from the X server, so the window must be up first.
    ASSERT_TRUE(until([&] { return hud.panel()->isVisible(); }));
    EXPECT_TRUE(test::onEveryDesktop(*hud.panel()));
    EXPECT_FALSE(hud.panel()->isActiveWindow());
}
