#include "VeilbrookAppKit/VideoRegionSampler.h"

#include "VeilbrookKit/CutLines.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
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

namespace {

// Stands in for text recognition on a screen: a red block is "read" only when
// it shows whole (24 rows), as a line of text cut by an edge or half hidden is
// not legible; a green block is always read. Counts the rows it was given.
class BlockReader {
public:
    ImageRegionScan operator()(const QImage& picture, double, std::stop_token)
    {
        rows += picture.height();
        ImageRegionScan scan;
        for (const auto& [wanted, minimumHeight] : { std::pair { Qt::red, 24 }, std::pair { Qt::green, 1 } }) {
            const QRect found = blockIn(picture, wanted);
            if (found.height() >= minimumHeight)
                scan.regions.push_back(DetectedEntity::make(
                    EntityType::Kind::date, QString(), 0.9, DetectionSource::vision, Locus::region(QRectF(found))));
        }
        return scan;
    }

    static QRect blockIn(const QImage& picture, Qt::GlobalColor wanted)
    {
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        QRect found;
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
                const bool hit = wanted == Qt::red ? r > 150 && g < 100 && b < 100 : g > 150 && r < 100 && b < 100;
                if (hit)
                    found = found.united(QRect(x, y, 1, 1));
            }
        }
        return found;
    }

    std::atomic<long> rows = 0;
};

// Samples of `track` at which a block of one of `colours` shows in the clip's
// frame and no box of the sample holds it; `cut` counts the samples at which
// a red block shows less than whole.
int uncoveredSamples(const QString& clip, const VideoRegionTrack& track, std::initializer_list<Qt::GlobalColor> colours,
    int* cut = nullptr)
{
    VideoFrameReader frames(clip, 1);
    int uncovered = 0;
    for (const auto& s : track.samples()) {
        const std::optional<QImage> frame = frames.frameAt(s.time);
        if (!frame) {
            ADD_FAILURE() << "no frame at " << s.time;
            continue;
        }
        for (Qt::GlobalColor colour : colours) {
            const QRect shown = BlockReader::blockIn(*frame, colour);
            if (shown.isEmpty())
                continue;
            if (cut != nullptr && colour == Qt::red && shown.height() < 24)
                ++*cut;
            const bool covered = std::any_of(s.regions.begin(), s.regions.end(),
                [&](const DetectedEntity& r) { return r.locus.rect().adjusted(-1, -1, 1, 1).contains(QRectF(shown)); });
            uncovered += covered ? 0 : 1;
        }
    }
    return uncovered;
}

} // namespace

// A chat line scrolling up under a fixed title bar, beside a line that stays:
// wherever any of the moving line shows, the track covers it, also where it is
// only partly legible; and far fewer rows are read than whole frames hold.
TEST(VideoRegionSamplerScreen, CoversALineScrollingUnderTheTitleBarAndReadsOnlyWhatChanged)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("chat.mp4"));
    ASSERT_TRUE(makeClip(clip,
        { "-f", "lavfi", "-i", "color=c=0x1e1f22:s=640x360:r=30:d=4", "-f", "lavfi", "-i",
            "color=c=red:s=160x24:r=30:d=4", "-filter_complex",
            "[0][1]overlay=x=200:y='260-60*t':shortest=1,drawbox=x=0:y=0:w=640:h=40:color=0x313338:t=fill,"
            "drawbox=x=20:y=300:w=120:h=20:color=0x00ff00:t=fill",
            "-c:v", "libx264", "-crf", "14", "-pix_fmt", "yuv420p" }));

    BlockReader changed;
    std::mutex mutex;
    std::vector<double> progress;
    const VideoRegionTrack track = VideoRegionSampler::sample(
        clip, 4.0, std::ref(changed), 4, 2,
        [&](double f) {
            std::lock_guard lock(mutex);
            progress.push_back(f);
        },
        {}, 4, VideoRegionSampler::FrameReading::changedParts);
    ASSERT_EQ(track.samples().size(), 16u);
    EXPECT_EQ(uncoveredSamples(clip, track, { Qt::red, Qt::green }), 0);
    // One report per kept frame, however its changes were read, then 1.
    ASSERT_EQ(progress.size(), 17u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 1.0);

    // Read whole, the same clip leaves the half-hidden line uncovered: the
    // fixture shows what the covering above is for.
    BlockReader whole;
    const VideoRegionTrack wholeTrack = VideoRegionSampler::sample(
        clip, 4.0, std::ref(whole), 4, 2, {}, {}, 4, VideoRegionSampler::FrameReading::wholeFrames);
    EXPECT_GT(uncoveredSamples(clip, wholeTrack, { Qt::red, Qt::green }), 0);
    EXPECT_LT(changed.rows.load() * 2, whole.rows.load()) << changed.rows.load() << " of " << whole.rows.load();
}

