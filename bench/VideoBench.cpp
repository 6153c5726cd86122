// The video engines on a generated 60-second 1920 × 1080, 30 fps screen-like
// clip (dark chat window, scrolling lines of invented identifiers). Run the
// release build pinned to four processors:
//   taskset -c 0-3 build-release/bench/VideoBench
// Counters: "x_realtime" is clip seconds per wall second (above 1 is faster
// than real time). BM_Scan/1 scans the clip twice in one run, reading only
// what changed ("changed_wall_per_clip_s", what the application does) and
// reading every kept frame whole ("whole_wall_per_clip_s"), with "speedup"
// between them and "whole_boxes_not_covered", the boxes of the whole reading
// that the other's boxes at the same sample leave more than a tenth of
// (VEILBROOK_BENCH_LIST_UNCOVERED=1 lists them with their kind); BM_Scan/0
// only the first. The clip is kept under $TMPDIR/veilbrook-video-bench: a cut
// of it placed there under another TMPDIR scans a few seconds instead.
#include "VeilbrookAppKit/GIFEncoder.h"
#include "VeilbrookAppKit/VideoRedactor.h"
#include "VeilbrookAppKit/VideoRegionSampler.h"
#include "VeilbrookAppKit/VideoRemuxer.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/VisionTextRecognizer.h"
#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookPlatform/MovieFiles.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegion>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace veilbrook;

namespace {

// Times decoding, detection, scanning, redacted export, GIF encoding, trimming and remuxing on one
// clip that is generated on first use and kept on disk. The benchmarks for GIF, trim and remux
// start from a second kept movie, the redacted export of that clip. Each benchmark prepares its
// input first, times the work with its own QElapsedTimer and hands the result to SetIterationTime,
// which is why the registrations at the end ask for manual time. The boxes painted in the export
// benchmarks are fixed rectangles, so those figures do not depend on what detection finds.
constexpr double clipSeconds = 60;

QString benchFolder()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("veilbrook-video-bench"));
    QDir().mkpath(dir);
    return dir;
}

// Made once with the ffmpeg tool and kept between runs.
QString screenClip()
{
    // Existence alone decides whether the clip is reused. After a change to the filters or the
    // encoder arguments below, the kept file has to be deleted before the change shows in any
    // figure.
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("screen-60s-1080p30.mp4"));
    if (QFileInfo::exists(path))
        return path;
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const char* lines[] = {
        "Marisol Quenby  DOB 04/11/1978  MRN 88-301-442",
        "Call back on (415) 555-0172 about the biopsy result",
        "Theo Lindqvist <t.lindqvist@example.org> joined the thread",
        "Referral for Ngozi Abernathy, 19 Larkspur Lane, Dayton OH 45402",
        "SSN on file 123-45-6789 - please verify before Friday",
        "Ward 7B bed 12: Ingrid Falk, allergy to penicillin",
        "Device serial SN-4471-22-QX returned by courier",
        "Visit 2021-03-14 with Dr. Okonkwo, follow-up in six weeks",
    };
    // The filters run in the order of this list, each drawing over the picture left by the one
    // before, so the two background boxes must come ahead of the text.
    QStringList filters;
    // A fixed sidebar and title bar, and chat lines scrolling up 20 px a second.
    filters
        << QStringLiteral("drawbox=x=0:y=0:w=360:h=1080:color=0x2b2d31:t=fill")
        << QStringLiteral("drawbox=x=360:y=0:w=1560:h=64:color=0x313338:t=fill")
        << QStringLiteral("drawtext=fontfile=%1:text='Patients':x=24:y=24:fontsize=24:fontcolor=0xdbdee1").arg(font);
    // Each line appears twice: its first two words as a fixed sidebar row (rows at y = 80, 120, up
    // to 360), and the whole line in the scrolling chat.
    for (int i = 0; i < 8; ++i) {
        filters << QStringLiteral("drawtext=fontfile=%1:text='%2':x=24:y=%3:fontsize=18:fontcolor=0xb5bac1")
                       .arg(font, QString::fromLatin1(lines[i]).section(QLatin1Char(' '), 0, 1))
                       .arg(80 + 40 * i);
        // The eight lines stand 120 px apart, so one block is 960 px high and each copy starts
        // where the last one ends. With i = 0 and copy = 1 the line starts at y = 2040 and, at 20
        // px a second, reaches the bottom edge after 48 s. A bare colon would end drawtext's text
        // option, so colons are escaped; the commas are covered by the single quotes.
        for (int copy = 0; copy < 3; ++copy)
            filters << QStringLiteral(
                "drawtext=fontfile=%1:text='%2':x=400:y=1080+%3-20*t:fontsize=22:fontcolor=0xdbdee1")
                           .arg(font, QString::fromLatin1(lines[i]).replace(QLatin1Char(':'), QStringLiteral("\\:")))
                           .arg(120 * i + 960 * copy);
    }
    QProcess ffmpeg;
    // The sine input gives the clip an audio track, so the exports have sound to carry as well.
    // With -g 60 at 30 fps, key frames are at most two seconds apart.
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("color=c=0x1e1f22:s=1920x1080:r=30:d=60"),
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("sine=frequency=300:sample_rate=48000:d=60"), QStringLiteral("-vf"),
            filters.join(QLatin1Char(',')), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("18"),
            QStringLiteral("-g"), QStringLiteral("60"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path });
    // Waits without a time limit, since encoding a minute of full HD can take longer than the
    // default of 30 seconds.
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0)
        std::fprintf(stderr, "cannot make the clip: %s\n", ffmpeg.readAllStandardError().constData());
    return path;
}

