/*
 * Tests how a ClipSession opens a video, scans it for regions, follows drawn boxes through it,
 * takes over a recording's scan, holds back an export and drops the clip. The scan and the box
 * following are fakes that model() hands to the WorkspaceModel; each call parks in HeldWork until
 * the test releases it by index. A test therefore starts work, waits until the fake has counted
 * the call, changes the model or releases the call, and then checks what reached the model. Clips
 * are real files made by ffmpeg, and one test leaves the fakes out and reads the frames
 * themselves.
 */
#include "Foundation/BackgroundWork.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookAppKit/VideoRegionSampler.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookPlatform/MediaFile.h"
#include "Workspace/RecordingScan.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include <condition_variable>
#include <mutex>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

using LoadOutcome = ClipSession::VideoLoadOutcome;
using Phase = ClipSession::VideoScanState::Phase;

DetectedEntity found(const QRectF& rect)
{
    return DetectedEntity::make(EntityType::Kind::email, QStringLiteral("x"), 0.9, DetectionSource::vision,
        Locus::region(rect), Disposition::redact);
}

// A track of one region per sample, read from real frames unless asked.
VideoRegionTrack track(const std::vector<double>& times, bool verified = true)
{
    // Both kinds of track hold the same samples and differ only in how they are constructed, so a
    // test can compare a verified scan with an unverified one on equal data.
    std::vector<VideoRegionTrack::Sample> samples;
    for (double time : times)
        samples.push_back({ time, { found(QRectF(4, 4, 20, 10)) }, {} });
    return verified ? VideoRegionTrack::verified(std::move(samples), 0.1) : VideoRegionTrack(std::move(samples));
}

// Each call waits until the test lets it go, then does what the test says;
// a call the test never lets go ends when it is asked to stop.
class HeldWork {
public:
    // Lets call `index` (0 for the first) go on.
    void release(int index)
    {
        const std::lock_guard lock(m_lock);
        // The index is kept, so a call may be released before it arrives: wait() finds it in the
        // list at once and never blocks.
        m_released.push_back(index);
        m_changed.notify_all();
    }
    void releaseAll()
    {
        const std::lock_guard lock(m_lock);
        // This is never taken back: calls that arrive later pass straight through as well.
        m_all = true;
        m_changed.notify_all();
    }
    // Counts calls on arrival, so a call still held is included. Waiting for calls() == n ensures
    // that call n - 1 has its index.
    int calls() const
    {
        const std::lock_guard lock(m_lock);
        return m_calls;
    }
    // Counts calls that have finished in whatever way, whether they returned, threw or were
    // stopped.
    int ended() const
    {
        const std::lock_guard lock(m_lock);
        return m_ended;
    }

protected:
    // The index of this call, once it may go on; -1 when it was stopped first.
    int wait(const std::stop_token& stop)
    {
        std::unique_lock lock(m_lock);
        // Indexes follow the order of arrival and run on for the life of the fake. A second scan
        // in the same test is therefore call 1, not call 0 again.
        const int index = m_calls++;
        // The release is looked at before the stop, so a call that is both released and stopped
        // still returns its index and runs its result.
        while (!m_all && std::find(m_released.begin(), m_released.end(), index) == m_released.end()) {
            if (stop.stop_requested() && !m_finishWhenStopped)
                return -1;
            // A stop request does not notify this condition, so the wait wakes every 5 ms to look
            // at the token. Waiting also gives up the lock, which lets other calls arrive and the
            // test read the counters.
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return index;
    }
    void end()
    {
        const std::lock_guard lock(m_lock);
        // Runs from the destructor of the Ended guard in the fakes, after the result has been made
        // or the exception thrown. The model may not have received the outcome yet, which is why
        // tests call settle() after waiting for ended().
        ++m_ended;
    }

public:
    // Held calls go on to their end even after a stop was asked for (a scan
    // that notices the stop too late).
    bool m_finishWhenStopped = false;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<int> m_released;
    bool m_all = false;
    int m_calls = 0;
    int m_ended = 0;
};

// Stands in for the region scan. It notes its arguments, parks in wait() and then lets `result`
// decide how the call ends, on the thread that called it.
class FakeSampler : public HeldWork {
public:
    struct Call {
        QString path;
        double duration = 0;
        bool everyDetector = false;
    };
    // What call `index` ends with: a track, or a throw.
    std::function<VideoRegionTrack(int index, const std::function<void(double)>& onProgress)> result
        = [](int, const std::function<void(double)>&) {
              return track({ 0, 0.25, 0.5 });
          };

    VideoRegionTrack sample(const QString& path, double duration, bool everyDetector,
        const std::function<void(double)>& onProgress, std::stop_token stop)
    {
        {
            // Noted before wait() counts the call, so a test that has seen calls() reach 1 can
            // read seen()[0] while the call is still held.
            const std::lock_guard lock(m_callsLock);
            m_seen.push_back({ path, duration, everyDetector });
        }
        const int index = wait(stop);
        // A local guard, because the function leaves by return, by Cancelled or by whatever
        // `result` throws, and ended() has to count all three.
        struct Ended {
            FakeSampler* sampler;
            ~Ended() { sampler->end(); }
        } ended { this };
        if (index < 0)
            throw Cancelled();
        return result(index, onProgress);
    }
    // Returns a copy made under the lock, so the test can go through it while other calls are
    // being added.
    std::vector<Call> seen() const
    {
        const std::lock_guard lock(m_callsLock);
        return m_seen;
    }

private:
    mutable std::mutex m_callsLock;
    std::vector<Call> m_seen;
};

// Stands in for the following of drawn boxes. Since it leaves each box where it was given, a path
// tells the test where the box was when that pass began.
class FakeTracker : public HeldWork {
public:
    struct Call {
        std::vector<double> times;
        std::map<QUuid, QRectF> boxes;
    };
    // Makes a released call throw instead of returning paths. It is read after wait(), so what
    // counts is its value when the call goes on, not when it arrived.
    bool failing = false;

