/*
 * Checks trimming and remuxing on real movie files by probing what comes out: durations, frame
 * times, stream codecs and hashes of frames or packets. One source clip is generated for the whole
 * suite and read by every test, so no test may alter it. The tests write under differing names
 * into one shared folder, except the sweep test, which needs a folder whose full contents it
 * controls.
 */
#include "VeilbrookAppKit/VideoRemuxer.h"

#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Reads the container's own duration in seconds. The output options strip section wrappers and
// keys, leaving a bare number; text that is not a number comes back as 0.
double formatDuration(const QString& path)
{
    const ToolRun run = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", path });
    return run.out.trimmed().toDouble();
}

// 10 s at 30 fps, a key frame every 2 s, B-frames, AAC audio.
class MovieCopies : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        source = dir->filePath(QStringLiteral("source.mov"));
        // A fixed interval of 60 frames with scene-cut detection off puts key frames at 0, 60, 120
        // and so on. The mid-clip trim test relies on frame 99 lying between two of them.
        ASSERT_TRUE(makeClip(source,
            { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "10",
                "-c:v", "libx264", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-c:a", "aac" }));
    }
    static void TearDownTestSuite() { delete dir; }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString source;
};

// An exception of another type is not caught here and fails the test through the framework.
void expectTrimError(const std::function<void()>& f, VideoTrimmerError::Code code)
{
    try {
        f();
        ADD_FAILURE() << "the trim succeeded";
    } catch (const VideoTrimmerError& e) {
        EXPECT_EQ(e.code(), code);
    }
}

} // namespace

TEST_F(MovieCopies, TrimRefusesRangesOfAHundredthOfASecondOrLess)
{
    const QString out = dir->filePath(QStringLiteral("short.mov"));
    expectTrimError([&] { VideoTrimmer::trim(source, out, 3.0, 3.01); }, VideoTrimmerError::Code::emptyRange);
    expectTrimError([&] { VideoTrimmer::trim(source, out, 4.0, 4.0); }, VideoTrimmerError::Code::emptyRange);
    // Eight seconds are asked for, but all of them lie past the clip's 10 s end.
    expectTrimError([&] { VideoTrimmer::trim(source, out, 12.0, 20.0); }, VideoTrimmerError::Code::emptyRange);
    expectTrimError([&] { VideoTrimmer::trim(source, out, 1.0, std::nan("")); }, VideoTrimmerError::Code::emptyRange);
    // Must come before the accepted trim below, which writes to this same path.
    EXPECT_FALSE(QFile::exists(out));
    VideoTrimmer::trim(source, out, 3.0, 3.02);
    // 0.02 s is shorter than one frame at 30 fps (about 0.033 s), yet the result must still hold a
    // frame.
    EXPECT_GE(probeFrameTimes(out).size(), 1u);
}

TEST_F(MovieCopies, TrimBeyondBothEndsCopiesTheWholeClip)
{
    const QString out = dir->filePath(QStringLiteral("whole.mp4")); // a QuickTime movie whatever the name
    VideoTrimmer::trim(source, out, -2.0, 99.0);
    // The tolerance is a twentieth of a frame, so losing even one frame at either end would show.
    EXPECT_NEAR(formatDuration(out), formatDuration(source), 1.0 / 600);
    // With stream copy the hashes cover the stored packets, not decoded pictures, so re-encoded
    // video would not match.
    EXPECT_EQ(
        frameHashes(out, { "-map", "0:v:0", "-c", "copy" }), frameHashes(source, { "-map", "0:v:0", "-c", "copy" }));
    const ToolRun format = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", out });
    EXPECT_TRUE(format.out.startsWith("mov,mp4"));
}

TEST_F(MovieCopies, TrimFromAFrameBetweenKeyFramesShowsThatFrameFirst)
{
    const QString out = dir->filePath(QStringLiteral("mid.mov"));
    // 3.3 s is frame 99; the key frames are at 2 s and 4 s.
    VideoTrimmer::trim(source, out, 3.3, 5.0);
    // Frame 99 can be decoded only by starting from the key frame at 60, yet those 39 earlier
    // frames must not be shown.
    EXPECT_EQ(frameMd5(out, 0), frameMd5(source, 99));
    EXPECT_NEAR(probeFrameTimes(out).front(), 0.0, 1e-6);
    EXPECT_NEAR(formatDuration(out), 1.7, 0.1);
}