// Times of the frames the sampler keeps at 4 a second.
std::vector<double> keptTimes(const QString& clip)
{
    VideoFrameReader reader(clip);
    std::vector<double> kept;
    // `next` is the earliest time at which a frame is kept again. It moves along a fixed grid of
    // quarter seconds and not from the kept frame's own time, so small delays do not add up. At 30
    // fps the frame at 0.233 s is skipped, the one at 0.267 s is kept, and `next` becomes 0.5 and
    // not 0.517.
    double next = 0;
    while (reader.readNext()) {
        const double t = reader.frameSeconds();
        if (t < next)
            continue;
        kept.push_back(t);
        // A loop and not a single step: after a gap in the frame times, one frame uses up all the
        // grid points it has passed, and the frames right after it are not kept in a burst.
        while (next <= t)
            next += 0.25;
    }
    return kept;
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_DecodeOnly(benchmark::State& state)
{
    const QString clip = screenClip();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        VideoFrameReader reader(clip);
        int frames = 0, kept = 0;
        double next = 0;
        while (reader.readNext()) {
            ++frames;
            if (reader.frameSeconds() < next)
                continue;
            benchmark::DoNotOptimize(reader.frameImage());
            ++kept;
            while (next <= reader.frameSeconds())
                next += 0.25;
        }
        const double wall = seconds(timer);
        state.SetIterationTime(wall);
        state.counters["frames"] = frames;
        state.counters["kept"] = kept;
        state.counters["ms_per_frame"] = 1000 * wall / frames;
        state.counters["x_realtime"] = clipSeconds / wall;
    }
}