    // Every box stays where it was drawn, at every time.
    BoxPathSet track(const std::vector<double>& times, const std::map<QUuid, QRectF>& boxes, std::stop_token stop)
    {
        {
            const std::lock_guard lock(m_callsLock);
            m_seen.push_back({ times, boxes });
        }
        const int index = wait(stop);
        struct Ended {
            FakeTracker* tracker;
            ~Ended() { tracker->end(); }
        } ended { this };
        if (index < 0)
            throw Cancelled();
        if (failing)
            throw DrawnBoxTrackerError(DrawnBoxTrackerError::Code::boxHasNoContent);
        // Two boxes and three times give two paths of three entries each. A repeated time writes
        // the same entry again, and an empty list of times leaves no path for any box.
        BoxPathSet paths;
        for (const auto& [id, rect] : boxes)
            for (double time : times)
                paths[id][time] = rect;
        return paths;
    }
    std::vector<Call> seen() const
    {
        const std::lock_guard lock(m_callsLock);
        return m_seen;
    }

private:
    mutable std::mutex m_callsLock;
    std::vector<Call> m_seen;
};

// Looks for the program on the search path only; nothing is run.
bool haveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

class WorkspaceVideoLoadTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // Skipping here keeps the test body from running, but GoogleTest still calls TearDown, so
        // that has to work with no clip and no model made.
        if (!haveFfmpeg())
            GTEST_SKIP() << "needs ffmpeg";
        m_clip = m_root.filePath(QStringLiteral("clip.mp4"));
        makeClip(m_clip, 2);
    }
    void TearDown() override
    {
        // Held calls are let go before the model is destroyed. One with m_finishWhenStopped set
        // ignores its stop token and would otherwise wait on without end.
        m_sampler->releaseAll();
        m_tracker->releaseAll();
        m_model.reset();
        WorkspaceTest::TearDown();
    }

    // A small H.264 clip of a moving test picture.
    static void makeClip(const QString& path, double seconds)
    {
        QProcess make;
        make.start(QStringLiteral("ffmpeg"),
            { "-v", "error", "-y", "-f", "lavfi", "-i",
                QStringLiteral("testsrc=size=160x120:rate=10:duration=%1").arg(seconds), "-pix_fmt", "yuv420p", "-c:v",
                "libx264", path });
        ASSERT_TRUE(make.waitForFinished(60000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }

    // Builds the model on first use and returns the same one afterwards. Anything that shapes the
    // environment, m_realScan above all, has to be set before the first call.
    WorkspaceModel& model()
    {
        if (!m_model) {
            WorkspaceEnvironment env;
            env.scheduler = m_scheduler;
            env.now = [this] { return m_now; };
            env.keyStore = m_pseudonymKeys;
            env.defaults = m_defaults.get();
            env.textRecognition = m_reader;
            env.faceDetector = m_faces;
            env.barcodeDetector = m_codes;
            // The lambdas hold their own shared pointer to the fake, so it stays alive for as long
            // as anything keeps the function. Of the pipeline only requiresEveryDetector() is
            // passed on, for a test to check.
            if (!m_realScan)
                env.videoSampler = [sampler = m_sampler](const QString& path, double duration,
                                       const ImageRedactionPipeline& pipeline,
                                       const std::function<void(double)>& onProgress, std::stop_token stop) {
                    return sampler->sample(
                        path, duration, pipeline.engine().requiresEveryDetector(), onProgress, std::move(stop));
                };
            if (!m_realScan)
                env.drawnBoxTracker = [tracker = m_tracker](const QString&, const std::vector<double>& times,
                                          const std::map<QUuid, QRectF>& boxes, std::stop_token stop) {
                    return tracker->track(times, boxes, std::move(stop));
                };
            m_model = std::make_unique<WorkspaceModel>(*m_history, *m_audit, stack(), env);
        }
        return *m_model;
    }

    // Opens `path` and waits for the answer.
    LoadOutcome open(const QString& path)
    {
        std::optional<LoadOutcome> outcome;
        // The answer tells only that the clip is open. The scan it starts is usually still held by
        // the fake when open() returns.
        model().clip().loadVideo(path, [&](LoadOutcome o) { outcome = o; });
        EXPECT_TRUE(waitFor([&] { return outcome.has_value(); }, 20000));
        // An opening that never answers is recorded as a failure by the line above and then
        // reported as unreadable, so the caller still gets a value to compare.
        return outcome.value_or(LoadOutcome::unreadable);
    }

    // Lets work that has ended reach the model.
    static void settle()
    {
        // Twenty rounds with a 2 ms sleep give at least 40 ms in which queued results can arrive.
        // It is used before checks that something did not happen, where there is no condition to
        // wait for.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
    }

    // A raw recording in the recording scratch folder.
    QString scratchRecording()
    {
        const QString raw = RecordingScratchFolder::createFile();
        // createFile() leaves a file at that path and QFile::copy refuses to overwrite one, so it
        // is removed first and only its name is used.
        QFile::remove(raw);
        EXPECT_TRUE(QFile::copy(m_clip, raw));
        return raw;
    }

    QString m_clip;
    // The clip is read by the video region sampler and the drawn-box
    // tracker themselves.
    bool m_realScan = false;
    // Shared between the fixture and the model's environment: the test steers the same object that
    // the workers call.
    std::shared_ptr<FakeSampler> m_sampler = std::make_shared<FakeSampler>();
    std::shared_ptr<FakeTracker> m_tracker = std::make_shared<FakeTracker>();
    std::unique_ptr<WorkspaceModel> m_model;
};

} // namespace

