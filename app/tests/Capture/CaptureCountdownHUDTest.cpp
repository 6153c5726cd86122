/*
 * Runs the pre-capture countdown against real timers. Each test starts a count with run(), lets
 * the Qt event loop turn until the completion callback or an expected number arrives, then looks
 * at the panel and the remaining value. The constructor argument sets the length of one step, so
 * tests that don't measure time shrink it to milliseconds. The callback receives true when the
 * count runs out and false when a new run or a dismissal ends it early.
 */
#include "Capture/CaptureCountdownHUD.h"

#include "Capture/ClickThroughPanel.h"
#include "Support/EveryDesktopSupport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace std::chrono_literals;

TEST(CaptureCountdownHUD, AOneSecondCountdownShowsOneForASecondThenCompletesWithThePanelGone)
{
    CaptureCountdownHUD hud; // the real second
    std::optional<bool> completed;
    QElapsedTimer clock;
    clock.start();
    hud.run(1, [&](bool done) {
        completed = done;
        EXPECT_EQ(hud.panel(), nullptr); // gone before the capture is told
    });
    ASSERT_NE(hud.panel(), nullptr);
    EXPECT_TRUE(hud.panel()->isVisible());
    EXPECT_TRUE(ClickThroughPanel::isClickThrough(hud.panel()));
    EXPECT_EQ(hud.panel()->size(), QSize(220, 96));
    EXPECT_EQ(hud.remaining(), 1);
    // The wait keeps the event loop turning, which the countdown needs in order to tick. Stopping
    // here on a timeout also protects the dereference below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.has_value(); }, 3000));
    EXPECT_TRUE(*completed);
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_LE(clock.elapsed(), 2500); // a loaded machine may be late, never early
    EXPECT_FALSE(hud.running());
    EXPECT_EQ(hud.remaining(), 0);
}

TEST(CaptureCountdownHUD, OnXThePanelIsOnEveryDesktop)
{
    if (!test::canReadWindowProperties())
        GTEST_SKIP() << "needs an X display and xprop";
    CaptureCountdownHUD hud(50ms);
    hud.run(3, [](bool) {});
    ASSERT_NE(hud.panel(), nullptr);
    EXPECT_TRUE(test::onEveryDesktop(*hud.panel()));
    hud.dismiss();
}

TEST(CaptureCountdownHUD, CountsDownEveryNumberToOne)
{
    CaptureCountdownHUD hud(20ms);
    // The spy is attached before run() because the starting number is announced too: a count from
    // 5 must give 5, 4, 3, 2, 1, with no 0.
    QSignalSpy shown(&hud, &CaptureCountdownHUD::remainingChanged);
    std::optional<bool> completed;
    hud.run(5, [&](bool done) { completed = done; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return completed.has_value(); }, 3000));
    EXPECT_TRUE(*completed);
    QList<int> numbers;
    for (const QList<QVariant>& args : shown)
        numbers << args.front().toInt();
    EXPECT_EQ(numbers, (QList<int> { 5, 4, 3, 2, 1 }));
}

TEST(CaptureCountdownHUD, ASecondCountdownStopsTheFirstAndKeepsThePanel)
{
    CaptureCountdownHUD hud(150ms);
    std::vector<bool> first;
    std::vector<bool> second;
    hud.run(5, [&](bool done) { first.push_back(done); });
    QWidget* panel = hud.panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return hud.remaining() == 4; }, 3000));
    hud.run(3, [&](bool done) { second.push_back(done); });
    // No event loop turns between run() and this check, so the first callback must have been
    // answered inside the second run() call.
    EXPECT_EQ(first, std::vector<bool> { false });
    // The same widget is reused for the new count rather than closed and rebuilt.
    EXPECT_EQ(hud.panel(), panel);
    EXPECT_EQ(hud.remaining(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !second.empty(); }, 3000));
    EXPECT_EQ(second, std::vector<bool> { true });
    EXPECT_EQ(first.size(), 1u); // answered once only

    // dismiss() ends a running countdown as not completed.
    std::vector<bool> third;
    hud.run(2, [&](bool done) { third.push_back(done); });
    hud.dismiss();
    EXPECT_EQ(third, std::vector<bool> { false });
    EXPECT_EQ(hud.panel(), nullptr);
    QTest::qWait(100);
    EXPECT_EQ(third.size(), 1u);
}