// Runs the whole image pipeline on six frames spread over the clip, so that different scroll
// positions are read. The language query and one detection on the first frame come before the
// loop, which keeps the cost of first use out of the figure. Decoding is left out as well, because
// the pictures are held in memory.
void BM_DetectionPerKeptFrame(benchmark::State& state)
{
    const QString clip = screenClip();
    const ImageRedactionPipeline pipeline { DetectionEngine(libraryDetectors()) };
    (void)VisionTextRecognizer::recognitionLanguages();
    std::vector<QImage> frames;
    {
        // The number of frames taken so far sets the next threshold: the first frame at or after
        // 0, 10, 20, 30, 40 and 50 s is kept. A shorter clip gives fewer frames, and the averages
        // below divide by the number actually taken.
        VideoFrameReader reader(clip);
        while (frames.size() < 6 && reader.readNext())
            if (reader.frameSeconds() >= 10.0 * double(frames.size()))
                frames.push_back(reader.frameImage());
    }
    (void)pipeline.detectRegions(frames.front());
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        std::size_t regions = 0;
        for (const QImage& frame : frames)
            regions += pipeline.detectRegions(frame).regions.size();
        const double wall = seconds(timer);
        state.SetIterationTime(wall);
        state.counters["ms_per_frame"] = 1000 * wall / double(frames.size());
        state.counters["regions_per_frame"] = double(regions) / double(frames.size());
    }
}

// Counts boxes per sample, not distinct findings: one text that stands still through 240 samples
// adds 240.
std::size_t regionCount(const VideoRegionTrack& track)
{
    std::size_t regions = 0;
    for (const auto& s : track.samples())
        regions += s.regions.size();
    return regions;
}

// Boxes of `full` of which the boxes of `fast` at the same sample, taken
// together, cover less than 90 %.
std::size_t uncoveredBy(const VideoRegionTrack& fast, const VideoRegionTrack& full)
{
    std::size_t uncovered = 0;
    for (const auto& s : full.samples()) {
        // Times are compared for exact equality, which works because both tracks come from the
        // same clip and so from the same frame times. A sample without a partner leaves `covers`
        // empty, and its boxes with any area then count as uncovered.
        const auto other = std::find_if(fast.samples().begin(), fast.samples().end(),
            [&](const VideoRegionTrack::Sample& f) { return f.time == s.time; });
        // A region joins overlapping boxes and is walked as rectangles that do not overlap, so an
        // area covered by two boxes is counted once in the sum below.
        QRegion covers;
        if (other != fast.samples().end())
            for (const DetectedEntity& cover : other->regions)
                covers += cover.locus.rect().toAlignedRect();
        for (const DetectedEntity& region : s.regions) {
            // Rounded outwards to whole pixels, as the covering boxes are, so that fractions of a
            // pixel do not decide the result.
            const QRect box = region.locus.rect().toAlignedRect();
            double covered = 0;
            for (const QRect& part : covers.intersected(box))
                covered += double(part.width()) * part.height();
            // A box of 100 x 20 has 2000 px and needs 1800 of them covered. An empty box passes,
            // as 0 >= 0.
            const bool enough = covered >= 0.9 * double(box.width()) * box.height();
            if (!enough && qEnvironmentVariableIsSet("VEILBROOK_BENCH_LIST_UNCOVERED"))
                std::fprintf(stderr, "not covered at %.3f s: %s %d,%d %dx%d (%.0f %%)\n", s.time,
                    qPrintable(region.type.identifier()), box.x(), box.y(), box.width(), box.height(),
                    100 * covered / (double(box.width()) * box.height()));
            uncovered += enough ? 0 : 1;
        }
    }
    return uncovered;
}