TEST_F(WorkspaceVideoLoadTest, AVideoOpensOnItsFirstFrameAndIsScannedWithEveryDetectorRequired)
{
    // The spy is attached before the clip is opened, so that the change to scanning made during
    // the opening is counted.
    QSignalSpy scanChanges(&model().clip(), &ClipSession::videoScanChanged);
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    EXPECT_TRUE(model().clip().isVideoPending());
    EXPECT_EQ(model().clip().pendingVideoURL(), m_clip);
    EXPECT_FALSE(model().clip().pendingVideoIsScratch());
    EXPECT_FALSE(model().clip().pendingVideoIsRedacted());
    ASSERT_TRUE(model().inputImage());
    EXPECT_EQ(model().inputImage()->size(), QSize(160, 120));
    EXPECT_EQ(model().clip().videoDuration(), probeMedia(m_clip).duration);
    EXPECT_NEAR(model().clip().videoDuration(), 2, 0.05);
    EXPECT_EQ(model().clip().trimStart(), 0);
    EXPECT_EQ(model().clip().trimEnd(), model().clip().videoDuration());
    EXPECT_FALSE(model().clip().isTrimmed());

    // The scan runs: the clip is not checked yet, and says how long it takes.
    EXPECT_EQ(model().clip().videoScan().phase, Phase::scanning);
    EXPECT_TRUE(model().clip().isVideoUnverified());
    // Still 0 because the held call has not reported anything; only the `result` function can
    // report progress.
    EXPECT_EQ(model().clip().videoScanProgress(), 0);
    EXPECT_EQ(model().clip().videoScanRemaining(), QStringLiteral("a few seconds"));
    EXPECT_GE(scanChanges.count(), 1);
    // The phase can say scanning before the worker has reached the fake, so the arguments are read
    // only once the call has been counted.
    ASSERT_TRUE(waitFor([&] { return m_sampler->calls() == 1; }));
    const auto calls = m_sampler->seen();
    EXPECT_EQ(calls[0].path, m_clip);
    EXPECT_EQ(calls[0].duration, model().clip().videoDuration());
    EXPECT_TRUE(calls[0].everyDetector) << "a scan that skipped a detector must fail, not pass";

    m_sampler->release(0);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().isDone(); }));
    EXPECT_FALSE(model().clip().isVideoUnverified());
    EXPECT_FALSE(model().clip().videoScanRemaining());
    EXPECT_FALSE(model().detectionError());

    // Regions that were not read from real frames leave the clip unchecked.
    m_sampler->result = [](int, const std::function<void(double)>&) { return track({ 0, 0.5 }, false); };
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    m_sampler->release(1);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().isDone(); }));
    EXPECT_TRUE(model().clip().isVideoUnverified());
}

TEST_F(WorkspaceVideoLoadTest, AStreamedClipWhoseContainerStatesNoLengthTakesItFromItsFrames)
{
    // Written to a pipe, the container cannot go back to note its length.
    const QString streamed = m_root.filePath(QStringLiteral("streamed.mkv"));
    QProcess make;
    // ffmpeg writes to its standard output, named by the last argument, and the process redirects
    // that into the file.
    make.setStandardOutputFile(streamed);
    make.start(QStringLiteral("ffmpeg"),
        { "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=2", "-pix_fmt", "yuv420p", "-c:v",
            "libx264", "-f", "matroska", "-" });
    ASSERT_TRUE(make.waitForFinished(60000));
    ASSERT_EQ(make.exitCode(), 0);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        { "-v", "error", "-show_entries", "format=duration", "-of", "default=nw=1:nk=1", streamed });
    ASSERT_TRUE(probe.waitForFinished(60000));
    // Guards the premise: if the container did state a length, the checks below would pass without
    // touching the case they are meant for.
    ASSERT_EQ(probe.readAllStandardOutput().trimmed(), QByteArray("N/A"));

    ASSERT_EQ(open(streamed), LoadOutcome::loaded);
    // Wider than the 0.05 allowed for the ordinary clip. At ten frames a second a frame lasts 0.1
    // s, so a length that misses one frame, 1.9, still passes.
    EXPECT_NEAR(model().clip().videoDuration(), 2, 0.15);
    EXPECT_EQ(model().clip().trimEnd(), model().clip().videoDuration());
    EXPECT_EQ(model().clip().videoScan().phase, Phase::scanning) << "a known length: the scan runs";
    ASSERT_TRUE(waitFor([&] { return m_sampler->calls() == 1; }));
    EXPECT_EQ(m_sampler->seen()[0].duration, model().clip().videoDuration());
}

