#include "VeilbrookAppKit/VideoRegionSampler.h"

#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

using Code = VideoRegionSamplerError::Code;

ImageRegionScan nothingFound(const QImage&, double, std::stop_token)
{
    return {};
}

template <typename F> void expectSamplerError(F&& f, Code code)
{
    try {
        f();
        ADD_FAILURE() << "the scan succeeded";
    } catch (const VideoRegionSamplerError& e) {
        EXPECT_EQ(e.code(), code);
    }
}

class SamplerClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        tenSeconds = dir->filePath(QStringLiteral("ten.mp4"));
        threeFps = dir->filePath(QStringLiteral("three.mp4"));
        ASSERT_TRUE(makeClip(
            tenSeconds, { "-f", "lavfi", "-i", "testsrc2=s=96x64:r=30", "-t", "10", "-c:v", "libx264", "-g", "30" }));
        ASSERT_TRUE(makeClip(threeFps, { "-f", "lavfi", "-i", "testsrc2=s=96x64:r=3", "-t", "2", "-c:v", "libx264" }));
    }
    static void TearDownTestSuite() { delete dir; }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString tenSeconds;
    static inline QString threeFps;
};

} // namespace

TEST(VideoRegionSampler, RemainingTimeWording)
{
    const std::vector<std::pair<double, const char*>> table {
        { 14.9, "a few seconds" },
        { -5, "a few seconds" },
        { std::nan(""), "a few seconds" },
        { 15, "about 15 seconds" },
        { 22.5, "about 30 seconds" }, // halves away from zero
        { 82.5, "about 90 seconds" },
        { 89.9, "about 90 seconds" },
        { 90, "about 2 min" },
        { 125, "about 3 min" },
    };
    for (const auto& [seconds, text] : table)
        EXPECT_EQ(VideoRegionSampler::describe(seconds), QString::fromUtf8(text)) << seconds;
    EXPECT_EQ(VideoRegionSampler::estimatedScanSeconds(0.1, 4), 1.0);
    EXPECT_EQ(VideoRegionSampler::estimatedScanSeconds(std::nan(""), 4), 1.0);
    EXPECT_EQ(VideoRegionSampler::estimatedScanDescription(10), QStringLiteral("about 30 seconds")); // 26 s
    EXPECT_EQ(VideoRegionSampler::estimatedScanDescription(60), QStringLiteral("about 3 min")); // 156 s
}

TEST(VideoRegionSampler, DetectionWidthFollowsTheProcessors)
{
    const std::vector<std::pair<int, int>> table { { 1, 1 }, { 3, 1 }, { 4, 2 }, { 5, 3 }, { 6, 4 }, { 64, 4 } };
    for (auto [processors, width] : table)
        EXPECT_EQ(VideoRegionSampler::detectionWidth(processors), width) << processors;
    EXPECT_GE(activeProcessorCount(), 1);
}

TEST_F(SamplerClips, KeepsTheFirstFrameAtOrAfterEveryQuarterSecond)
{
    const std::vector<double> frames = probeFrameTimes(tenSeconds);
    std::vector<double> expected;
    double next = 0;
    for (double t : frames)
        if (t >= next) {
            expected.push_back(t);
            while (next <= t)
                next += 0.25;
        }
    ASSERT_EQ(expected.size(), 40u);

    std::mutex mutex;
    std::vector<double> progress;
    const VideoRegionTrack track = VideoRegionSampler::sample(
        tenSeconds, 10.0, nothingFound, 4, 2,
        [&](double f) {
            std::lock_guard lock(mutex);
            progress.push_back(f);
        },
        {}, 6);
    ASSERT_EQ(track.samples().size(), 40u);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(track.samples()[i].time, expected[i], 1e-6);
    EXPECT_TRUE(track.verifiedFrames());
    EXPECT_NEAR(track.frameDuration(), 1.0 / 30, 1e-12);
    // Progress counts against 40 and ends at exactly 1.
    ASSERT_EQ(progress.size(), 41u);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_DOUBLE_EQ(progress[i], double(i + 1) / 40);
    EXPECT_EQ(progress.back(), 1.0);

    // A stated duration of 0.1 s counts against 1, but every frame is still read.
    std::vector<double> short_;
    const VideoRegionTrack all = VideoRegionSampler::sample(
        tenSeconds, 0.1, nothingFound, 4, 2, [&](double f) { short_.push_back(f); }, {}, 3);
    EXPECT_EQ(all.samples().size(), 40u);
    EXPECT_EQ(short_.front(), 1.0);
}

TEST_F(SamplerClips, SlowClipKeepsEveryFrame)
{
    const VideoRegionTrack track = VideoRegionSampler::sample(threeFps, 2.0, nothingFound, 4, 2, {}, {}, 4);
    EXPECT_EQ(track.samples().size(), probeFrameTimes(threeFps).size());
}

TEST_F(SamplerClips, AtMostTheDetectionWidthRunsAtOnce)
{
    for (auto [processors, width] : std::vector<std::pair<int, int>> { { 3, 1 }, { 4, 2 }, { 5, 3 }, { 6, 4 } }) {
        std::atomic<int> running = 0;
        std::atomic<int> most = 0;
        const VideoRegionSampler::FrameDetector slow = [&](const QImage&, double, std::stop_token) {
            const int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) { }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            --running;
            return ImageRegionScan {};
        };
        VideoRegionSampler::sample(tenSeconds, 10.0, slow, 4, 2, {}, {}, processors);
        EXPECT_EQ(most.load(), width) << processors << " processors";
    }
}

