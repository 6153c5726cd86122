/*
 * Checks what reaches the caller after runInBackground: a value, a failure with its text, a
 * cancellation, or nothing once the context object is destroyed. Delivery comes through the
 * calling thread's event loop, so the waiting tests spin a local loop that the completion callback
 * quits, with a timer as the other way out. The last test instead holds the work back with a
 * promise until its context is gone.
 */
#include "Foundation/BackgroundWork.h"

#include "VeilbrookPlatform/Error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <stdexcept>

namespace veilbrook {
namespace {

// Qt's image code splits a large conversion or scaling over Qt's global
// thread pool and waits for the parts. Work that waits, off its own thread,
// for such code (as the image road waits for its face detector) must not
// hold that pool's threads, or a machine with one core never finishes it.
TEST(BackgroundWork, WorkWaitingOnQtImageCodeFinishesWhenQtsPoolHasOneThread)
{
    QThreadPool* qtPool = QThreadPool::globalInstance();
    // The limit applies to the whole process, so it is saved here and put back before the
    // expectation for the sake of later tests.
    const int threads = qtPool->maxThreadCount();
    qtPool->setMaxThreadCount(1);
    int width = 0;
    {
        QEventLoop loop;
        QObject context;
        // After 30 seconds the loop ends without a result; width is then still 0 and the
        // expectation fails.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        runInBackground(
            &context,
            [] {
                // The async policy forces a separate thread, so the background thread blocks in
                // get() while the image code runs elsewhere.
                auto detector = std::async(std::launch::async, [] {
                    QImage image(2400, 1600, QImage::Format_RGBA8888_Premultiplied);
                    image.fill(Qt::white);
                    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
                    const QImage smaller = grey.scaled(1200, 800, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                    // The scaled image is 1200 wide, so a finished run yields 1200 * 2 = 2400.
                    return smaller.width() * 2;
                });
                return detector.get();
            },
            [&](int done) {
                width = done;
                loop.quit();
            });
        loop.exec();
    }
    qtPool->setMaxThreadCount(threads);
    EXPECT_EQ(width, 2400);
}

// Delivers what `work` ended with, waiting for it in an event loop.
template <typename Work> auto outcomeOf(Work work)
{
    // Stays empty when the timeout ends the loop first, which is why callers assert on it before
    // reading the outcome.
    std::optional<Outcome<std::invoke_result_t<Work&>>> delivered;
    QEventLoop loop;
    // Declared after the loop and the result, so it is destroyed before them and no late delivery
    // can touch them.
    QObject context;
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    runInBackground(&context, std::move(work), [&](const Outcome<std::invoke_result_t<Work&>>& outcome) {
        delivered = outcome;
        loop.quit();
    });
    loop.exec();
    return delivered;
}

TEST(BackgroundWork, DeliversTheValueTheFailureOrTheCancellationApart)
{
    const auto value = outcomeOf([] { return QStringLiteral("done"); });
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->succeeded());
    EXPECT_FALSE(value->failed() || value->cancelled());
    EXPECT_EQ(value->value(), QStringLiteral("done"));

    const auto failure = outcomeOf([]() -> int { throw std::runtime_error("disk full"); });
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->failed());
    EXPECT_FALSE(failure->succeeded() || failure->cancelled());
    EXPECT_EQ(failure->failureText(), QStringLiteral("disk full"));

    // A thrown int is no std::exception and has no text to pass on, so a fixed one takes its
    // place.
    const auto odd = outcomeOf([]() -> int { throw 42; });
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->failed());
    EXPECT_EQ(odd->failureText(), QStringLiteral("unknown error"));

    const auto cancelled = outcomeOf([]() -> int { throw Cancelled(); });
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->cancelled());
    EXPECT_FALSE(cancelled->failed() || cancelled->succeeded());
    EXPECT_TRUE(cancelled->failureText().isEmpty());
}

TEST(BackgroundWork, NothingIsDeliveredOnceTheContextIsGone)
{
    bool delivered = false;
    std::promise<void> release;
    auto released = release.get_future().share();
    {
        QObject context;
        runInBackground(
            &context,
            [released]() -> int {
                released.wait();
                throw std::runtime_error("late");
            },
            [&](const Outcome<int>&) { delivered = true; });
    }
    release.set_value();
    // First the work must have ended, then any delivery it posted must be given its turn. Without
    // both steps the flag could be false merely because the callback had not run yet.
    backgroundPool().waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(delivered);
}

} // namespace
} // namespace veilbrook