TEST_F(WorkspaceVideoLoadTest, TheClipsFramesAreScannedAndItsBoxesFollowedAndAFrameNotSearchedForFacesFailsTheScan)
{
    // Has to come before the first model() call, which reads it once and then leaves both fakes
    // out of the environment.
    m_realScan = true;
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().phase != Phase::scanning; }, 60000));
    ASSERT_TRUE(model().clip().videoScan().isDone());
    // A reference and not a copy, so it is used only up to the second opening below, which starts
    // a new scan.
    const VideoRegionTrack& read = *model().clip().videoScan().track;
    EXPECT_TRUE(read.verifiedFrames());
    // Four frames a second of a two-second clip at ten frames a second.
    ASSERT_EQ(read.samples().size(), 8u);
    EXPECT_FALSE(model().clip().isVideoUnverified());

    // A box drawn on the first frame is followed through every frame read.
    waitForIdle(model());
    // The drawn box is the newest region, so back() finds it even if detection on the first frame
    // has added regions of its own.
    model().marks().addManualRegion(QRectF(20, 20, 60, 40));
    const QUuid box = model().imageRegions().back().id;
    ASSERT_TRUE(waitFor([&] { return model().clip().drawnBoxPaths().count(box) == 1; }, 60000));
    EXPECT_FALSE(model().clip().drawnBoxTrackingFailed());
    const auto& path = model().clip().drawnBoxPaths().at(box);
    // The path has one entry for each sample of the scan, looked up by exactly the same time
    // value, so the times must be passed on without rounding.
    ASSERT_EQ(path.size(), read.samples().size());
    for (const VideoRegionTrack::Sample& sample : read.samples())
        EXPECT_EQ(path.count(sample.time), 1u) << sample.time;

    // Only the face detector changes between the two openings of the same clip, so the failed scan
    // can be put down to it.
    m_faces->setFailing(true);
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().phase != Phase::scanning; }, 60000));
    EXPECT_EQ(model().clip().videoScan().phase, Phase::failed);
    EXPECT_TRUE(model().detectionError());
    EXPECT_TRUE(model().clip().isVideoUnverified());
}

TEST_F(WorkspaceVideoLoadTest, AFileThatGivesNoFrameChangesNothingNotEvenTheClipLoaded)
{
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    // The epoch is compared after each refused file to show that the picture was not replaced, not
    // even by an equal one.
    const qint64 epoch = model().imageEpoch();
    const QString text = m_root.filePath(QStringLiteral("notes.mov"));
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a movie at all\n");
    }
    // Three ways to give no frame: a text file with a movie's suffix, a path where nothing exists,
    // and an empty path.
    for (const QString& path : { text, m_root.filePath(QStringLiteral("missing.mp4")), QString() }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(open(path), LoadOutcome::unreadable);
        EXPECT_EQ(model().clip().pendingVideoURL(), m_clip);
        EXPECT_EQ(model().imageEpoch(), epoch);
        // Call 0 is still held, so a phase of scanning shows that the refused opening did not end
        // the scan of the clip already loaded.
        EXPECT_EQ(model().clip().videoScan().phase, Phase::scanning);
    }
    EXPECT_EQ(m_sampler->calls(), 1);
}

TEST_F(WorkspaceVideoLoadTest, AReplacedScansLateProgressFailureOrRegionsNeverShow)
{
    // Without this, the stopped call 0 would leave wait() with -1 and end as Cancelled, and would
    // never reach the late report and the error below.
    m_sampler->m_finishWhenStopped = true;
    m_sampler->result = [](int index, const std::function<void(double)>& onProgress) -> VideoRegionTrack {
        if (index == 0) {
            // The first scan notices its stop only after reporting and failing.
            onProgress(0.9);
            throw Error("a detector failed");
        }
        onProgress(0.4);
        return track({ 0, 0.25 });
    };
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    // Opening the same path again starts a scan of its own, so the two calls differ only by index:
    // 0 is the replaced scan, 1 the current one.
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    ASSERT_TRUE(waitFor([&] { return m_sampler->calls() == 2; }));

    m_sampler->release(0);
    ASSERT_TRUE(waitFor([&] { return m_sampler->ended() == 1; }));
    // ended() is raised on the worker's side. The model needs time to receive the late 0.9 and the
    // error before their absence means anything.
    settle();
    EXPECT_EQ(model().clip().videoScan().phase, Phase::scanning);
    EXPECT_EQ(model().clip().videoScanProgress(), 0);
    EXPECT_FALSE(model().detectionError());

    m_sampler->release(1);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().isDone(); }));
    // Two samples, as call 1 returns.
    ASSERT_EQ(model().clip().videoScan().track->samples().size(), 2u);
    EXPECT_EQ(model().clip().videoScan().track->samples()[1].time, 0.25);
}

TEST_F(WorkspaceVideoLoadTest, AScanThatFailsLeavesTheClipUncheckedAndSaysDetectionFailed)
{
    m_sampler->result = [](int, const std::function<void(double)>&) -> VideoRegionTrack {
        throw DetectionIncompleteError({ { QStringLiteral("the name tagger"), QStringLiteral("out of time") } });
    };
    // Released before the clip is opened, so the scan fails as soon as it runs and the test needs
    // no index.
    m_sampler->releaseAll();
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().phase == Phase::failed; }));
    EXPECT_TRUE(model().detectionError());
    EXPECT_TRUE(model().clip().isVideoUnverified());
    EXPECT_FALSE(model().clip().videoScanRemaining());
}

