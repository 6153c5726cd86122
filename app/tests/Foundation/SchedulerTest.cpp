/*
 * Checks two ways to run an action later: schedule(), whose returned task must be kept, and
 * after(), which needs no handle but can be tied to a QObject. The tests pump events themselves,
 * because the timers fire from the event loop.
 */
#include "Foundation/Scheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace std::chrono_literals;

namespace {

// Runs for the full time even when idle, so an action that must not run has had its chance.
void pumpFor(std::chrono::milliseconds time)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < time.count())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

TEST(TimerScheduler, RunsAnActionOnceUnlessItWasCancelledOrNobodyHoldsItsHandle)
{
    TimerScheduler scheduler;
    int ran = 0, cancelled = 0, dropped = 0;
    auto task = scheduler.schedule(1ms, [&] { ++ran; });
    auto stopped = scheduler.schedule(1ms, [&] { ++cancelled; });
    stopped->cancel();
    // The handle is dropped at the end of this statement, which cancels the action.
    scheduler.schedule(1ms, [&] { ++dropped; });
    EXPECT_TRUE(task->isPending());
    pumpFor(50ms);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(task->hasRun());
    EXPECT_FALSE(task->isPending());
    EXPECT_EQ(cancelled, 0);
    EXPECT_TRUE(stopped->isCancelled());
    EXPECT_FALSE(stopped->hasRun());
    EXPECT_EQ(dropped, 0);

    // A task fires once, whoever fires it again.
    task->fire();
    EXPECT_EQ(ran, 1);
}

TEST(TimerScheduler, AfterRunsWithoutAHeldHandleUnlessItsContextIsGone)
{
    TimerScheduler scheduler;
    int ran = 0, orphaned = 0;
    QObject kept;
    auto* gone = new QObject;
    scheduler.after(1ms, &kept, [&] { ++ran; });
    scheduler.after(1ms, nullptr, [&] { ++ran; });
    scheduler.after(1ms, gone, [&] { ++orphaned; });
    // Deleted before any events are processed, so the timer cannot have fired yet.
    delete gone;
    pumpFor(50ms);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(orphaned, 0);
}