TEST_F(MovieCopies, RemuxToMp4KeepsThePackets)
{
    const QString out = dir->filePath(QStringLiteral("copy.mp4"));
    VideoRemuxer::remux(source, out, MovieContainer::mpeg4);
    const ToolRun format = runTool(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=format_name", "-of", "default=nw=1:nk=1", out });
    EXPECT_TRUE(format.out.startsWith("mov,mp4"));
    for (const char* stream : { "0:v:0", "0:a:0" })
        EXPECT_EQ(
            frameHashes(out, { "-map", stream, "-c", "copy" }), frameHashes(source, { "-map", stream, "-c", "copy" }))
            << stream;
}

TEST_F(MovieCopies, RemuxOfAudioTheContainerCannotHoldKeepsTheAudioAsAac)
{
    const QString pcm = dir->filePath(QStringLiteral("pcm.mov"));
    ASSERT_TRUE(makeClip(pcm,
        { "-f", "lavfi", "-i", "testsrc2=s=160x120:r=30", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "2",
            "-c:v", "libx264", "-c:a", "pcm_s16le" }));
    const QString out = dir->filePath(QStringLiteral("pcm.mp4"));
    VideoRemuxer::remux(pcm, out, MovieContainer::mpeg4);
    EXPECT_EQ(probeStream(out, QStringLiteral("a:0"), QStringLiteral("codec_name")), QStringLiteral("aac"));
    // AAC codes blocks of 1024 samples, about 21 ms at 48 kHz, so the new length need not be
    // exactly 2 s.
    EXPECT_NEAR(probeStream(out, QStringLiteral("a:0"), QStringLiteral("duration")).toDouble(), 2.0, 0.1);
}

TEST_F(MovieCopies, AFailedRemuxOrTrimLeavesTheDestinationByteIdentical)
{
    const QString out = dir->filePath(QStringLiteral("kept.mp4"));
    const QByteArray earlier = fileBytes(source);
    QFile previous(out);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write(earlier);
    previous.close();
    // Listed once the destination exists but before notes.mov is written, which is why that name
    // is removed from the later listing. Any other difference is a leftover working file.
    const QStringList before = folderEntries(dir->path());

    const QString notAMovie = dir->filePath(QStringLiteral("notes.mov"));
    QFile notes(notAMovie);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("Seen 12/03 by Dr Halvorsen, callback 555-0142\n");
    notes.close();
    EXPECT_THROW(VideoRemuxer::remux(notAMovie, out, MovieContainer::mpeg4), MediaError);
    EXPECT_THROW(VideoTrimmer::trim(notAMovie, out, 0, 1), MediaError);
    std::stop_source stop;
    // Requested before either call, so the outcome does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(VideoRemuxer::remux(source, out, MovieContainer::mpeg4, stop.get_token()), Cancelled);
    EXPECT_THROW(VideoTrimmer::trim(source, out, 1, 2, stop.get_token()), Cancelled);

    EXPECT_EQ(fileBytes(out), earlier);
    QStringList after = folderEntries(dir->path());
    after.removeAll(QStringLiteral("notes.mov"));
    EXPECT_EQ(after, before);
}

TEST_F(MovieCopies, AnExportSweepsTheLeftoversOfKilledExportsOnly)
{
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("clip.mp4"));
    // A killed export's file, one of an export still running (it holds its
    // lock), and files of the same look that no export made.
    const QString killed = folder.filePath(QStringLiteral(".clip.mp4.0123456789abcdef.part"));
    // Named after a different destination: the sweep goes by the name's pattern, not by the file
    // being exported.
    const QString killedElsewhere = folder.filePath(QStringLiteral(".other.gif.fedcba9876543210.part"));
    const QString running = folder.filePath(QStringLiteral(".clip.mp4.00000000000000aa.part"));
    // Each name misses the pattern in one way: no hex part, a "g" among the digits, no leading
    // dot, capital hex digits.
    const QStringList foreign { QStringLiteral(".notes.part"), QStringLiteral(".clip.mp4.0123456789abcdeg.part"),
        QStringLiteral("clip.mp4.part"), QStringLiteral(".clip.mp4.0123456789ABCDEF.part") };
    for (const QString& path : { killed, killedElsewhere, running })
        writeFileBytes(path, "half a movie");
    for (const QString& name : foreign)
        writeFileBytes(folder.filePath(name), "someone else's");
    const int held = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // A flock lock belongs to the open file description, so this one conflicts with a separate
    // open even within the same process. It has to be held until the remux returns.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    VideoRemuxer::remux(source, out, MovieContainer::mpeg4);
    ::close(held);

    QStringList expected = foreign;
    expected << QStringLiteral("clip.mp4") << QStringLiteral(".clip.mp4.00000000000000aa.part");
    expected.sort();
    QStringList entries = folderEntries(folder.path());
    entries.sort();
    EXPECT_EQ(entries, expected);
}