TEST_F(WorkspaceVideoLoadTest, ARecordingsOwnScanIsTakenOverWhenItCoversTheMovie)
{
    const QString raw = scratchRecording();
    const QString other = scratchRecording();
    const QUrl rawURL = QUrl::fromLocalFile(raw);
    // A second fake for the recordings' scans keeps the counts apart: m_sampler counts only scans
    // the workspace starts for itself.
    const auto recordingSampler = std::make_shared<FakeSampler>();
    // Starts a scan as a recording would. The calls on recordingSampler are numbered in the order
    // below: done 0, running 1, failing 2, elsewhere 3, first 4 and second 5.
    const auto recordingScan = [&](const QString& scanned, double duration) {
        auto* scan = new RecordingScan(duration, &model());
        scan->setSampler([recordingSampler](const QString& path, double seconds, const DetectionEngine&,
                             const VideoRegionSampler::Progress& onProgress, std::stop_token stop) {
            return recordingSampler->sample(path, seconds, false, onProgress, std::move(stop));
        });
        scan->start(QUrl::fromLocalFile(scanned), duration, DetectionEngine());
        return scan;
    };
    const QImage frame = solidPicture(Qt::white, 160, 120);
    const QUuid session = QUuid::createUuid();

    // Finished: its regions at once, no scan of the workspace's own.
    recordingSampler->m_finishWhenStopped = true;
    // Each call reports 0.5 first, so a followed scan leaves a visible trace. Only index 2, the
    // scan named failing, ends with an error.
    recordingSampler->result = [](int index, const std::function<void(double)>& onProgress) {
        onProgress(0.5);
        if (index == 2)
            throw Error("unreadable frame");
        return track({ 0, 0.25, 0.75 });
    };
    RecordingScan* done = recordingScan(raw, 10);
    recordingSampler->release(0);
    ASSERT_TRUE(waitFor([&] { return done->state() == RecordingScan::State::done; }));
    model().clip().adoptRecording(frame, QStringLiteral("Recording"), session, std::nullopt, raw, 10, done);
    EXPECT_EQ(model().current().id, session);
    EXPECT_TRUE(model().clip().pendingVideoIsScratch());
    // The file is a copy of the two-second clip, so 10 can only be the length handed over: it is
    // taken as given and not measured.
    EXPECT_EQ(model().clip().videoDuration(), 10);
    EXPECT_EQ(model().clip().trimEnd(), 10);
    // Checked without waiting: a scan that is already done is installed within adoptRecording
    // itself.
    ASSERT_TRUE(model().clip().videoScan().isDone());
    EXPECT_EQ(model().clip().videoScan().track->samples().size(), 3u);
    // The last report was 0.5, yet a scan taken over when finished shows as complete. The running
    // scan further down keeps the 0.5 it last reported.
    EXPECT_EQ(model().clip().videoScanProgress(), 1);
    EXPECT_FALSE(model().clip().videoScanRemaining());
    settle();
    EXPECT_EQ(m_sampler->calls(), 0);

    // Still scanning: followed, then its regions installed.
    RecordingScan* running = recordingScan(raw, 10);
    // Waiting for the call to arrive before adopting ensures that the scan is running and that
    // release(1) will meet this very call.
    ASSERT_TRUE(waitFor([&] { return recordingSampler->calls() == 2; }));
    model().clip().adoptRecording(frame, QStringLiteral("Recording"), session, std::nullopt, raw, 10, running);
    EXPECT_EQ(model().clip().videoScan().phase, Phase::scanning);
    EXPECT_EQ(model().clip().videoScanRemaining(), QStringLiteral("about 30 seconds"));
    recordingSampler->release(1);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().isDone(); }));
    EXPECT_EQ(model().clip().videoScanProgress(), 0.5) << "the recording's progress reached the model";
    EXPECT_EQ(m_sampler->calls(), 0);

    // Ending failed: the workspace scans the movie itself.
    RecordingScan* failing = recordingScan(raw, 10);
    ASSERT_TRUE(waitFor([&] { return recordingSampler->calls() == 3; }));
    model().clip().adoptRecording(frame, QStringLiteral("Recording"), session, std::nullopt, raw, 10, failing);
    recordingSampler->release(2);
    // The workspace's own first scan begins only now that the adopted one has failed. Its call
    // stays held, so the phase remains scanning instead of showing the failure.
    ASSERT_TRUE(waitFor([&] { return m_sampler->calls() == 1; }));
    EXPECT_EQ(m_sampler->seen()[0].path, raw);
    EXPECT_EQ(model().clip().videoScan().phase, Phase::scanning);

    // A scan of another movie is not taken: this one is scanned.
    RecordingScan* elsewhere = recordingScan(other, 10);
    ASSERT_TRUE(waitFor([&] { return recordingSampler->calls() == 4; }));
    model().clip().adoptRecording(frame, QStringLiteral("Recording"), session, std::nullopt, raw, 10, elsewhere);
    ASSERT_TRUE(waitFor([&] { return m_sampler->calls() == 2; }));
    EXPECT_EQ(m_sampler->seen()[1].path, raw);

    // A first recording adopted no longer moves the model once a second is.
    m_sampler->releaseAll();
    // From here on a held call that is asked to stop ends as Cancelled and does not go on to
    // report.
    recordingSampler->m_finishWhenStopped = false;
    RecordingScan* first = recordingScan(raw, 10);
    ASSERT_TRUE(waitFor([&] { return recordingSampler->calls() == 5; }));
    RecordingScan* second = recordingScan(other, 10);
    ASSERT_TRUE(waitFor([&] { return recordingSampler->calls() == 6; }));
    model().clip().adoptRecording(frame, QStringLiteral("First"), session, std::nullopt, raw, 10, first);
    model().clip().adoptRecording(
        frame, QStringLiteral("Second"), QUuid::createUuid(), std::nullopt, other, 10, second);
    // Taken before the first scan is released. That scan reports 0.5 and finishes, and neither may
    // move this value.
    const double progress = model().clip().videoScanProgress();
    recordingSampler->release(4);
    ASSERT_TRUE(waitFor([&] { return first->state() == RecordingScan::State::done; }));
    settle();
    EXPECT_EQ(model().clip().videoScanProgress(), progress);
    // The current clip follows the second scan, which is call 5 and still held.
    EXPECT_EQ(model().clip().videoScan().phase, Phase::scanning);
    EXPECT_EQ(model().clip().pendingVideoURL(), other);
    EXPECT_EQ(first->state(), RecordingScan::State::done) << "the recording's card keeps its own scan";
    // TearDown releases only the fixture's two fakes, so what is still held in this one is let go
    // here. The second scan then ends and its regions are installed.
    recordingSampler->releaseAll();
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().isDone(); }));
}

