/*
 * Drives the handover of a capture or a recording from the capture store into the workspace, then
 * checks what the store, the workspace and the window state hold. The fixture builds the services
 * in temporary folders and sets one CaptureAdoption on them; a test puts an item in the store,
 * asks for it by id and looks at the outcome. A still is taken over within the call and its card
 * goes. A recording's first frame is read on another thread and a signal tells the end, so those
 * tests wait for it. The frame reader and the video adopter can be replaced.
 */
#include "MainWindow/CaptureAdoption.h"

#include "Capture/CaptureStore.h"
#include "Foundation/AppRouter.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/MainWindowState.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Shell/AppServices.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace veilbrook;

namespace {

// White throughout, so a scan has nothing to find. The default 320 by 200 differs from the frames
// the readers below return, so a size check tells which picture reached the workspace.
QImage picture(int width = 320, int height = 200)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    return image;
}

DetectedEntity region(bool on)
{
    DetectedEntity found = DetectedEntity::make(EntityType::other(QStringLiteral("REGION")), QStringLiteral("box"), 1,
        DetectionSource::regex, Locus::region(QRectF(10, 10, 40, 20)), Disposition::redact);
    found.isEnabled = on;
    return found;
}

// The workspace and stores of a container of its own, in fresh XDG folders.
class Adoption : public ::testing::Test {
protected:
    // The variables must be set before the services are built, so that paths worked out from them
    // fall in the temporary folder and not in the user's own.
    void SetUp() override
    {
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
            m_saved.emplace_back(name, qgetenv(name));
            qputenv(name, m_home.filePath(name).toUtf8());
        }
        m_services = std::make_unique<AppServices>();
        // Built on objects that the services own, so it has to go before them in TearDown.
        m_adoption = std::make_unique<CaptureAdoption>(store(), m_services->workspace(), m_state);
    }
    void TearDown() override
    {
        // A scan a test started (the first frame of an adopted recording)
        // finishes before the stores it reads go.
        backgroundPool().waitForDone();
        QThreadPool::globalInstance()->waitForDone();
        m_adoption.reset();
        m_services.reset();
        // An unset variable was saved as a null value, one set to nothing as an empty one. The
        // first is unset again; giving it an empty value would change what later tests see. This
        // comes after the services are gone, so nothing they do while closing reaches the user's
        // folders.
        for (const auto& [name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    CaptureStore& store() { return m_services->captureStore(); }
    WorkspaceModel& workspace() { return m_services->workspace(); }

    // The file at the path need not exist: nothing here opens it, and whether it can be read
    // matters when the adoption asks for its first frame.
    RecordingItem* addRecording(const QString& path, double duration = 2)
    {
        auto* recording = new RecordingItem(
            QUrl::fromLocalFile(path), duration, picture(), QStringLiteral("Recording"), std::nullopt);
        store().insertRecording(recording);
        return recording;
    }

    QTemporaryDir m_home;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
    std::unique_ptr<AppServices> m_services;
    MainWindowState m_state;
    std::unique_ptr<CaptureAdoption> m_adoption;
};

bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

} // namespace

TEST_F(Adoption, AFinishedCaptureOpensWithItsOwnRegionsAndNoNewScan)
{
    // Earlier input, so that the check for empty text below shows the adoption replaced it.
    workspace().setInputText(QStringLiteral("some text typed before"));
    auto* item = new CaptureItem(CaptureKind::area, picture(), QStringLiteral("Capture"), std::nullopt);
    item->setRegions({ region(true), region(false) });
    item->setRedacted(picture());
    item->setScanState(ScanState::done(1));
    store().add(item);
    // Copied out first: adopting removes the card, so the item must not be read afterwards.
    const QUuid id = item->id;
    const QUuid session = item->sessionID;
    const std::vector<DetectedEntity> regions = item->regions();

    m_adoption->adoptCapture(id);
    ASSERT_EQ(workspace().imageRegions().size(), 2u);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        // Equal ids show that these are the item's own regions, with the one switched off still
        // off; a count alone would not.
        EXPECT_EQ(workspace().imageRegions()[i].id, regions[i].id);
        EXPECT_EQ(workspace().imageRegions()[i].isEnabled, regions[i].isEnabled);
    }
    // Checked with no wait in between: a finished capture is in place when the call returns.
    EXPECT_FALSE(workspace().isProcessing());
    EXPECT_TRUE(workspace().inputText().isEmpty());
    EXPECT_EQ(workspace().current().id, session);
    EXPECT_TRUE(workspace().redactedImage().has_value());
    EXPECT_TRUE(m_state.showHistory());
    EXPECT_EQ(m_state.leftTab(), MainWindowState::LeftTab::history);
    EXPECT_EQ(m_state.historySelection(), QSet<QUuid> { session });
    EXPECT_EQ(store().item(id), nullptr);

    // A card already gone changes nothing.
    const qint64 epoch = workspace().imageEpoch();
    m_adoption->adoptCapture(id);
    // The epoch moves when a picture is loaded, so an equal value shows that the second call,
    // whose id the store no longer knows, left the workspace alone.
    EXPECT_EQ(workspace().imageEpoch(), epoch);
}