// A page scrolling up with a line coming in at the frame's bottom edge: the
// rows of it that show are covered from the first, while it is still too cut
// to be read, and read whole it is left uncovered there.
TEST(VideoRegionSamplerScreen, CoversALineComingInAtTheBottomEdgeBeforeItCanBeRead)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("page.mp4"));
    // The red line lies at 370 − 20 t: it starts to show at 0.5 s and shows
    // whole from 1.7 s.
    // A page of grey lines 28 rows apart, with a gap for the red one.
    QStringList page { QStringLiteral("color=c=0x1e1f22:s=400x720:r=30:d=4") };
    for (int line = 0; line < 25; ++line)
        if (const int y = 10 + 28 * line; y < 500 || y > 560)
            page << QStringLiteral("drawbox=x=20:y=%1:w=%2:h=14:color=0xb0b0b0:t=fill")
                        .arg(y)
                        .arg(200 + line * 37 % 160);
    page << QStringLiteral("drawbox=x=20:y=520:w=160:h=24:color=0xff5a5a:t=fill");
    ASSERT_TRUE(makeClip(clip,
        { "-f", "lavfi", "-i", "color=c=0x1e1f22:s=640x360:r=30:d=4", "-f", "lavfi", "-i", page.join(QLatin1Char(',')),
            "-filter_complex",
            "[0][1]overlay=x=120:y='-150-20*t':shortest=1,drawbox=x=0:y=0:w=640:h=40:color=0x313338:t=fill", "-c:v",
            "libx264", "-crf", "14", "-pix_fmt", "yuv420p" }));

    BlockReader changed;
    const VideoRegionTrack track = VideoRegionSampler::sample(
        clip, 4.0, std::ref(changed), 4, 2, {}, {}, 4, VideoRegionSampler::FrameReading::changedParts);
    int cut = 0;
    EXPECT_EQ(uncoveredSamples(clip, track, { Qt::red }, &cut), 0);
    EXPECT_GE(cut, 3) << "the fixture shows the line cut at several samples";

    BlockReader whole;
    const VideoRegionTrack wholeTrack = VideoRegionSampler::sample(
        clip, 4.0, std::ref(whole), 4, 2, {}, {}, 4, VideoRegionSampler::FrameReading::wholeFrames);
    EXPECT_GT(uncoveredSamples(clip, wholeTrack, { Qt::red }), 0);
}

// A block read on the first samples only (the reading fails on it later, as
// a band read again around a blinking cursor may) keeps its box on every
// sample where the picture under it stays as it was, read whole or in
// changed parts, and loses it once the block is gone.
TEST(VideoRegionSamplerScreen, KeepsABoxWhileThePictureUnderItStaysTheSame)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("field.mp4"));
    // The block shows until 2 s; from 1 s a cursor blinks inside it.
    ASSERT_TRUE(makeClip(clip,
        { "-f", "lavfi", "-i", "color=c=0x1e1f22:s=320x180:r=30:d=3", "-vf",
            "drawbox=x=100:y=60:w=80:h=24:color=red:t=fill:enable='lt(t,2)',"
            "drawbox=x=150:y=66:w=2:h=12:color=white:t=fill:enable='gte(t,1)*lt(t,2)*lt(mod(t,0.5),0.25)'",
            "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p" }));
    const VideoRegionSampler::FrameDetector readsEarlyOnly = [](const QImage& picture, double time, std::stop_token) {
        ImageRegionScan scan;
        const QRect found = BlockReader::blockIn(picture, Qt::red);
        if (time < 0.9 && !found.isEmpty())
            scan.regions.push_back(DetectedEntity::make(
                EntityType::Kind::mrn, QString(), 0.9, DetectionSource::vision, Locus::region(QRectF(found))));
        return scan;
    };
    for (const auto reading :
        { VideoRegionSampler::FrameReading::changedParts, VideoRegionSampler::FrameReading::wholeFrames }) {
        SCOPED_TRACE(static_cast<int>(reading));
        const VideoRegionTrack track = VideoRegionSampler::sample(clip, 3.0, readsEarlyOnly, 4, 2, {}, {}, 4, reading);
        ASSERT_EQ(track.samples().size(), 12u);
        EXPECT_EQ(uncoveredSamples(clip, track, { Qt::red }), 0);
        for (const auto& s : track.samples())
            if (s.time > 2.1) {
                EXPECT_TRUE(s.regions.empty()) << "a box stayed after the block left, at " << s.time;
            }
    }
}

// A box is spread to the sample before it first shows and after it last
// shows, not into a miss between two reads (the gap repair's to judge).
TEST(VideoRegionSamplerSpread, CoversTheSampleBeforeAndAfterEachRun)
{
    const auto box = [](double x) {
        return DetectedEntity::make(
            EntityType::Kind::date, QString(), 0.9, DetectionSource::vision, Locus::region(QRectF(x, 10, 40, 12)));
    };
    std::vector<VideoRegionTrack::Sample> samples;
    for (int i = 0; i < 12; ++i)
        samples.push_back({ 0.25 * i, {}, {} });
    for (int i : { 3, 4, 5 })
        samples[std::size_t(i)].regions.push_back(box(100));
    // Read at 8 and 10, missed at 9.
    for (int i : { 8, 10 })
        samples[std::size_t(i)].regions.push_back(box(300));
    const VideoRegionTrack spread
        = VideoRegionSampler::spreadToNeighbours(VideoRegionTrack::verified(samples, 1.0 / 30), 2.0);
    ASSERT_TRUE(spread.verifiedFrames());
    std::vector<std::vector<double>> places;
    for (const auto& s : spread.samples()) {
        std::vector<double> xs;
        for (const DetectedEntity& r : s.regions)
            xs.push_back(r.locus.rect().x());
        std::sort(xs.begin(), xs.end());
        places.push_back(xs);
    }
    const std::vector<std::vector<double>> expected { {}, {}, { 100 }, { 100 }, { 100 }, { 100 }, { 100 }, { 300 },
        { 300 }, {}, { 300 }, { 300 } };
    EXPECT_EQ(places, expected);
}