TEST_F(WorkspaceVideoLoadTest, ARecordingWithoutALengthFailsItsScanAtOnce)
{
    const QString raw = scratchRecording();
    // The negative length is taken as 0, and so are both ends of the trim. No scan is handed over,
    // and with no length none is started either: the failure shows at once, without any wait.
    model().clip().adoptRecording(
        solidPicture(Qt::white, 160, 120), QStringLiteral("Recording"), std::nullopt, std::nullopt, raw, -4, nullptr);
    EXPECT_EQ(model().clip().videoDuration(), 0);
    EXPECT_EQ(model().clip().trimStart(), 0);
    EXPECT_EQ(model().clip().trimEnd(), 0);
    EXPECT_EQ(model().clip().videoScan().phase, Phase::failed);
    EXPECT_TRUE(model().detectionError());
    settle();
    EXPECT_EQ(m_sampler->calls(), 0);
}

TEST_F(WorkspaceVideoLoadTest, DrawnBoxesAreFollowedFromWhereTheyAreNowAfterEveryEditUndoAndRedo)
{
    // Sample times as a scan may list them: out of order, one twice.
    m_sampler->result = [](int, const std::function<void(double)>&) { return track({ 0.5, 0, 0.25, 0.5 }); };
    // Passes run through unhindered, so the number of calls seen is the number of passes the model
    // has started.
    m_tracker->releaseAll();
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    waitForIdle(model());

    // Drawn before the scan ends: nothing is followed until it does.
    const QRectF drawn(10, 10, 40, 20);
    model().marks().addManualRegion(drawn);
    ASSERT_EQ(model().imageRegions().size(), 1u);
    const QUuid box = model().imageRegions()[0].id;
    settle();
    // The box exists, but the sample times come from the scan, and that is still held.
    EXPECT_EQ(m_tracker->calls(), 0);
    m_sampler->release(0);
    ASSERT_TRUE(waitFor([&] { return model().clip().drawnBoxPaths().count(box) == 1; }));
    ASSERT_EQ(m_tracker->seen().size(), 1u);
    // The scan's 0.5, 0, 0.25, 0.5 arrives sorted and without the repeat.
    EXPECT_EQ(m_tracker->seen()[0].times, (std::vector<double> { 0, 0.25, 0.5 }));
    EXPECT_EQ(m_tracker->seen()[0].boxes.at(box), drawn);

    // Gives where the box was when the current path was followed, or nothing when it has no path.
    // 0.25 is a time the scan above returns, so at() finds an entry in any complete path.
    const auto placedAt = [&]() -> std::optional<QRectF> {
        const auto path = model().clip().drawnBoxPaths().find(box);
        if (path == model().clip().drawnBoxPaths().end())
            return std::nullopt;
        return path->second.at(0.25);
    };
    // Moves (10, 10) to (40, 15) and keeps the size of 40 by 20.
    const QRectF moved = drawn.translated(30, 5);
    struct Step {
        const char* name;
        std::function<void()> edit;
        QRectF expected;
    };
    // The steps build on one another: each starts where the last one left the box, and the final
    // undo leaves it where it was drawn, as the checks after the loop expect.
    const std::vector<Step> steps {
        { "move", [&] { model().marks().moveSelection(QPointF(30, 5)); }, moved },
        { "undo", [&] { model().undo(); }, drawn },
        { "redo", [&] { model().redo(); }, moved },
        { "undo again", [&] { model().undo(); }, drawn },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t passes = m_tracker->seen().size();
        // The move gets an undo state pushed for it here, so that the undo step has the drawn
        // position to return to. Undo and redo must not push one.
        if (std::string(step.name) == "move")
            model().pushUndo();
        step.edit();
        // Never a path followed from where the box no longer is.
        EXPECT_TRUE(!placedAt() || *placedAt() == step.expected);
        ASSERT_TRUE(waitFor([&] { return placedAt() == step.expected; }));
        // Exactly one new pass for each step: an edit that started two, or reused old paths after
        // an undo, would fail here.
        ASSERT_EQ(m_tracker->seen().size(), passes + 1);
        EXPECT_EQ(m_tracker->seen().back().boxes.at(box), step.expected);
    }

    // A switched-off box is followed too; switching it starts nothing.
    const std::size_t passes = m_tracker->seen().size();
    model().toggleImageRegion(box);
    settle();
    // The count is unchanged and the path is still there, so toggling neither starts a pass nor
    // drops what was followed.
    EXPECT_EQ(m_tracker->seen().size(), passes);
    EXPECT_EQ(placedAt(), drawn);

    // Deleted: no path remains and nothing is followed.
    model().marks().select(box, false);
    model().marks().deleteSelection();
    // Checked before any event is processed: the path goes together with the box, not when some
    // later pass ends.
    EXPECT_TRUE(model().clip().drawnBoxPaths().empty());
    settle();
    EXPECT_EQ(m_tracker->seen().size(), passes);
    // The box comes back, and with it a path at the place it had before the deletion.
    model().undo();
    ASSERT_TRUE(waitFor([&] { return placedAt() == drawn; }));
}

