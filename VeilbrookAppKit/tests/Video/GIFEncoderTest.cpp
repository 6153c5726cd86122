/*
 * Tests GIF export from the pure arithmetic (frame delay, output size) up to whole encodes of a
 * one-second test clip. The clips are generated once for the suite in a temporary folder, and
 * finished GIFs are read back with gifsicle, or with the video reader where the picture itself
 * matters. Since the encoding tests write into that one folder, each uses its own file names. The
 * last test checks that a failed or cancelled encode neither changes the destination nor leaves
 * extra entries beside it.
 */
#include "VeilbrookAppKit/GIFEncoder.h"

#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

struct GifFacts {
    QString info;
    int images = 0;
    QSize screen;
    QStringList delays;
    bool loopsForever = false;
};

GifFacts describeGif(const QString& path)
{
    GifFacts facts;
    facts.info = QString::fromUtf8(runTool(QStringLiteral("gifsicle"), { QStringLiteral("--info"), path }).out);
    // The plural form is tried first because "11 images" also contains "1 image"; the plain search
    // is only for a GIF with a single picture. Output with neither phrase counts as 0 images.
    const auto images = QRegularExpression(QStringLiteral("(\\d+) images")).match(facts.info);
    facts.images
        = images.hasMatch() ? images.captured(1).toInt() : (facts.info.contains(QStringLiteral("1 image")) ? 1 : 0);
    const auto screen = QRegularExpression(QStringLiteral("logical screen (\\d+)x(\\d+)")).match(facts.info);
    if (screen.hasMatch())
        facts.screen = QSize(screen.captured(1).toInt(), screen.captured(2).toInt());
    // The captured text keeps its unit, such as "0.08s", so whoever needs the number must cut off
    // the last character.
    auto delays = QRegularExpression(QStringLiteral("delay ([0-9.]+s)")).globalMatch(facts.info);
    while (delays.hasNext())
        facts.delays << delays.next().captured(1);
    facts.loopsForever = facts.info.contains(QStringLiteral("loop forever"));
    return facts;
}

class GifClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        landscape = dir->filePath(QStringLiteral("landscape.mp4"));
        portrait = dir->filePath(QStringLiteral("portrait.mov"));
        ASSERT_TRUE(makeClip(landscape,
            { "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30", "-t", "1", "-c:v", "libx264", "-preset",
                "ultrafast" }));
        // The video stream is copied, not encoded again, so the landscape clip has to exist first.
        // The stored pictures stay 1920×1080 and only the rotation entry makes the clip portrait.
        ASSERT_TRUE(makeClip(portrait, { "-i", landscape, "-c", "copy", "-metadata:s:v:0", "rotate=90" }));
    }
    static void TearDownTestSuite() { delete dir; }
    static inline QTemporaryDir* dir = nullptr;
    static inline QString landscape;
    static inline QString portrait;
};

} // namespace

TEST(GIFEncoder, DelayInWholeCentiseconds)
{
    // The delay is 100 / fps rounded to whole centiseconds, halves upwards: 8 fps gives 12.5 and
    // so 13. It does not go below 2, as 100 fps shows, and a rate of zero or less counts as one
    // frame a second.
    const std::vector<std::pair<int, int>> table { { 12, 8 }, { 24, 4 }, { 15, 7 }, { 8, 13 }, { 0, 100 }, { -3, 100 },
        { 1, 100 }, { 60, 2 }, { 100, 2 } };
    for (auto [fps, cs] : table)
        EXPECT_EQ(GIFEncoder::delayCentiseconds(fps), cs) << fps;
}

TEST(GIFEncoder, OutputSizeLimitsTheLongerSideAndNeverEnlarges)
{
    // This matrix swaps width and height, so the limit of 960 applies to what becomes the height:
    // 1920×1080 is shown as 1080×1920 and halved to 540×960.
    const QTransform quarterTurn(0, -1, 1, 0, 0, 0);
    EXPECT_EQ(GIFEncoder::outputSize(QSize(1920, 1080), {}, 960), QSize(960, 540));
    EXPECT_EQ(GIFEncoder::outputSize(QSize(1920, 1080), quarterTurn, 960), QSize(540, 960));
    EXPECT_EQ(GIFEncoder::outputSize(QSize(640, 360), {}, 960), QSize(640, 360));
    EXPECT_EQ(GIFEncoder::outputSize(QSize(1920, 1080), {}, 0), QSize(1, 1));
    EXPECT_EQ(GIFEncoder::outputSize(QSize(1000, 333), {}, 500), QSize(500, 167)); // 166.5 rounds up
}