TEST_F(Adoption, ACaptureStillScanningIsScannedAnewInTheWorkspaceAndItsCardGoes)
{
    // A scan under way and one that failed go the same road: there is no result to carry over, so
    // the workspace scans the picture itself.
    for (const ScanState state : { ScanState::scanning(), ScanState::failed() }) {
        auto* item = new CaptureItem(CaptureKind::window, picture(), QStringLiteral("Capture"), std::nullopt);
        item->setScanState(state);
        store().add(item);
        const QUuid id = item->id;
        const QUuid session = item->sessionID;
        m_adoption->adoptCapture(id);
        EXPECT_EQ(store().item(id), nullptr);
        EXPECT_EQ(workspace().current().id, session);
        ASSERT_TRUE(workspace().inputImage().has_value());
        // The card is gone before this scan ends. Waiting here keeps the first turn's scan from
        // running into the second turn's picture.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace().isProcessing(); }, 20000));
    }
}

TEST_F(Adoption, DurationsThatAreNotFiniteOrNegativeReadAsZero)
{
    // Infinity becomes 0 too, not some largest length; 12.5 passes through unchanged.
    for (const auto& [given, expected] : std::initializer_list<std::pair<double, double>> {
             { 12.5, 12.5 }, { 0, 0 }, { -3, 0 }, { std::nan(""), 0 }, { INFINITY, 0 }, { -INFINITY, 0 } })
        EXPECT_EQ(CaptureAdoption::clipDuration(given), expected) << given;
}

TEST_F(Adoption, TwoReviewRequestsReadTheRecordingOnceAndAMissingMovieKeepsItsCard)
{
    // Atomic because the reader runs on another thread than the test.
    std::atomic<int> reads = 0;
    m_adoption->setFirstFrameReader([&](const QString& path) {
        ++reads;
        // Keeps the first read going while the second request is made, so the two overlap.
        QThread::msleep(100);
        return QImage(path).convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    });
    bool took = false;
    m_adoption->setVideoAdopter([&](const RecordingItem& recording, const QImage& firstFrame, double duration) {
        // Returning true claims the recording, so this adopter has to load the frame into the
        // workspace itself.
        took = true;
        // The recording is added with a duration of -4, which has become 0 by the time it arrives
        // here.
        EXPECT_EQ(duration, 0);
        workspace().setImage(firstFrame, recording.name, recording.sessionID, recording.redactionSource);
        return true;
    });
    QTemporaryDir dir;
    const QString frame = dir.filePath(QStringLiteral("frame.png"));
    ASSERT_TRUE(picture(64, 48).save(frame));
    // A PNG stands in the movie's place, since the reader set above loads it as a plain picture.
    RecordingItem* recording = addRecording(frame, -4);
    const QUuid id = recording->id;
    const QUuid session = recording->sessionID;
    int finished = 0;
    QObject::connect(m_adoption.get(), &CaptureAdoption::recordingAdoptionFinished, [&] { ++finished; });
    m_adoption->adoptRecording(id);
    EXPECT_TRUE(m_adoption->isAdopting(id));
    m_adoption->adoptRecording(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 1; }, 10000));
    // Gives a second read, had one been started, time to show in the count.
    QTest::qWait(50);
    EXPECT_EQ(reads.load(), 1);
    EXPECT_FALSE(m_adoption->isAdopting(id));
    EXPECT_TRUE(took);
    EXPECT_EQ(workspace().current().id, session);
    ASSERT_TRUE(workspace().inputImage().has_value());
    EXPECT_EQ(workspace().inputImage()->size(), QSize(64, 48));
    EXPECT_EQ(m_state.historySelection(), QSet<QUuid> { session });
    // The card stays while its movie is reviewed: it is the way back to the
    // raw recording until the history keeps the redacted clip.
    EXPECT_NE(store().recording(id), nullptr);

    // A movie that is gone: the alert's text, and the card stays for another try.
    m_adoption->setFirstFrameReader(CaptureAdoption::readFirstFrame);
    // Never created in the folder, so the real reader, now back in place, has nothing to open.
    RecordingItem* gone = addRecording(dir.filePath(QStringLiteral("deleted.mp4")));
    const QUuid goneID = gone->id;
    m_adoption->adoptRecording(goneID);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 10000));
    EXPECT_EQ(m_state.exportError(), CaptureAdoption::recordingUnreadable);
    EXPECT_NE(store().recording(goneID), nullptr);
    // Were the id still marked as being adopted, another try would be dropped like the repeated
    // request above.
    EXPECT_FALSE(m_adoption->isAdopting(goneID));
}

