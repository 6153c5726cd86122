/*
 * Runs whole exports through VideoExportJob::run and judges them by the files they leave:
 * container, codec, size, frame times, brightness inside the covered box, and what remains in the
 * recording folder. The fixture makes one short clip for the suite, while each test writes into a
 * temporary folder of its own and points the cache there before a job runs. Tests take a plan from
 * plan(), change the fields they are about, run it, then probe or decode the result. Failures are
 * judged by the exception thrown and by files that must stay unchanged or absent.
 */
#include "VeilbrookAppKit/VideoExportJob.h"

#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"
#include "VeilbrookTestSupport/VideoClipSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

DetectedEntity boxFinding(QRect rect, bool enabled = true)
{
    DetectedEntity finding = DetectedEntity::make(
        EntityType::Kind::email, QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(QRectF(rect)));
    finding.isEnabled = enabled;
    return finding;
}

// A file that cannot be opened reads as empty, so a destination that has gone missing differs from
// the non-empty text a test expects there.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class VideoExportJobTest : public ::testing::Test {
protected:
    // The clip is made once and read by every test, so a test that needs to change it must work on
    // a copy. Its two seconds matter: the trims to 0.5–1.5 s and the count of 60 frames are built
    // on them.
    static void SetUpTestSuite()
    {
        clips = new QTemporaryDir;
        source = makeBoxClip(clips->filePath(QStringLiteral("source.mov")), 2.0);
    }
    // QTemporaryDir removes its folder when it is destroyed, and the clip goes with it.
    static void TearDownTestSuite() { delete clips; }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps googletest from running the test body, so no test starts
        // without a clip.
        ASSERT_FALSE(source.isEmpty());
        m_oldCache = qgetenv("XDG_CACHE_HOME");
        // Must come before the first use of the recording folder in a test: the checks on that
        // folder compare its whole contents, so files from other runs must not be in it.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("cache"))));
    }
    // A variable that was unset comes back as an empty one, which the XDG rules treat alike.
    void TearDown() override { qputenv("XDG_CACHE_HOME", m_oldCache); }

    // The track has a single sample at time 0, whose box therefore holds for the whole clip. Range
    // and kept clip are left unset, so the plan as returned exports everything and keeps no extra
    // file. The name may contain a subfolder, which the caller has to create first.
    VideoExportPlan plan(VideoExportFormat format, const QString& name) const
    {
        VideoExportPlan p;
        p.source = source;
        p.destination = m_dir.filePath(name);
        p.format = format;
        p.track = VideoRegionTrack({ VideoRegionTrack::Sample { 0, { boxFinding(clipBox) }, {} } });
        return p;
    }
    static QStringList scratchEntries() { return folderEntries(RecordingScratchFolder::directory()); }

    static inline QTemporaryDir* clips = nullptr;
    static inline QString source;
    QTemporaryDir m_dir;
    QByteArray m_oldCache;
};