// The scan as it reads every kept frame whole, and as it reads only what
// changed since it was last read, on the same clip in one run.
void BM_Scan(benchmark::State& state)
{
    const QString clip = screenClip();
    const DetectionEngine engine(libraryDetectors());
    (void)VisionTextRecognizer::recognitionLanguages();
    // Both readings go through this one lambda, so the engine, the sampling rate and the gap
    // window are the same and only the way of reading frames differs.
    const auto scan = [&](VideoRegionSampler::FrameReading reading, double& wall) {
        QElapsedTimer timer;
        timer.start();
        VideoRegionTrack track = VideoRegionSampler::sample(clip, clipSeconds, engine,
            VideoRegionSampler::defaultFramesPerSecond, VideoRegionSampler::defaultGapWindowSeconds, {}, {}, reading);
        wall = seconds(timer);
        return track;
    };
    for (auto _ : state) {
        double changedWall = 0, wholeWall = 0;
        const VideoRegionTrack changed = scan(VideoRegionSampler::FrameReading::changedParts, changedWall);
        // Without the second scan the track stays empty, and it is not looked at below.
        const VideoRegionTrack whole
            = state.range(0) != 0 ? scan(VideoRegionSampler::FrameReading::wholeFrames, wholeWall) : VideoRegionTrack();
        // Only the scan of changed parts is reported as the time of the run, so the rows for
        // arguments 0 and 1 can be compared. The time of the whole reading appears in the counters
        // alone.
        state.SetIterationTime(changedWall);
        state.counters["samples"] = double(changed.samples().size());
        state.counters["width"] = VideoRegionSampler::detectionWidth(activeProcessorCount());
        // Wall seconds per clip second, the inverse of x_realtime: 0.5 here means twice as fast as
        // real time.
        state.counters["changed_wall_per_clip_s"] = changedWall / clipSeconds;
        state.counters["changed_regions"] = double(regionCount(changed));
        if (state.range(0) != 0) {
            state.counters["whole_wall_per_clip_s"] = wholeWall / clipSeconds;
            state.counters["whole_regions"] = double(regionCount(whole));
            state.counters["speedup"] = wholeWall / changedWall;
            state.counters["whole_boxes_not_covered"] = double(uncoveredBy(changed, whole));
        }
    }
}

// A scanned track: a sample at every kept frame, three boxes on each.
VideoRegionTrack threeBoxTrack(const QString& clip)
{
    // keptTimes() reads through the whole clip, so this track has to be built before a timer
    // starts.
    std::vector<VideoRegionTrack::Sample> samples;
    for (double t : keptTimes(clip)) {
        VideoRegionTrack::Sample s { t, {}, {} };
        // Two boxes lie over the chat and one over the sidebar. They stay in place while the chat
        // scrolls: they stand for the painting work, not for real findings.
        for (const QRectF& r : { QRectF(400, 300, 520, 30), QRectF(400, 540, 640, 30), QRectF(24, 120, 240, 24) })
            s.regions.push_back(DetectedEntity::make(
                EntityType::Kind::name, QString(), 0.9, DetectionSource::vision, Locus::region(r)));
        samples.push_back(std::move(s));
    }
    // The second argument is the length of one frame at the clip's 30 fps.
    return VideoRegionTrack::verified(std::move(samples), 1.0 / 30);
}

// Shared source of the GIF, trim and remux benchmarks. The first of them to run makes it, which
// may include making the clip; later runs find the file. Like the clip, it is not made again when
// the redactor or the boxes change, so it has to be deleted to take up such a change.
QString redactedClip()
{
    const QString out = QDir(benchFolder()).filePath(QStringLiteral("redacted.mov"));
    if (!QFileInfo::exists(out)) {
        const QString clip = screenClip();
        VideoRedactor::redact(clip, out, threeBoxTrack(clip), {}, RedactionStyle::solid);
    }
    return out;
}

