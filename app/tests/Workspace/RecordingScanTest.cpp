/*
 * Checks how a recording scan publishes progress, finishes, fails, restarts and cancels, with a
 * scripted sampler in place of real video reading. A case scripts a path, starts the scan and
 * holds or releases the sampler, which runs off the test's thread while the test pumps its event
 * loop for queued reports. Scripts, stop tokens and released paths are shared between the two
 * threads under one lock. Cases that restart or cancel first wait until the sampler has been
 * called, and the fixture releases and drains the runs before the sampler is destroyed.
 */
#include "Workspace/RecordingScan.h"

#include "Foundation/BackgroundWork.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

using namespace veilbrook;

namespace {

// A sampler the test drives: each run reports its early fractions at once,
// waits until the test releases its file, reports its late fractions and
// then answers with a one-sample track or fails. It runs on even when asked
// to stop, as a sampler busy in a frame would, so only the scan's own checks
// keep a stale run out.
class FakeSampler {
public:
    struct Script {
        std::vector<double> early;
        std::vector<double> late;
        bool fail = false;
    };

    RecordingScan::Sampler sampler()
    {
        return [this](const QString& path, double, const DetectionEngine&,
                   const VideoRegionSampler::Progress& onProgress, std::stop_token stop) {
            // Copied under the lock, so that the reports and the wait below neither hold it nor
            // depend on later calls to script().
            Script script;
            {
                std::unique_lock held(m_lock);
                m_calls.push_back(path);
                // One token per path: a second run of the same file replaces the first run's
                // token, so stopRequested() speaks for the latest run.
                m_stops[path] = stop;
                // A path without a script gets an empty one here: no fractions, no failure, one
                // sample.
                script = m_scripts[path];
            }
            for (double fraction : script.early)
                onProgress(fraction);
            {
                std::unique_lock held(m_lock);
                // The wait gives up the lock, so release() can get in. A path released beforehand
                // passes at once, and after 10 seconds the run goes on unreleased, so a forgotten
                // release cannot block the pool for good.
                m_changed.wait_for(held, std::chrono::seconds(10), [&] { return m_released.contains(path); });
            }
            for (double fraction : script.late)
                onProgress(fraction);
            if (script.fail)
                throw Error("unreadable frame");
            VideoRegionTrack::Sample sample;
            sample.time = 0.5;
            return VideoRegionTrack({ sample });
        };
    }

    void script(const QString& path, Script script)
    {
        const std::lock_guard held(m_lock);
        m_scripts[path] = std::move(script);
    }
    void release(const QString& path)
    {
        const std::lock_guard held(m_lock);
        // Paths stay released, so a retry of the same file runs straight through.
        m_released.insert(path);
        m_changed.notify_all();
    }
    int calls() const
    {
        const std::lock_guard held(m_lock);
        return static_cast<int>(m_calls.size());
    }
    bool stopRequested(const QString& path) const
    {
        const std::lock_guard held(m_lock);
        // A lookup that adds no entry: a path whose run has not reached the sampler yet answers
        // false.
        const auto it = m_stops.find(path);
        return it != m_stops.end() && it->second.stop_requested();
    }

private:
    // Guards the members below, which the worker fills while the test reads them; mutable because
    // the const queries lock it too.
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QString> m_calls;
    std::map<QString, Script> m_scripts;
    std::map<QString, std::stop_token> m_stops;
    std::set<QString> m_released;
};

bool until(const std::function<bool()>& done)
{
    // qWaitFor keeps the event loop running, without which queued reports would not arrive. It
    // gives up after 5 s, sooner than the sampler's own 10 s.
    return QTest::qWaitFor(done, 5000);
}

// Lets queued progress reports and deliveries arrive.
void settle()
{
    // Several short rounds, about 25 ms in all, since handling one event can queue another and a
    // worker may still be finishing.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QTest::qWait(5);
    }
}

QUrl movie(const char* name)
{
    // The file need not exist, as the fake sampler does not open it. The scan takes the URL, while
    // the sampler's maps are keyed by the local path, /scratch/a.mov for a.mov.
    return QUrl::fromLocalFile(QStringLiteral("/scratch/") + QLatin1String(name));
}