TEST_F(Adoption, ARecordingDeletedWhileItsFrameIsReadIsNotLoaded)
{
    std::atomic<bool> release = false;
    // Holds the read open until the test lets go, and then returns a good picture, so the refusal
    // can come only from the missing card.
    m_adoption->setFirstFrameReader([&](const QString&) {
        while (!release)
            QThread::msleep(5);
        return picture(64, 48);
    });
    RecordingItem* recording = addRecording(QStringLiteral("/nonexistent/rec.mp4"));
    const QUuid id = recording->id;
    bool finished = false;
    QObject::connect(m_adoption.get(), &CaptureAdoption::recordingAdoptionFinished, [&] { finished = true; });
    const qint64 epoch = workspace().imageEpoch();
    m_adoption->adoptRecording(id);
    // Deleted before the reader is released, so the order is certain and does not hang on timing.
    store().removeRecording(id);
    release = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
    EXPECT_EQ(m_state.exportError(), CaptureAdoption::recordingUnreadable);
    EXPECT_EQ(workspace().imageEpoch(), epoch);
}

TEST_F(Adoption, TheFirstFrameIsTheOneFfmpegDecodesFirst)
{
    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg";
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("rec.mp4"));
    const QString reference = dir.filePath(QStringLiteral("ref.png"));
    QProcess make;
    // Quantiser 0 makes x264 lossless and yuv444p keeps colour at full resolution, so what differs
    // later comes from colour conversion and not from compression.
    make.start(QStringLiteral("ffmpeg"),
        { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-pix_fmt", "yuv444p",
            "-c:v", "libx264", "-qp", "0", movie });
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    QProcess first;
    first.start(
        QStringLiteral("ffmpeg"), { "-v", "error", "-y", "-noautorotate", "-i", movie, "-frames:v", "1", reference });
    ASSERT_TRUE(first.waitForFinished(60000));
    ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();

    // Both pictures are brought to three bytes a pixel without alpha, so their rows can be
    // compared byte by byte.
    const QImage frame = CaptureAdoption::readFirstFrame(movie).convertToFormat(QImage::Format_RGB888);
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(frame.size(), expected.size());
    // Peak signal-to-noise ratio over every channel of every pixel.
    double squared = 0;
    for (int y = 0; y < frame.height(); ++y) {
        const uchar* a = frame.constScanLine(y);
        const uchar* b = expected.constScanLine(y);
        // Stops at width times 3, here 960 bytes, which leaves out any padding at the end of a
        // row.
        for (int x = 0; x < frame.width() * 3; ++x)
            squared += double(a[x] - b[x]) * double(a[x] - b[x]);
    }
    const double mse = squared / (double(frame.width()) * frame.height() * 3);
    // Equal pictures have an error of 0, which would divide by zero, so 99 stands for them. The
    // limit of 40 allows a mean squared error of about 6.5, or some 2.5 levels out of 255.
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 40) << "mse " << mse;

    // Through the window: the frame becomes the workspace's picture.
    RecordingItem* recording = addRecording(movie, 2);
    bool finished = false;
    QObject::connect(m_adoption.get(), &CaptureAdoption::recordingAdoptionFinished, [&] { finished = true; });
    // Neither reader nor adopter has been replaced in this test, so the frame takes the default
    // road.
    m_adoption->adoptRecording(recording->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    EXPECT_EQ(m_state.exportError(), std::nullopt);
    ASSERT_TRUE(workspace().inputImage().has_value());
    EXPECT_EQ(workspace().inputImage()->size(), QSize(320, 240));
    // Nothing took the movie over, so its card stays.
    EXPECT_NE(store().recording(recording->id), nullptr);
}