void BM_ExportReencodeThreeBoxes(benchmark::State& state)
{
    const QString clip = screenClip();
    // Built outside the loop, so the figure holds the export alone and not the pass over the clip
    // that finds the sample times.
    const VideoRegionTrack track = threeBoxTrack(clip);
    const QString out = QDir(benchFolder()).filePath(QStringLiteral("export.mov"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        VideoRedactor::redact(clip, out, track, {}, RedactionStyle::solid);
        const double wall = seconds(timer);
        state.SetIterationTime(wall);
        state.counters["x_realtime"] = clipSeconds / wall;
        state.counters["MB"] = double(QFileInfo(out).size()) / 1e6;
    }
}

// The three boxes of threeBoxTrack on every frame: the same work as the
// ffmpeg tool's drawbox filter.
VideoRegionTrack threeBoxesEverywhere()
{
    VideoRegionTrack::Sample s { 0, {}, {} };
    for (const QRectF& r : { QRectF(400, 300, 520, 30), QRectF(400, 540, 640, 30), QRectF(24, 120, 240, 24) })
        s.regions.push_back(
            DetectedEntity::make(EntityType::Kind::name, QString(), 0.9, DetectionSource::vision, Locus::region(r)));
    // Holds a single sample at time 0, unlike threeBoxTrack(), which has one for each kept frame.
    return VideoRegionTrack({ std::move(s) });
}

// Processor seconds of this process's threads, or of its finished children.
double processorSeconds(int who)
{
    // User and system time are added over all threads, so the result can exceed the wall time. For
    // RUSAGE_CHILDREN the system counts a child only once it has ended and been waited for. Both
    // figures are running totals, so callers take the difference of two readings.
    rusage usage {};
    getrusage(who, &usage);
    auto of = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return of(usage.ru_utime) + of(usage.ru_stime);
}

// Wall and processor seconds of one run.
struct Cost {
    // Larger than any real run, so the first keepBest() replaces both values.
    double wall = 1e9;
    double processor = 1e9;
    // The two minima are taken separately and may come from different rounds: after runs of (10 s,
    // 30 s) and (12 s, 28 s) this holds (10 s, 28 s).
    void keepBest(const Cost& other)
    {
        wall = std::min(wall, other.wall);
        processor = std::min(processor, other.processor);
    }
};

// The ffmpeg tool's own encode of the same boxes (grown by the redactor's 2 px)
// with the same encoder settings, audio copied, into a QuickTime movie.
Cost ffmpegDrawbox(const QString& clip, const QString& out)
{
    // Taken from the redactor and not written out here, so a change of its preset or quality
    // reaches both sides of the comparison.
    const H264Settings settings = VideoRedactor::encoderSettings();
    QStringList boxes;
    // The boxes of threeBoxesEverywhere() with 2 px added on each side: x = 400 - 2 = 398, width =
    // 520 + 4 = 524. They are written by hand and must follow any change there.
    for (const QRect& r : { QRect(398, 298, 524, 34), QRect(398, 538, 644, 34), QRect(22, 118, 244, 28) })
        boxes << QStringLiteral("drawbox=x=%1:y=%2:w=%3:h=%4:color=black:t=fill")
                     .arg(r.x())
                     .arg(r.y())
                     .arg(r.width())
                     .arg(r.height());
    QElapsedTimer timer;
    timer.start();
    // The total already holds earlier ffmpeg runs, such as previous rounds or the making of the
    // clip, so it is read before the start and subtracted at the end.
    const double children = processorSeconds(RUSAGE_CHILDREN);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), clip,
            QStringLiteral("-vf"), boxes.join(QLatin1Char(',')), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), settings.preset, QStringLiteral("-crf"), QString::number(settings.crf),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("copy"),
            QStringLiteral("-f"), QStringLiteral("mov"), out });
    // Must come before the second reading of the children's processor time, which leaves out a
    // process that is still running.
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0)
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
    return Cost { seconds(timer), processorSeconds(RUSAGE_CHILDREN) - children };
}

// Measured with RUSAGE_SELF because the redactor works inside this process, whereas the ffmpeg
// tool is a child. The reading covers every thread of the process, so nothing else should run
// beside it.
Cost redactionCost(const QString& clip, const QString& out, const VideoRegionTrack& track)
{
    QElapsedTimer timer;
    timer.start();
    const double own = processorSeconds(RUSAGE_SELF);
    VideoRedactor::redact(clip, out, track, {}, RedactionStyle::solid);
    return Cost { seconds(timer), processorSeconds(RUSAGE_SELF) - own };
}