class RecordingScanTest : public ::testing::Test {
protected:
    ~RecordingScanTest() override
    {
        // Nothing may stay waiting once a case ends.
        for (const char* name : { "a.mov", "b.mov" })
            fake.release(movie(name).toLocalFile());
        // The sampler's closure points at `fake`, so the runs must be over before the members are
        // destroyed, right after this body.
        backgroundPool().waitForDone();
        settle();
    }

    std::unique_ptr<RecordingScan> makeScan(double duration)
    {
        auto scan = std::make_unique<RecordingScan>(duration);
        scan->setSampler(fake.sampler());
        return scan;
    }

    FakeSampler fake;
    DetectionEngine engine;
};

} // namespace

TEST_F(RecordingScanTest, TheEstimateAndTheTimeLeftFollowTheDurationAndTheProgress)
{
    struct Case {
        double duration;
        double estimate;
        const char* remaining;
    };
    // The estimate is 2.6 times the duration with a floor of 1: 60 gives 156 s, or 2.6 min, told
    // as 3; 10 gives 26 s, told as 30; 0.38 gives 0.988, raised to 1.
    for (const Case& c : { Case { 60, 156, "about 3 min" }, Case { 10, 26, "about 30 seconds" },
             Case { 0.38, 1, "a few seconds" }, Case { 0, 1, "a few seconds" } }) {
        RecordingScan scan(c.duration);
        EXPECT_DOUBLE_EQ(scan.estimatedSeconds(), c.estimate) << c.duration;
        EXPECT_EQ(scan.state(), RecordingScan::State::scanning);
        EXPECT_EQ(scan.progress(), 0);
        EXPECT_FALSE(scan.scannedURL());
        EXPECT_FALSE(scan.running());
        EXPECT_EQ(scan.remainingDescription(), QString::fromLatin1(c.remaining)) << c.duration;
    }

    // At 0.95 of a minute's recording, 7.8 s remain.
    auto scan = makeScan(60);
    // An early fraction, so the scan stands at 0.95 while its run is still held open.
    fake.script(movie("a.mov").toLocalFile(), { .early = { 0.95 } });
    std::vector<double> mirrored;
    QObject::connect(scan.get(), &RecordingScan::progressChanged, [&] { mirrored.push_back(scan->progress()); });
    scan->start(movie("a.mov"), 60, engine);
    ASSERT_TRUE(until([&] { return scan->progress() == 0.95; }));
    EXPECT_EQ(scan->remainingDescription(), QStringLiteral("a few seconds"));
    EXPECT_EQ(mirrored, std::vector<double>({ 0.95 }));
    fake.release(movie("a.mov").toLocalFile());
    ASSERT_TRUE(until([&] { return scan->state() == RecordingScan::State::done; }));
    ASSERT_TRUE(scan->track());
    EXPECT_EQ(scan->track()->samples().size(), 1u);
    EXPECT_FALSE(scan->remainingDescription());
    // The last published fraction stays.
    EXPECT_EQ(scan->progress(), 0.95);
}

TEST_F(RecordingScanTest, ARecordingWithoutLengthFailsAtOnceWithoutReadingTheFile)
{
    // NaN is listed besides zero and a negative because it fails every ordered comparison: a plain
    // `duration <= 0` would let it through.
    for (double duration : { 0.0, -1.0, std::nan("") }) {
        auto scan = makeScan(duration);
        // A fresh scan already reads scanning, yet start() announces that state again, hence two
        // signals below.
        QSignalSpy states(scan.get(), &RecordingScan::stateChanged);
        scan->start(movie("a.mov"), duration, engine);
        EXPECT_EQ(scan->state(), RecordingScan::State::failed) << duration;
        EXPECT_EQ(scan->scannedURL(), movie("a.mov"));
        EXPECT_FALSE(scan->running());
        EXPECT_EQ(states.count(), 2); // scanning, then failed
    }
    // A run started by mistake would reach the sampler on another thread, so give it time to be
    // counted.
    settle();
    EXPECT_EQ(fake.calls(), 0);
}