TEST_F(WorkspaceVideoLoadTest, OfTwoQuickEditsOnlyTheSecondPassesPathsAreKept)
{
    // Only the scan runs freely here; the passes of the tracker stay held and are released one at
    // a time.
    m_sampler->releaseAll();
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().isDone(); }));
    waitForIdle(model());
    model().marks().addManualRegion(QRectF(10, 10, 40, 20));
    const QUuid box = model().imageRegions()[0].id;
    // The first pass must have arrived before the box is moved, so that index 0 stands for the box
    // at x 10 and index 1 for the box at x 15.
    ASSERT_TRUE(waitFor([&] { return m_tracker->calls() == 1; }));
    model().marks().moveSelection(QPointF(5, 0));
    ASSERT_TRUE(waitFor([&] { return m_tracker->calls() == 2; }));
    // The first pass ends after the second began: its result is dropped.
    m_tracker->m_finishWhenStopped = true;
    m_tracker->release(0);
    ASSERT_TRUE(waitFor([&] { return m_tracker->ended() == 1; }));
    settle();
    EXPECT_TRUE(model().clip().drawnBoxPaths().empty());
    m_tracker->release(1);
    ASSERT_TRUE(waitFor([&] { return !model().clip().drawnBoxPaths().empty(); }));
    // begin() is the entry at the earliest time. An x of 15 is the second pass's box; 10 would
    // mean the first pass's paths had been kept.
    EXPECT_EQ(model().clip().drawnBoxPaths().at(box).begin()->second, QRectF(15, 10, 40, 20));

    // The clip dropped while a pass runs: its paths never arrive.
    model().marks().moveSelection(QPointF(5, 0));
    ASSERT_TRUE(waitFor([&] { return m_tracker->calls() == 3; }));
    model().clip().clearPendingVideo();
    m_tracker->release(2);
    // All three passes of this test have ended by then, so settle() gives the last one its chance
    // to deliver paths for a clip that is gone.
    ASSERT_TRUE(waitFor([&] { return m_tracker->ended() == 3; }));
    settle();
    EXPECT_TRUE(model().clip().drawnBoxPaths().empty());
}

TEST_F(WorkspaceVideoLoadTest, AFailedPassEmptiesThePathsAndIsClearedByTheNextStart)
{
    m_sampler->releaseAll();
    m_tracker->releaseAll();
    m_tracker->failing = true;
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    ASSERT_TRUE(waitFor([&] { return model().clip().videoScan().isDone(); }));
    waitForIdle(model());
    model().marks().addManualRegion(QRectF(10, 10, 40, 20));
    ASSERT_TRUE(waitFor([&] { return model().clip().drawnBoxTrackingFailed(); }));
    EXPECT_TRUE(model().clip().drawnBoxPaths().empty());
    EXPECT_TRUE(model().detectionError());

    // Switched off before the move, because the move starts the next pass and that pass reads the
    // flag.
    m_tracker->failing = false;
    model().marks().moveSelection(QPointF(2, 2));
    // Checked with no wait in between: the start of a pass clears the failure, not its success.
    EXPECT_FALSE(model().clip().drawnBoxTrackingFailed());
    ASSERT_TRUE(waitFor([&] { return !model().clip().drawnBoxPaths().empty(); }));
}

TEST_F(WorkspaceVideoLoadTest, TheClipsWorkIsSettledOnlyWhenTheScanAndTheFollowingOfTheBoxesHaveEnded)
{
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    waitForIdle(model());
    model().marks().addManualRegion(QRectF(10, 10, 40, 20));
    int settled = 0;
    // Registered while the scan is held. The callback must outlast the gap between the end of the
    // scan and the start of the pass it leads to.
    WorkspaceModelTestAccess::whenVideoWorkSettled(model(), [&] { ++settled; });
    m_sampler->release(0);
    ASSERT_TRUE(waitFor([&] { return m_tracker->calls() == 1; }));
    settle();
    EXPECT_EQ(settled, 0) << "the scan is done but the boxes are still being followed";
    m_tracker->release(0);
    ASSERT_TRUE(waitFor([&] { return settled == 1; }));
    // With nothing running the callback is called before this returns, so the count is 2 without
    // any event being processed.
    WorkspaceModelTestAccess::whenVideoWorkSettled(model(), [&] { ++settled; });
    EXPECT_EQ(settled, 2) << "nothing runs: at once";

    // A clip dropped while its scan runs settles those waiting.
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    WorkspaceModelTestAccess::whenVideoWorkSettled(model(), [&] { ++settled; });
    // This scan is call 1 and never released. Dropping the clip has to call those waiting by
    // itself, or they would wait for a scan nobody needs.
    model().clip().clearPendingVideo();
    EXPECT_EQ(settled, 3);
}

TEST_F(WorkspaceVideoLoadTest, AnExportStartedDuringTheScanWaitsForItThenWritesTheClip)
{
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    bool finished = false;
    std::optional<QString> result;
    const QString destination = m_root.filePath(QStringLiteral("waited.mov"));
    // The callback hands back an optional text: empty when the clip was written, otherwise the
    // reason it was not.
    model().clip().exportVideo(destination, VideoExportFormat::movie, [&](std::optional<QString> r) {
        finished = true;
        result = std::move(r);
    });
    settle();
    EXPECT_FALSE(finished) << "the scan still runs";
    EXPECT_FALSE(QFile::exists(destination));
    // The wait shows as the export's progress, at its start.
    EXPECT_EQ(model().clip().videoExportProgress(), std::optional<double>(0.0));

    // The scan ends while the export waits for it: the checks see it done.
    m_sampler->release(0);
    // A longer limit than for the fakes, because the export works on the real clip.
    ASSERT_TRUE(waitFor([&] { return finished; }, 60000));
    // The message is evaluated only if the check fails, so an empty result is never dereferenced.
    EXPECT_FALSE(result) << result->toStdString();
    EXPECT_TRUE(QFile::exists(destination));
    EXPECT_FALSE(model().clip().videoExportProgress());
}