TEST_F(GifClips, LoopsForeverAtTheChosenRateAndSize)
{
    const QString out = dir->filePath(QStringLiteral("clip.gif"));
    std::vector<double> progress;
    GIFEncoder::encode(landscape, out, 12, 960, [&](double f) { progress.push_back(f); });
    const GifFacts gif = describeGif(out);
    EXPECT_TRUE(gif.loopsForever) << gif.info.toStdString();
    EXPECT_EQ(gif.screen, QSize(960, 540));
    EXPECT_EQ(gif.images, 12); // one second of 30 fps kept at 12
    // 100 cs do not split into 12 whole ones: 8 and 9 alternate, and the
    // animation lasts the clip's second.
    ASSERT_EQ(gif.delays.size(), 12);
    // Twelve delays of 8 would last only 0.96 s; eight of 8 and four of 9 make 64 + 36 = 100
    // centiseconds.
    double total = 0;
    for (const QString& delay : gif.delays) {
        EXPECT_TRUE(delay == QStringLiteral("0.08s") || delay == QStringLiteral("0.09s")) << delay.toStdString();
        total += QStringView(delay).chopped(1).toDouble();
    }
    EXPECT_NEAR(total, 1.0, 0.001);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(GifClips, TurnedClipAndTheLimits)
{
    const QString turned = dir->filePath(QStringLiteral("turned.gif"));
    GIFEncoder::encode(portrait, turned, 12, 960);
    EXPECT_EQ(describeGif(turned).screen, QSize(540, 960));
    // Turned once, the way the clip is shown: the first picture is the upright
    // frame, not one turned again or stretched.
    VideoFrameReader shown(portrait);
    VideoFrameReader animation(turned);
    ASSERT_TRUE(shown.readNext());
    ASSERT_TRUE(animation.readNext());
    // Brought to exactly the GIF's size so that the two pictures can be compared pixel by pixel.
    const QImage upright = shown.frameImage().scaled(540, 960, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage first = animation.frameImage();
    ASSERT_EQ(first.size(), upright.size());
    // Mean difference per colour channel on a scale of 0 to 255, sampled at every second pixel in
    // both directions. The divisor matches the number of samples because both sides are even: 270
    // × 480 pixels with 3 channels each.
    auto difference = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); y += 2)
            for (int x = 0; x < a.width(); x += 2) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            }
        return sum / (3.0 * (a.width() / 2) * (a.height() / 2));
    };
    EXPECT_LT(difference(first, upright), 12.0);
    // A half turn keeps the size at 540×960, so the size check cannot notice it. The limit of 12
    // leaves room for scaling and the GIF palette; this ratio shows that the picture really tells
    // the two directions apart.
    EXPECT_GT(difference(first, upright.mirrored(true, true)), 2 * difference(first, upright));

    const QString slow = dir->filePath(QStringLiteral("slow.gif"));
    // Zero for both the rate and the side is accepted: the size becomes 1×1 and the delay 100
    // centiseconds, so the one-second clip yields a single picture.
    GIFEncoder::encode(landscape, slow, 0, 0);
    const GifFacts tiny = describeGif(slow);
    EXPECT_EQ(tiny.screen, QSize(1, 1));
    EXPECT_EQ(tiny.images, 1);
    EXPECT_EQ(tiny.delays.value(0), QStringLiteral("1.00s"));
}

TEST_F(GifClips, AFailedEncodeLeavesTheDestinationAsItWas)
{
    const QString out = dir->filePath(QStringLiteral("kept.gif"));
    QFile previous(out);
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("GIF89a an earlier export");
    previous.close();
    // Listed before the audio file is made, which is why that name is taken out of the later list.
    // GIFs from other tests in the shared folder appear in both lists and do not matter.
    const QStringList before = folderEntries(dir->path());
    const QString audio = dir->filePath(QStringLiteral("tone.m4a"));
    ASSERT_TRUE(makeClip(audio, { "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac" }));
    try {
        GIFEncoder::encode(audio, out, 12, 960);
        ADD_FAILURE() << "encoded a file without video";
    } catch (const GIFEncoderError& e) {
        EXPECT_EQ(e.code(), GIFEncoderError::Code::noVideoTrack);
    }
    std::stop_source stop;
    // The stop is requested before the call, so the outcome does not depend on timing.
    stop.request_stop();
    EXPECT_THROW(GIFEncoder::encode(landscape, out, 12, 960, {}, stop.get_token()), Cancelled);
    EXPECT_EQ(fileBytes(out), QByteArray("GIF89a an earlier export"));
    QStringList after = folderEntries(dir->path());
    after.removeAll(QStringLiteral("tone.m4a"));
    EXPECT_EQ(after, before);
}