// Every frame painted through a picture (decoded to BGRA, painted by the
// still-image redactor, converted back): the path of the blur, pixelate and
// gradient looks and of annotations, and what every frame cost before solid
// boxes went straight onto the decoded frames.
Cost picturePathCost(const QString& clip, const QString& out, const VideoRegionTrack& track)
{
    const ImageRedactor redactor;
    QElapsedTimer timer;
    timer.start();
    const double own = processorSeconds(RUSAGE_SELF);
    RewriteOptions options;
    // The same encoder settings as in the other two cost functions, so the difference in cost
    // comes from the way the frames are painted.
    options.settings = VideoRedactor::encoderSettings();
    rewriteMovie(
        clip, out,
        [&](const RewriteFrame& f) {
            const std::optional<QImage> painted
                = redactor.flattened(f.image(), track.regions(f.seconds), RedactionStyle::solid);
            // Brings the painted picture into 32-bit ARGB, stored as B, G, R, A on little-endian
            // machines. The conversion is part of the cost being measured.
            return RewriteOutput::of(painted->convertToFormat(QImage::Format_ARGB32_Premultiplied));
        },
        options);
    return Cost { seconds(timer), processorSeconds(RUSAGE_SELF) - own };
}

// The re-encode beside the ffmpeg tool's, in turns, the best of each kept
// (wall and processor seconds): "every_frame" paints every frame as drawbox
// does; "export" is the real export of a scanned clip (boxes on read frames,
// held frames between); "picture_path" as picturePathCost. On a shared machine the processor-time ratio is the
// steadier one.
void BM_ExportReencodeAgainstFfmpeg(benchmark::State& state)
{
    const QString clip = screenClip();
    // Both tracks are made before the rounds, so reading the clip for its sample times adds to
    // none of the costs.
    const VideoRegionTrack scanned = threeBoxTrack(clip);
    const VideoRegionTrack everywhere = threeBoxesEverywhere();
    const QString folder = benchFolder();
    const QString ours = QDir(folder).filePath(QStringLiteral("against-ours.mov"));
    const QString theirs = QDir(folder).filePath(QStringLiteral("against-ffmpeg.mov"));
    const int rounds = int(state.range(0));
    for (auto _ : state) {
        Cost every, tool, exported, picture;
        QElapsedTimer total;
        total.start();
        // The four kinds take turns within each round, so a slow spell of the machine does not
        // fall on one kind alone. Our three exports write to the same file one after another; only
        // their cost is kept.
        for (int round = 0; round < rounds; ++round) {
            every.keepBest(redactionCost(clip, ours, everywhere));
            tool.keepBest(ffmpegDrawbox(clip, theirs));
            exported.keepBest(redactionCost(clip, ours, scanned));
            picture.keepBest(picturePathCost(clip, ours, everywhere));
        }
        // The time of the run covers all rounds of all four kinds and says little by itself; the
        // counters hold the results.
        state.SetIterationTime(seconds(total));
        state.counters["ffmpeg_wall_s"] = tool.wall;
        state.counters["ffmpeg_cpu_s"] = tool.processor;
        state.counters["every_frame_wall_s"] = every.wall;
        state.counters["every_frame_cpu_s"] = every.processor;
        state.counters["export_wall_s"] = exported.wall;
        state.counters["export_cpu_s"] = exported.processor;
        // Below 1 means cheaper than the ffmpeg tool: 12 s against 10 s gives 1.2.
        state.counters["every_frame_wall_ratio"] = every.wall / tool.wall;
        state.counters["every_frame_cpu_ratio"] = every.processor / tool.processor;
        state.counters["export_wall_ratio"] = exported.wall / tool.wall;
        state.counters["export_cpu_ratio"] = exported.processor / tool.processor;
        // The picture path paints the same track as every_frame, so the gap between their ratios
        // is the price of going through a picture.
        state.counters["picture_path_wall_ratio"] = picture.wall / tool.wall;
        state.counters["picture_path_cpu_ratio"] = picture.processor / tool.processor;
    }
}