// The application's own pipeline on a chat window whose line with a date of
// birth scrolls up under the title bar: every sample on which any of the date
// still shows covers what shows, also once it is too cut to be read.
TEST(VideoRegionSamplerPipeline, CoversADateOfBirthScrollingUnderTheTitleBar)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("chat.mp4"));
    const QString font = QStringLiteral("fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_TRUE(makeClip(clip,
        { "-f", "lavfi", "-i", "color=c=0x1e1f22:s=640x360:r=30:d=3", "-vf",
            QStringLiteral("drawtext=%1:text='Nadia Orlov':x=40:y='150-40*t':fontsize=24:fontcolor=0xdbdee1,"
                           "drawtext=%1:text='DOB 04/11/1978':x=240:y='150-40*t':fontsize=24:fontcolor=white,"
                           "drawtext=%1:text='see you at the clinic':x=40:y=300:fontsize=24:fontcolor=0xdbdee1,"
                           "drawbox=x=0:y=0:w=640:h=56:color=0x313338:t=fill")
                .arg(font),
            "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p" }));
    const VideoRegionTrack track = VideoRegionSampler::sample(clip, 3.0, DetectionEngine(libraryDetectors()));
    ASSERT_EQ(track.samples().size(), 12u);

    VideoFrameReader frames(clip, 1);
    int checked = 0;
    for (const auto& s : track.samples()) {
        const std::optional<QImage> frame = frames.frameAt(s.time);
        ASSERT_TRUE(frame) << s.time;
        // The white ink of the date, right of its label, below the title bar.
        QRect ink;
        for (int y = 56; y < 200; ++y)
            for (int x = 300; x < 460; ++x) {
                const QRgb p = frame->pixel(x, y);
                if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200)
                    ink = ink.united(QRect(x, y, 1, 1));
            }
        if (ink.isEmpty())
            continue;
        ++checked;
        const bool covered = std::any_of(s.regions.begin(), s.regions.end(),
            [&](const DetectedEntity& r) { return r.locus.rect().adjusted(-2, -2, 2, 2).contains(QRectF(ink)); });
        EXPECT_TRUE(covered) << "t=" << s.time << " ink rows " << ink.y() << "+" << ink.height();
    }
    EXPECT_GE(checked, 8);
}

// A band read out of a frame is cut by the frame's edges only: a line its
// own edge cuts inside the frame is whole on screen, while one at the
// frame's left, right, top or bottom edge is cut there.
TEST(VideoRegionSamplerBands, ACutLineCountsOnlyAtTheFramesOwnEdges)
{
    const QRect frame(0, 0, 640, 360);
    const auto cover = [](QRectF r) {
        return DetectedEntity::make(
            EntityType::other(CutLines::typeLabel), QString(), 1.0, DetectionSource::vision, Locus::region(r));
    };
    struct Case {
        const char* what;
        QRect band;
        QRectF region; // in the band's pixels
        bool dropped;
    };
    const std::vector<Case> cases {
        { "the band's top inside the frame", QRect(0, 100, 640, 120), QRectF(200, 0, 120, 14), true },
        { "the band's bottom inside the frame", QRect(0, 100, 640, 120), QRectF(200, 108, 120, 12), true },
        { "the frame's left edge", QRect(0, 100, 640, 120), QRectF(0, 40, 90, 16), false },
        { "the frame's left edge at the band's top", QRect(0, 100, 640, 120), QRectF(0, 0, 90, 16), false },
        { "the frame's bottom edge", QRect(0, 240, 640, 120), QRectF(200, 108, 120, 12), false },
        { "the frame's top edge", QRect(0, 0, 640, 120), QRectF(200, 0, 120, 14), false },
        { "within the band (a filled area's side)", QRect(0, 100, 640, 120), QRectF(200, 40, 120, 16), false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoRegionSampler::cutOnlyByBand(cover(c.region), c.band, frame), c.dropped) << c.what;
    // Other findings are never dropped.
    EXPECT_FALSE(VideoRegionSampler::cutOnlyByBand(DetectedEntity::make(EntityType::Kind::ssn, QStringLiteral("x"), 0.9,
                                                       DetectionSource::regex, Locus::region(QRectF(200, 0, 120, 14))),
        QRect(0, 100, 640, 120), frame));
}