TEST_F(SamplerClips, FailuresAndCancellation)
{
    // Refused before the file is opened.
    expectSamplerError(
        [&] { VideoRegionSampler::sample(QStringLiteral("/nonexistent"), 0, nothingFound, 4, 2, {}, {}, 4); },
        Code::frameUnreadable);
    expectSamplerError(
        [&] {
            VideoRegionSampler::sample(QStringLiteral("/nonexistent"), std::nan(""), nothingFound, 4, 2, {}, {}, 4);
        },
        Code::frameUnreadable);

    const QString audio = dir->filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(makeClip(audio, { "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac" }));
    expectSamplerError(
        [&] { VideoRegionSampler::sample(audio, 1.0, nothingFound, 4, 2, {}, {}, 4); }, Code::noVideoTrack);

    // A failing detection ends the whole scan with its own error.
    std::atomic<int> calls = 0;
    const VideoRegionSampler::FrameDetector failing = [&](const QImage&, double, std::stop_token) -> ImageRegionScan {
        if (++calls == 5)
            throw Error("recogniser failed");
        return {};
    };
    EXPECT_THROW(VideoRegionSampler::sample(tenSeconds, 10.0, failing, 4, 2, {}, {}, 6), Error);

    std::stop_source stop;
    const VideoRegionSampler::FrameDetector cancelling = [&](const QImage&, double, std::stop_token) {
        stop.request_stop();
        return ImageRegionScan {};
    };
    EXPECT_THROW(VideoRegionSampler::sample(tenSeconds, 10.0, cancelling, 4, 2, {}, stop.get_token(), 4), Cancelled);
}

TEST_F(SamplerClips, ChecksThatCouldNotRunAreCarriedOnTheirSamples)
{
    const VideoRegionSampler::FrameDetector facesDown = [](const QImage&, double, std::stop_token) {
        ImageRegionScan scan;
        scan.notChecked.push_back({ SkippedImageCheck::Check::faces, QStringLiteral("no cascade") });
        return scan;
    };
    const VideoRegionTrack track = VideoRegionSampler::sample(threeFps, 2.0, facesDown, 4, 2, {}, {}, 4);
    ASSERT_FALSE(track.samples().empty());
    for (const auto& s : track.samples())
        EXPECT_EQ(s.notChecked, std::vector<QString> { QStringLiteral("faces") });
}

// The gap repair carries a box over a missed read only where the picture
// under it stayed the same.
TEST(VideoRegionSamplerRepair, CarriesABoxOverAMissOnlyWhereTheContentIsUnchanged)
{
    QTemporaryDir dir;
    const QString still = dir.filePath(QStringLiteral("still.mp4"));
    const QString flash = dir.filePath(QStringLiteral("flash.mp4"));
    const QStringList base { "-f", "lavfi", "-i", "color=c=gray:s=160x120:r=30", "-t", "3", "-c:v", "libx264", "-crf",
        "10", "-vf" };
    ASSERT_TRUE(makeClip(still, base + QStringList { "drawbox=x=40:y=40:w=60:h=30:color=white:t=fill" }));
    // Around 1 s the box turns red.
    ASSERT_TRUE(makeClip(flash,
        base
            + QStringList { "drawbox=x=40:y=40:w=60:h=30:color=white:t=fill,"
                            "drawbox=x=40:y=40:w=60:h=30:color=red:t=fill:enable='between(t,0.9,1.1)'" }));
    const QRectF marker(40, 40, 60, 30);
    // Finds the marker on every kept frame but the one at 1.0 s.
    const VideoRegionSampler::FrameDetector missesAtOne = [&](const QImage&, double time, std::stop_token) {
        ImageRegionScan scan;
        if (std::abs(time - 1.0) > 0.01)
            scan.regions.push_back(DetectedEntity::make(
                EntityType::Kind::name, QString(), 0.9, DetectionSource::vision, Locus::region(marker)));
        return scan;
    };
    const auto regionsAtOne = [&](const QString& clip) {
        const VideoRegionTrack track = VideoRegionSampler::sample(clip, 3.0, missesAtOne, 4, 2, {}, {}, 3);
        for (const auto& s : track.samples())
            if (std::abs(s.time - 1.0) < 0.01)
                return s.regions.size();
        ADD_FAILURE() << "no sample at 1.0 s";
        return std::size_t(99);
    };
    EXPECT_EQ(regionsAtOne(still), 1u);
    EXPECT_EQ(regionsAtOne(flash), 0u);
}

// The application's own pipeline on real frames: the number written on the
// clip is found on every kept frame, in the stored frame's pixels.
TEST(VideoRegionSamplerPipeline, FindsTheIdentifierOnEveryKeptFrame)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("note.mp4"));
    ASSERT_TRUE(makeClip(clip,
        { "-f", "lavfi", "-i", "color=c=white:s=640x160:r=30", "-t", "1", "-vf",
            "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='SSN 472-19-3805':x=40:y=50:"
            "fontsize=44:fontcolor=black",
            "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p" }));
    const VideoRegionTrack track = VideoRegionSampler::sample(clip, 1.0, DetectionEngine(libraryDetectors()));
    ASSERT_EQ(track.samples().size(), 4u);
    for (const auto& s : track.samples()) {
        const auto ssn = std::find_if(s.regions.begin(), s.regions.end(),
            [](const DetectedEntity& e) { return e.type.kind() == EntityType::Kind::ssn; });
        ASSERT_NE(ssn, s.regions.end()) << "t=" << s.time;
        EXPECT_TRUE(QRectF(0, 0, 640, 160).contains(ssn->locus.rect()));
        EXPECT_GT(ssn->locus.rect().left(), 100); // past the label
    }
}