TEST_F(RecordingScanTest, ARestartStopsTheFirstRunAndNeverShowsItsProgressOrResult)
{
    auto scan = makeScan(20);
    const QString first = movie("a.mov").toLocalFile();
    const QString second = movie("b.mov").toLocalFile();
    // Late, so that the first run reports after the second has taken over; the second reports
    // early, to show progress while it is held.
    fake.script(first, { .late = { 0.9 } });
    fake.script(second, { .early = { 0.25 } });
    std::vector<double> mirrored;
    QObject::connect(scan.get(), &RecordingScan::progressChanged, [&] { mirrored.push_back(scan->progress()); });

    scan->start(movie("a.mov"), 20, engine);
    // The first run must have reached the sampler before the restart: until then no stop token is
    // recorded and stopRequested() would answer false.
    ASSERT_TRUE(until([&] { return fake.calls() == 1; }));
    scan->start(movie("b.mov"), 20, engine);
    EXPECT_TRUE(fake.stopRequested(first));
    EXPECT_EQ(scan->scannedURL(), movie("b.mov"));
    ASSERT_TRUE(until([&] { return scan->progress() == 0.25; }));

    // The first run ends late, with progress and a track: neither shows.
    fake.release(first);
    settle();
    EXPECT_EQ(scan->progress(), 0.25);
    EXPECT_EQ(scan->state(), RecordingScan::State::scanning);
    EXPECT_TRUE(scan->running());

    fake.release(second);
    ASSERT_TRUE(until([&] { return scan->state() == RecordingScan::State::done; }));
    settle();
    // A single entry: the first run's 0.9 was dropped, and the restart sent nothing because
    // progress still stood at 0.
    EXPECT_EQ(mirrored, std::vector<double>({ 0.25 }));
    EXPECT_FALSE(fake.stopRequested(second));
}

TEST_F(RecordingScanTest, CancelFailsARunningScanAndKeepsAFinishedOne)
{
    auto scan = makeScan(20);
    const QString path = movie("a.mov").toLocalFile();
    fake.script(path, { .late = { 0.7 } });
    QSignalSpy ended(scan.get(), &RecordingScan::runEnded);
    scan->start(movie("a.mov"), 20, engine);
    ASSERT_TRUE(until([&] { return fake.calls() == 1; }));
    scan->cancel();
    EXPECT_EQ(scan->state(), RecordingScan::State::failed);
    EXPECT_FALSE(scan->running());
    // Checked without pumping events: cancel() announces the end itself and does not wait for the
    // sampler, which is still held.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_TRUE(fake.stopRequested(path));
    // The cancelled run's late report and track are dropped.
    fake.release(path);
    settle();
    EXPECT_EQ(scan->state(), RecordingScan::State::failed);
    EXPECT_EQ(scan->progress(), 0);
    // Cancelling again changes nothing.
    scan->cancel();
    EXPECT_EQ(scan->state(), RecordingScan::State::failed);

    // A retry runs afresh; a cancel after it finished keeps the regions.
    fake.script(path, {});
    // The path is still released from above, so this run ends without another release().
    scan->start(movie("a.mov"), 20, engine);
    ASSERT_TRUE(until([&] { return scan->state() == RecordingScan::State::done; }));
    scan->cancel();
    EXPECT_EQ(scan->state(), RecordingScan::State::done);
    EXPECT_TRUE(scan->track());
}

TEST_F(RecordingScanTest, ASamplerFailureFailsTheScanAndEqualValuesNotifyNoOne)
{
    auto scan = makeScan(20);
    const QString path = movie("a.mov").toLocalFile();
    fake.script(path, { .early = { 0.5, 0.5 }, .fail = true });
    // Released ahead of the start, so the run goes through both reports to its failure without a
    // pause.
    fake.release(path);
    QSignalSpy progress(scan.get(), &RecordingScan::progressChanged);
    QSignalSpy urls(scan.get(), &RecordingScan::scannedURLChanged);
    scan->start(movie("a.mov"), 20, engine);
    ASSERT_TRUE(until([&] { return scan->state() == RecordingScan::State::failed; }));
    settle();
    EXPECT_EQ(scan->progress(), 0.5);
    EXPECT_EQ(progress.count(), 1);
    EXPECT_FALSE(scan->track());

    // The same file again: the location is unchanged, progress goes back to 0.
    fake.script(path, {});
    scan->start(movie("a.mov"), 20, engine);
    // Read before events are handled, so start() itself resets the progress. Its two signals are
    // for 0.5 and for the return to 0; the URL's one is from the first start.
    EXPECT_EQ(urls.count(), 1);
    EXPECT_EQ(progress.count(), 2);
    ASSERT_TRUE(until([&] { return scan->state() == RecordingScan::State::done; }));
}