TEST_F(VideoExportJobTest, EveryFormatWritesItsContainerWithTheBoxCoveredInEveryFrame)
{
    // The box has to be bright in the source, or the darkness measured after the export would
    // prove nothing.
    ASSERT_GT(brightestInsideAnyFrame(source, clipBox), 200);
    struct Case {
        VideoExportFormat format;
        const char* name;
        // What ffprobe calls the format. It gives MP4 and QuickTime files one joined name that
        // lists both, hence the search for a part of it instead of an exact match.
        const char* container;
        const char* codec;
    };
    for (const Case& c : { Case { VideoExportFormat::mp4, "out.mp4", "mp4", "h264" },
             Case { VideoExportFormat::movie, "out.mov", "mov", "h264" },
             Case { VideoExportFormat::gif, "out.gif", "gif", "gif" } }) {
        SCOPED_TRACE(c.name);
        const VideoExportPlan p = plan(c.format, QString::fromUtf8(c.name));
        VideoExportJob::run(p, {}, {});
        EXPECT_TRUE(probeFormatName(p.destination).contains(QString::fromUtf8(c.container)));
        EXPECT_EQ(probeStream(p.destination, QStringLiteral("v:0"), QStringLiteral("codec_name")),
            QString::fromUtf8(c.codec));
        // The value is the maximum over all frames, so one uncovered frame is enough to fail. The
        // limit is 60 and not 0 because lossy encoding does not return exact black.
        EXPECT_LT(brightestInsideAnyFrame(p.destination, clipBox), 60);
        EXPECT_TRUE(scratchEntries().isEmpty()) << scratchEntries().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(VideoExportJobTest, AFailedOrStoppedExportLeavesTheOldFileAsItWasAndNothingBehind)
{
    for (const VideoExportFormat format :
        { VideoExportFormat::mp4, VideoExportFormat::movie, VideoExportFormat::gif }) {
        SCOPED_TRACE(static_cast<int>(format));
        // Each format works in a folder of its own, so the listing further down sees only the
        // files of the current round.
        const QString folder = VideoExportFormats::extension(format);
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(folder));
        const QString name = folder + QStringLiteral("/old.") + VideoExportFormats::extension(format);
        VideoExportPlan p = plan(format, name);
        {
            // The inner scope closes the file, which puts its text on disk before the export meets
            // it.
            QFile old(p.destination);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("the file the user had");
        }
        // The job has to remove this file itself when it fails: the check at the end of the loop
        // expects an empty recording folder.
        p.keptClip = RecordingScratchFolder::createFile();
        p.keptRange = std::make_pair(0.5, 1.5);

        // Stopped half-way through the re-encode.
        std::stop_source stop;
        EXPECT_THROW(VideoExportJob::run(
                         p,
                         [&](double fraction) {
                             // The stop is asked for from inside the progress callback, so it
                             // arrives while the job is running. For a GIF the re-encode fills the
                             // reports up to 0.6, so 0.2 lies a third of the way into it.
                             if (fraction > 0.2)
                                 stop.request_stop();
                         },
                         stop.get_token()),
            Cancelled);
        EXPECT_EQ(bytesOf(p.destination), QByteArray("the file the user had"));

        // A source that is no movie.
        p.source = m_dir.filePath(folder + QStringLiteral("/not-a-movie.mov"));
        QFile bogus(p.source);
        ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
        bogus.write("plain text");
        // The object stays in scope during the export, so without this call the text could still
        // sit in its buffer.
        bogus.close();
        // A new scratch file is needed, since the stopped run above is expected to have removed
        // the first one.
        p.keptClip = RecordingScratchFolder::createFile();
        EXPECT_THROW(VideoExportJob::run(p, {}, {}), Error);
        EXPECT_EQ(bytesOf(p.destination), QByteArray("the file the user had"));

        // Nothing beside the destination, nothing in the recording folder
        // (the kept clips included).
        QStringList beside = QDir(m_dir.filePath(folder)).entryList(QDir::Files | QDir::Hidden);
        beside.removeAll(QFileInfo(name).fileName());
        beside.removeAll(QStringLiteral("not-a-movie.mov"));
        EXPECT_TRUE(beside.isEmpty()) << beside.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(scratchEntries().isEmpty()) << scratchEntries().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(VideoExportJobTest, ATrimmedExportHoldsTheKeptRangeAndTheKeptClipIsAlwaysAQuickTimeMovie)
{
    // A GIF destination shows that the kept clip's container does not follow the chosen format.
    VideoExportPlan p = plan(VideoExportFormat::gif, QStringLiteral("cut.gif"));
    p.keptRange = std::make_pair(0.5, 1.5);
    p.keptClip = RecordingScratchFolder::createFile();
    const QString result = VideoExportJob::run(p, {}, {});

    // With a kept clip in the plan, the returned path is that clip and not the destination.
    EXPECT_EQ(result, *p.keptClip);
    EXPECT_TRUE(probeFormatName(*p.keptClip).startsWith(QStringLiteral("mov")));
    // From 0.5 to 1.5 s is one second; the tolerance of 0.05 s is one and a half frames at 30
    // frames a second.
    EXPECT_NEAR(probeDuration(*p.keptClip), 1.0, 0.05);
    // The clip that stays behind is the covered one, so the box must be dark in it as well.
    EXPECT_LT(brightestInsideAnyFrame(*p.keptClip, clipBox), 60);
    EXPECT_EQ(probeFormatName(p.destination), QStringLiteral("gif"));
    // Only the kept clip is left in the recording folder.
    EXPECT_EQ(scratchEntries(), QStringList { QFileInfo(*p.keptClip).fileName() });
}

TEST_F(VideoExportJobTest, AnAlreadyRedactedClipIsPassedOnAsItIsCutToItsRange)
{
    // Untrimmed, as a QuickTime movie: the same bytes.
    VideoExportPlan copy = plan(VideoExportFormat::movie, QStringLiteral("copy.mov"));
    // The plan still carries a track with a box. Without a re-encode that track has no effect,
    // which the equal bytes here and the bright box in the trimmed case both show.
    copy.reencode = false;
    VideoExportJob::run(copy, {}, {});
    EXPECT_EQ(bytesOf(copy.destination), bytesOf(source));

    // Onto its own file: left as it is.
    const QString own = m_dir.filePath(QStringLiteral("own.mov"));
    ASSERT_TRUE(QFile::copy(source, own));
    // Equal bytes alone could also come from writing the file again, so the modification time is
    // compared as well.
    const QDateTime modified = QFileInfo(own).lastModified();
    VideoExportPlan same = plan(VideoExportFormat::movie, QStringLiteral("own.mov"));
    same.source = own;
    same.reencode = false;
    VideoExportJob::run(same, {}, {});
    EXPECT_EQ(bytesOf(own), bytesOf(source));
    EXPECT_EQ(QFileInfo(own).lastModified(), modified);

    // Trimmed: only the range, and nothing painted over it.
    VideoExportPlan cut = plan(VideoExportFormat::movie, QStringLiteral("cut.mov"));
    cut.reencode = false;
    cut.keptRange = std::make_pair(0.5, 1.5);
    VideoExportJob::run(cut, {}, {});
    EXPECT_NEAR(probeDuration(cut.destination), 1.0, 0.05);
    EXPECT_GT(brightestInsideAnyFrame(cut.destination, clipBox), 200);
    EXPECT_TRUE(scratchEntries().isEmpty());
}

TEST_F(VideoExportJobTest, AGifExportReportsTheReEncodeUpToSixTenthsThenTheEncodingToTheEnd)
{
    std::vector<double> reports;
    VideoExportJob::run(plan(VideoExportFormat::gif, QStringLiteral("progress.gif")),
        [&](double fraction) { reports.push_back(fraction); }, {});
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_DOUBLE_EQ(reports.back(), 1.0);
    // The small margin lets a report of 0.6 that is slightly off through rounding still count as
    // the end of the re-encode.
    const auto firstPast = std::find_if(reports.begin(), reports.end(), [](double p) { return p > 0.6 + 1e-9; });
    ASSERT_NE(firstPast, reports.end());
    // The re-encode reached its end (0.6) before the encoding began.
    EXPECT_NEAR(*std::prev(firstPast), 0.6, 0.05);

    // A movie is checked only for reports between 0 and 1 that finish at exactly 1; the split at
    // 0.6 belongs to the GIF.
    std::vector<double> movie;
    VideoExportJob::run(plan(VideoExportFormat::movie, QStringLiteral("progress.mov")),
        [&](double fraction) { movie.push_back(fraction); }, {});
    ASSERT_FALSE(movie.empty());
    EXPECT_DOUBLE_EQ(movie.back(), 1.0);
    EXPECT_TRUE(std::all_of(movie.begin(), movie.end(), [](double p) { return p >= 0 && p <= 1; }));
}

} // namespace

// The scan read the box on the first samples and lost it on the next ones
// while the picture under it stayed the same: the identifier still shows
// without a box, and the export does not go ahead.
TEST_F(VideoExportJobTest, AnIdentifierStillShownWithoutABoxStopsTheExportBeforeAnythingIsWritten)
{
    // Samples on frames of the clip (30 a second), 8 frames apart.
    std::vector<VideoRegionTrack::Sample> lost;
    // The reads fall at 0, 0.27, 0.53, 0.80, 1.07, 1.33 and 1.60 s. The first three have the box,
    // so the loss begins with the read at i = 3, at 24/30 = 0.80 s, the time the error message
    // must name.
    for (int i = 0; i < 7; ++i)
        lost.push_back(
            { 8.0 * i / 30, i < 3 ? std::vector { boxFinding(clipBox) } : std::vector<DetectedEntity> {}, {} });
    for (const VideoExportFormat format :
        { VideoExportFormat::mp4, VideoExportFormat::movie, VideoExportFormat::gif }) {
        SCOPED_TRACE(static_cast<int>(format));
        VideoExportPlan p = plan(format, QStringLiteral("gap.") + VideoExportFormats::extension(format));
        // The second argument is the length of one frame of the clip in seconds.
        p.track = VideoRegionTrack::verified(lost, 1.0 / 30);
        int reports = 0;
        // Caught by hand instead of with EXPECT_THROW, because the wording of the message is
        // checked too.
        try {
            VideoExportJob::run(p, [&](double) { ++reports; }, {});
            ADD_FAILURE() << "the export went ahead";
        } catch (const Error& e) {
            const QString sentence = QString::fromUtf8(e.what());
            EXPECT_TRUE(sentence.contains(QStringLiteral("still shows without a box from 0.80 s")))
                << sentence.toStdString();
            // The message must be one sentence. The point in "0.80" passes, as no space follows
            // it.
            EXPECT_TRUE(sentence.endsWith(QLatin1Char('.')) && !sentence.contains(QStringLiteral(". ")))
                << sentence.toStdString();
        }
        EXPECT_EQ(reports, 0) << "refused before the re-encode";
        EXPECT_FALSE(QFileInfo::exists(p.destination));
        EXPECT_TRUE(scratchEntries().isEmpty());

        // Kept to the range before the loss, the clip exports.
        p.keptRange = std::make_pair(0.0, 0.6);
        EXPECT_NO_THROW(VideoExportJob::run(p, {}, {}));
        EXPECT_TRUE(QFileInfo::exists(p.destination));
    }
}

// A folder that takes no new file fails at once, before any re-encoding;
// replacing a file keeps the mode it had.
TEST_F(VideoExportJobTest, ABadFolderFailsFirstAndAReplacedFileKeepsItsMode)
{
    // A "folder" that is a file, and one that is not there.
    {
        QFile notAFolder(m_dir.filePath(QStringLiteral("notes")));
        ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    }
    for (const char* name : { "notes/out.mp4", "missing/out.mp4" }) {
        SCOPED_TRACE(name);
        const VideoExportPlan p = plan(VideoExportFormat::mp4, QString::fromUtf8(name));
        // Counts progress calls: a job that checks the folder only after re-encoding would have
        // reported some by then.
        int reports = 0;
        EXPECT_THROW(VideoExportJob::run(p, [&](double) { ++reports; }, {}), FileError);
        EXPECT_EQ(reports, 0) << "nothing was re-encoded";
        EXPECT_TRUE(scratchEntries().isEmpty());
    }

    for (const VideoExportFormat format :
        { VideoExportFormat::mp4, VideoExportFormat::movie, VideoExportFormat::gif }) {
        SCOPED_TRACE(static_cast<int>(format));
        VideoExportPlan replace = plan(format, QStringLiteral("shared.") + VideoExportFormats::extension(format));
        {
            QFile old(replace.destination);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("an earlier export");
        }
        // Mode 0644. Qt also reports the rights of the current user, who owns the file, so the
        // User flags must be included for the comparison below to match.
        const auto shared = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
            | QFileDevice::ReadOther | QFileDevice::ReadUser | QFileDevice::WriteUser;
        ASSERT_TRUE(QFile::setPermissions(replace.destination, shared));
        VideoExportJob::run(replace, {}, {});
        // Shows that the file really was replaced; an untouched file would keep its mode as well.
        EXPECT_NE(bytesOf(replace.destination), QByteArray("an earlier export"));
        EXPECT_EQ(QFile::permissions(replace.destination), shared);
    }
}

// An odd-sized clip keeps its size in every format: the movies hold it in
// full chroma, the GIF has no padding pixel. The GIF's delays alternate so
// that it lasts as long as the clip.
TEST_F(VideoExportJobTest, AnOddSizedClipKeepsItsSizeInEveryFormat)
{
    const QString odd = m_dir.filePath(QStringLiteral("odd.mov"));
    // The conversion to yuv444p comes before the crop because ffmpeg rounds a crop of subsampled
    // video to even sizes, and 319 × 239 would be lost.
    ASSERT_TRUE(makeClip(odd,
        { "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-vf", "format=yuv444p,crop=319:239:0:0", "-t", "2", "-c:v",
            "libx264", "-pix_fmt", "yuv444p" }));
    ASSERT_EQ(probeStream(odd, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("319"));
    for (const auto& [format, name] : { std::pair { VideoExportFormat::mp4, "odd-out.mp4" },
             std::pair { VideoExportFormat::movie, "odd-out.mov" }, std::pair { VideoExportFormat::gif, "odd.gif" } }) {
        SCOPED_TRACE(name);
        VideoExportPlan p = plan(format, QString::fromLatin1(name));
        p.source = odd;
        VideoExportJob::run(p, {}, {});
        EXPECT_EQ(probeStream(p.destination, QStringLiteral("v:0"), QStringLiteral("width")), QStringLiteral("319"));
        EXPECT_EQ(probeStream(p.destination, QStringLiteral("v:0"), QStringLiteral("height")), QStringLiteral("239"));
        // GIF delays are whole hundredths of a second, and a frame lasts 3.33 of them. With 3 for
        // all 60 frames the file would last 1.8 s and fail; mixing 3 and 4 keeps it within about
        // two hundredths of 2 s.
        EXPECT_NEAR(probeDuration(p.destination), 2.0, 0.021);
    }
}

// The MP4 holds every frame the QuickTime movie holds, its last one shown for
// a whole frame as well: for a plain track, and for a scan's track of a 10
// frames-a-second clip read at four samples a second.
TEST_F(VideoExportJobTest, TheMp4KeepsItsLastFrameAsTheMovieDoes)
{
    const QString slow = m_dir.filePath(QStringLiteral("slow.mov"));
    ASSERT_TRUE(makeClip(slow,
        { "-f", "lavfi", "-i", "color=c=0x202020:s=320x240:r=10", "-vf",
            "drawbox=x=40:y=40:w=80:h=60:color=white:t=fill", "-t", "3", "-c:v", "libx264", "-pix_fmt", "yuv420p" }));
    std::vector<VideoRegionTrack::Sample> read;
    // Moves each read time up to the next frame of the clip: 0.25 s becomes frame 3 at 0.3 s.
    // Subtracting 1e-9 keeps exact hits in place, so 0.5 s stays frame 5. The last read, at 2.75
    // s, lands on 2.8 s, which leaves the frame at 2.9 s to be held from it.
    for (double t = 0; t < 2.95; t += 0.25)
        read.push_back({ std::ceil(t * 10 - 1e-9) / 10, { boxFinding(clipBox) }, {} });
    struct Case {
        QString source;
        VideoRegionTrack track;
        double seconds;
        const char* frames;
    };
    // Expected frames are length times rate: 2 s at 30 gives 60, and 3 s at 10 gives 30. The plan
    // with an empty name serves only to supply its track.
    for (const Case& c : { Case { source, plan(VideoExportFormat::mp4, {}).track, 2.0, "60" },
             Case { slow, VideoRegionTrack::verified(read, 0.1), 3.0, "30" } }) {
        SCOPED_TRACE(c.frames);
        VideoExportPlan movie = plan(VideoExportFormat::movie, QStringLiteral("last.mov"));
        VideoExportPlan mp4 = plan(VideoExportFormat::mp4, QStringLiteral("last.mp4"));
        movie.source = mp4.source = c.source;
        // Both plans share source and track, so a difference between the results can come only
        // from the format.
        movie.track = mp4.track = c.track;
        VideoExportJob::run(movie, {}, {});
        VideoExportJob::run(mp4, {}, {});
        EXPECT_EQ(probeFrameTimes(mp4.destination), probeFrameTimes(movie.destination));
        EXPECT_NEAR(probeDuration(mp4.destination), c.seconds, 0.1);
        EXPECT_NEAR(probeDuration(movie.destination), c.seconds, 0.1);
        // This count is the one the file states about itself; the hashes below come from reading
        // the frames back.
        EXPECT_EQ(probeStream(mp4.destination, QStringLiteral("v:0"), QStringLiteral("nb_frames")),
            QString::fromUtf8(c.frames));
        EXPECT_EQ(frameHashes(mp4.destination, {}).size(), frameHashes(movie.destination, {}).size());
    }
}