// The encoder settings the export could use: speed and size of each.
void BM_EncoderSettings(benchmark::State& state)
{
    // The first benchmark argument is an index into this list, so the order must match the Args
    // registered at the end; { 2, 23 } is veryfast at crf 23.
    const char* presets[] = { "ultrafast", "superfast", "veryfast", "faster", "medium" };
    const H264Settings settings { QString::fromLatin1(presets[state.range(0)]), int(state.range(1)) };
    const QString clip = screenClip();
    const QString out = QDir(benchFolder()).filePath(QStringLiteral("settings.mov"));
    state.SetLabel(presets[state.range(0)]);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        RewriteOptions options;
        options.settings = settings;
        // Nothing is painted, but each frame still passes through a picture. The rows are
        // therefore best compared with each other and not with the solid-box export.
        rewriteMovie(
            clip, out, [](const RewriteFrame& f) { return RewriteOutput::of(f.image()); }, options);
        const double wall = seconds(timer);
        state.SetIterationTime(wall);
        state.counters["x_realtime"] = clipSeconds / wall;
        state.counters["MB"] = double(QFileInfo(out).size()) / 1e6;
    }
}

void BM_Gif(benchmark::State& state)
{
    // Fetched before the timer starts, since the first call may have to encode the whole redacted
    // movie.
    const QString source = redactedClip();
    const QString out = QDir(benchFolder()).filePath(QStringLiteral("export.gif"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        GIFEncoder::encode(source, out, 12, 960);
        const double wall = seconds(timer);
        state.SetIterationTime(wall);
        state.counters["x_realtime"] = clipSeconds / wall;
        state.counters["MB"] = double(QFileInfo(out).size()) / 1e6;
    }
}

void BM_Trim(benchmark::State& state)
{
    const QString source = redactedClip();
    const QString out = QDir(benchFolder()).filePath(QStringLiteral("trimmed.mov"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The counter below divides the length of this cut, 50.0 - 10.3 = 39.7 s, by the wall
        // time. Change the two together.
        VideoTrimmer::trim(source, out, 10.3, 50.0);
        state.SetIterationTime(seconds(timer));
        state.counters["x_realtime"] = 39.7 / seconds(timer);
    }
}

void BM_RemuxToMp4(benchmark::State& state)
{
    const QString source = redactedClip();
    const QString out = QDir(benchFolder()).filePath(QStringLiteral("remuxed.mp4"));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The source is the QuickTime movie from redactedClip(), and the output is an MP4 of the
        // same length, so the speed is taken against the full clip.
        VideoRemuxer::remux(source, out, MovieContainer::mpeg4);
        state.SetIterationTime(seconds(timer));
        state.counters["x_realtime"] = clipSeconds / seconds(timer);
    }
}

} // namespace

// One iteration is enough because each one works through a whole clip or a set of full frames;
// left to itself the library would choose the number. UseManualTime makes it report the value
// given to SetIterationTime, without the setup inside the loop.
BENCHMARK(BM_DecodeOnly)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectionPerKeptFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportReencodeThreeBoxes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportReencodeAgainstFfmpeg)->Arg(3)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// Each pair is a preset index and a crf value. The first five rows change only the preset; the
// last repeats veryfast with another crf.
BENCHMARK(BM_EncoderSettings)
    ->Args({ 0, 20 })
    ->Args({ 1, 20 })
    ->Args({ 2, 20 })
    ->Args({ 3, 20 })
    ->Args({ 4, 20 })
    ->Args({ 2, 23 })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gif)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trim)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemuxToMp4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // An explicit choice of platform is respected. The default has to be set before the
    // application object, which loads the platform plugin as it is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Comes before the benchmark library reads the arguments, so Qt takes its own options out of
    // argv first. The object has to live until the benchmarks are done.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
