/*
 * Runs the preview stream against fake grab functions and counts what reaches its two callbacks,
 * one for frames and one for an end that the stream reports itself. The waits use qWait, which
 * keeps the event loop turning while frames arrive. Counters used inside a grab are atomic and
 * shared, so they stay valid wherever and however long the stream keeps the function.
 */
#include "Capture/SelectionPreviewStream.h"

#include "VeilbrookPlatform/Error.h"

#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace veilbrook;

namespace {

QImage solid(const QSize& size, QColor color)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

// The callbacks capture this, so a Recorder must stay where it was built. The stream is declared
// last: the counters exist before it and outlive it.
struct Recorder {
    int frames = 0;
    int stops = 0;
    QImage last;
    SelectionPreviewStream stream { [this](const QImage& image) {
                                       ++frames;
                                       last = image;
                                   },
        [this] { ++stops; } };
};

} // namespace

TEST(SelectionPreviewStreamTest, RefusesToStartWithoutASizeOrAGrabAndStopsHarmlessly)
{
    Recorder recorder;
    const auto grab = [](const QSize& size) { return solid(size, Qt::red); };
    // A zero side, a side of 40000 and an empty grab are each refused.
    EXPECT_FALSE(recorder.stream.start(grab, { 0, 100 }));
    EXPECT_FALSE(recorder.stream.start(grab, { 40000, 100 }));
    EXPECT_FALSE(recorder.stream.start({}, { 100, 100 }));
    EXPECT_FALSE(recorder.stream.isRunning());
    recorder.stream.stop();
    recorder.stream.stop();
    QTest::qWait(50);
    EXPECT_EQ(recorder.frames, 0);
    EXPECT_EQ(recorder.stops, 0);
}

TEST(SelectionPreviewStreamTest, DeliversFramesOfTheAskedSizeAtMost30ASecond)
{
    Recorder recorder;
    auto grabs = std::make_shared<std::atomic<int>>(0);
    ASSERT_TRUE(recorder.stream.start(
        [grabs](const QSize& size) {
            ++*grabs;
            return solid(size, Qt::green);
        },
        { 64, 48 }));
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(500);
    recorder.stream.stop();
    const qint64 elapsed = clock.elapsed();
    EXPECT_GE(recorder.frames, 3);
    // The bound uses the measured time because qWait can overrun, and the + 1 allows for a first
    // frame at once. An interval of 33 ms would allow 500 / 33 + 1 = 16.
    EXPECT_LE(recorder.frames, elapsed / SelectionPreviewStream::minimumFrameInterval.count() + 1);
    EXPECT_EQ(recorder.last.size(), QSize(64, 48));
    const int afterStop = recorder.frames;
    // No late frame may arrive after stop, and a stop by the caller is not reported.
    QTest::qWait(150);
    EXPECT_EQ(recorder.frames, afterStop);
    EXPECT_EQ(recorder.stops, 0);
}

TEST(SelectionPreviewStreamTest, DropsEmptyFramesAndKeepsTheLastOne)
{
    Recorder recorder;
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Only the first call yields a picture.
    ASSERT_TRUE(recorder.stream.start(
        [calls](const QSize& size) { return ++*calls == 1 ? solid(size, Qt::blue) : QImage(); }, { 8, 8 }));
    QTest::qWait(200);
    recorder.stream.stop();
    EXPECT_GT(calls->load(), 1);
    EXPECT_EQ(recorder.frames, 1);
    EXPECT_EQ(recorder.last.pixelColor(0, 0), QColor(Qt::blue));
}

TEST(SelectionPreviewStreamTest, AGrabThatFailsEndsTheStreamAndTellsOnce)
{
    Recorder recorder;
    ASSERT_TRUE(recorder.stream.start([](const QSize&) -> QImage { throw Error("gone"); }, { 8, 8 }));
    QTest::qWait(200);
    EXPECT_EQ(recorder.stops, 1);
    EXPECT_FALSE(recorder.stream.isRunning());
    recorder.stream.stop();
    EXPECT_EQ(recorder.stops, 1);
}