TEST_F(WorkspaceVideoLoadTest, DroppingTheClipDeletesARawRecordingOnlyOnceTheHistoryKeepsItsClip)
{
    m_sampler->releaseAll();
    QSignalSpy removed(&model().clip(), &ClipSession::recordingFileRemoved);
    const QImage frame = solidPicture(Qt::white, 160, 120);

    // An opened file is never deleted.
    ASSERT_EQ(open(m_clip), LoadOutcome::loaded);
    // Dropped without being kept in the history, and not a scratch recording: the user's own file
    // has to stay in place.
    model().clip().clearPendingVideo();
    EXPECT_TRUE(QFile::exists(m_clip));

    // A recording not exported stays for its card when another picture comes.
    const QString raw = scratchRecording();
    model().clip().adoptRecording(frame, QStringLiteral("Recording"), std::nullopt, std::nullopt, raw, 2, nullptr);
    EXPECT_TRUE(model().clip().pendingVideoIsScratch());
    // Setting another picture drops the clip just as clearPendingVideo() does, but nothing has
    // kept the recording, so the raw movie is its only copy.
    model().setImage(solidPicture(Qt::gray));
    EXPECT_FALSE(model().clip().isVideoPending());
    EXPECT_FALSE(model().clip().pendingVideoIsScratch());
    EXPECT_TRUE(QFile::exists(raw));
    EXPECT_EQ(removed.count(), 0);

    // Kept in the history: the raw movie goes, and its card is told.
    model().clip().adoptRecording(frame, QStringLiteral("Recording"), std::nullopt, std::nullopt, raw, 2, nullptr);
    // Gives the current entry a kept clip without running an export. This is the one difference
    // from the first drop, and it decides whether the raw file is deleted.
    WorkspaceModelTestAccess::setVideoClip(model(), QStringLiteral("KEPT.mov"), 2);
    model().clip().clearPendingVideo();
    EXPECT_FALSE(QFile::exists(raw));
    ASSERT_EQ(removed.count(), 1);
    // The signal carries the path of the deleted file, by which a card can tell whether it is its
    // own.
    EXPECT_EQ(removed.at(0).at(0).toString(), raw);
    EXPECT_FALSE(model().clip().currentVideoFilename());
    EXPECT_EQ(model().clip().videoDuration(), 0);
    EXPECT_EQ(model().clip().trimEnd(), 0);
    // Idle, not failed: a length of 0 counts as a failure only while there is a clip, as for the
    // recording without a length.
    EXPECT_EQ(model().clip().videoScan().phase, Phase::idle);
}

TEST_F(WorkspaceVideoLoadTest, AnOpeningOvertakenByOtherInputGivesUp)
{
    m_sampler->releaseAll();
    const QImage other = solidPicture(Qt::red, 40, 30);

    // Another picture while the clip's length is read: the clip is never
    // put behind it.
    QMetaObject::Connection replace = QObject::connect(&model(), &WorkspaceModel::inputImageChanged, &model(), [&] {
        // The size of 160 by 120 tells the clip's first frame from the 40 by 30 picture that
        // replaces it.
        if (model().inputImage() && model().inputImage()->size() == QSize(160, 120)) {
            QObject::disconnect(replace);
            // Put off to the event loop, so the picture is replaced after the model has finished
            // sending its signal and while the opening is still under way.
            QTimer::singleShot(0, &model(), [&] { model().setImage(other); });
        }
    });
    EXPECT_EQ(open(m_clip), LoadOutcome::superseded);
    EXPECT_FALSE(model().clip().isVideoPending());
    ASSERT_TRUE(model().inputImage());
    EXPECT_EQ(model().inputImage()->size(), other.size());

    // Another picture while the first frame is read.
    std::optional<LoadOutcome> outcome;
    model().clip().loadVideo(m_clip, [&](LoadOutcome o) { outcome = o; });
    // Follows loadVideo() with no event processed between them, so the new picture is in place
    // before the opening can deliver its frame.
    model().setImage(other);
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_EQ(*outcome, LoadOutcome::superseded);
    EXPECT_EQ(model().inputImage()->size(), other.size());

    // Two openings in a row: the later one wins.
    const QString second = m_root.filePath(QStringLiteral("second.mp4"));
    // A separate file, so that the pending path shows which of the two openings won.
    makeClip(second, 1);
    std::optional<LoadOutcome> first;
    model().clip().loadVideo(m_clip, [&](LoadOutcome o) { first = o; });
    EXPECT_EQ(open(second), LoadOutcome::loaded);
    // The overtaken opening still gets its answer: a caller can count on the callback even when
    // its clip is not shown.
    ASSERT_TRUE(waitFor([&] { return first.has_value(); }));
    EXPECT_EQ(*first, LoadOutcome::superseded);
    EXPECT_EQ(model().clip().pendingVideoURL(), second);
    // Gives a late step of the first opening time to arrive; the path checked again below must
    // still be the second clip's.
    settle();
    EXPECT_EQ(model().clip().pendingVideoURL(), second);
}
