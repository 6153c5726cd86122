/*
 * Drives a RecordingController through whole recordings against fakes for the desktop, the screen
 * listing, the timers, the session, the scratch files and the scan. Timers are only queued, and a
 * test fires them by hand; work on background threads is awaited with until(). A typical test sets
 * the stored settings and the fakes' answers, calls toggle() to start, fires the short timers,
 * calls toggle() again to stop, then checks the phase, the cards, the alerts and the removed
 * paths. The last test reads a real movie instead.
 */
#include "Recording/RecordingController.h"

#include "Capture/CaptureEngine.h"
#include "Capture/CaptureStore.h"
#include "Foundation/AppRouter.h"
#include "Foundation/BackgroundWork.h"
#include "Support/FakeCaptureDesktopSupport.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonValue>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

using namespace veilbrook;

namespace {

// Must differ from 99, the id that the vanished-display case puts in its place.
constexpr std::uint32_t mainDisplay = 7;

// One display whose size in points has fractions, so the pixel size shows
// its truncation.
ShareableContent oneDisplay()
{
    // At scale 2 this gives 401.4 × 200.8 pixels. Truncated that is 401 × 200, while rounding
    // would give 401 × 201, so the height tells the two apart.
    ShareableContent content;
    content.displays.push_back({ mainDisplay, "DP-1", QRectF(0, 0, 200.7, 100.4), QRect(0, 0, 201, 100), 1.0, true });
    return content;
}

// What the screen lists, call by call. Called from background threads.
class FakeScreen final : public ScreenSource {
public:
    ShareableContent content() override
    {
        const std::lock_guard held(m_lock);
        // The count goes up before the answer is chosen, so a listing that throws uses up its
        // entry and the next call moves on to the following one.
        const std::size_t call = m_listings++;
        if (call < listed.size() && !listed[call])
            throw ScreenListingError("no display");
        if (call < listed.size())
            return *listed[call];
        return oneDisplay();
    }
    // Null images are enough, as no test here looks at a grabbed still.
    QImage grabDisplayArea(const QRect&, const QSize&, const std::vector<std::uint32_t>&, bool) override { return {}; }
    QImage grabWindow(std::uint32_t, const QSize&, bool) override { return {}; }

    // Listing n answers with listed[n] (nothing: the listing fails); later
    // listings with oneDisplay().
    std::vector<std::optional<ShareableContent>> listed;

private:
    std::mutex m_lock;
    std::size_t m_listings = 0;
};

// A session whose start and stop answer as the test set them.
class FakeSession final : public RecordingSession {
public:
    void start() override
    {
        // Blocks the calling thread, looking again every millisecond, until the test clears the
        // flag. If start() ran on the test's own thread, the flag could never be cleared.
        while (held && held->load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Thrown before started is set, so a refused session does not read as started.
        if (startFailure)
            throw *startFailure;
        started = true;
    }
    Outcome stop() override
    {
        // Set ahead of both throws, so a stop that fails still shows that it was asked for.
        // Cancellation is checked first and hides a stopFailure set along with it.
        stopped = true;
        if (stopCancelled)
            throw Cancelled();
        if (stopFailure)
            throw *stopFailure;
        return outcome;
    }

    // Borrowed from the fixture and shared by its sessions, so clearing one flag releases every
    // start that waits on it; null means no waiting.
    const std::atomic<bool>* held = nullptr; // start waits while set
    std::optional<Failure> startFailure;
    std::optional<Failure> stopFailure;
    bool stopCancelled = false;
    Outcome outcome;
    bool started = false;
    bool stopped = false;
};

// A timer the controller asked for, kept until a test fires it. No time is measured: the delay
// only serves to tell timers apart and to be compared.
struct PendingTimer {
    std::chrono::milliseconds delay;
    // Runs the work unless its context is gone.
    std::function<void()> then;
};

// Keeps the event loop running while it polls, so that results posted from other threads can be
// delivered. Returns false after 5 seconds, which is why callers wrap it in an assertion.
bool until(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 5000);
}

// Owns the fakes and the controller built on them. The callbacks given to the controller capture
// this fixture, so background work must have ended before its members are destroyed; TearDown
// waits for the pool for that reason.
class RecordingControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A settings file in a temporary folder of its own keeps stored values from passing from
        // one test to another.
        defaults = std::make_unique<UserDefaults>(m_home.filePath(QStringLiteral("settings.json")));
        screen = std::make_shared<FakeScreen>();
        controller = makeController();
    }
    void TearDown() override
    {
        // Has to come first: a start still waiting on this flag would loop for ever, and a pool
        // thread caught in it would keep waitForDone() from returning.
        startHeld = false;
        controller.reset();
        // Scans still reading call this fixture's sampler.
        for (RecordingItem* item : store.recordings())
            item->scan->cancel();
        backgroundPool().waitForDone();
        // Deferred deletes are normally carried out by the event loop, which is not running here,
        // so they are delivered by hand while the fixture's members still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Connects a controller to the fakes and puts the desktop back to known values. It may be
    // called again within a test, for instance after screen was replaced; the store, the queued
    // timers and the path counter carry over.
    std::unique_ptr<RecordingController> makeController()
    {
        desktop.frontmost = QStringLiteral("Editor");
        desktop.screen = QGuiApplication::primaryScreen();
        // The fake clock is set to one fixed time, so start times and recording names can be
        // compared exactly.
        desktop.clock = QDateTime(QDate(2026, 3, 4), QTime(9, 5, 3));
        // The work is moved into the queue and not run here, so a delay passes only when a test
        // fires it.
        scheduler.onSchedule = [this](test::StepScheduler::Step step) {
            timers.push_back({ step.delay, std::move(step.fire) });
        };
        RecordingScratchAccess scratch {
            .makeOutputPath =
                [this] {
                    const std::lock_guard held(m_lock);
                    // Counts from 1 across the whole test and not per controller, so the number
                    // tells which request a path belongs to. No file is created.
                    return QStringLiteral("/scratch/%1.mov").arg(++m_paths);
                },
            .remove =
                [this](const QString& path) {
                    const std::lock_guard held(m_lock);
                    removed << path;
                },
            .sweep = [] {},
        };
        return std::make_unique<RecordingController>(RecordingController::Dependencies { .store = store,
            .router = router,
            .defaults = *defaults,
            .engine = std::make_shared<CaptureEngine>(*defaults, screen),
            .desktop = desktop,
            .scheduler = scheduler,
            .makeSession
            = [this](const RecordingSession::Configuration& configuration) -> std::unique_ptr<RecordingSession> {
                const std::lock_guard held(m_lock);
                // Noted before factoryFails is looked at, so a request that ends in a failed
                // factory is listed here too.
                configurations.push_back(configuration);
                if (factoryFails)
                    throw RecordingSession::Failure(
                        RecordingSession::FailureKind::startFailed, QStringLiteral("no screen grabber"));
                auto session = std::make_unique<FakeSession>();
                session->held = &startHeld;
                session->startFailure = nextStartFailure;
                session->stopFailure = nextStopFailure;
                session->stopCancelled = nextStopCancelled;
                session->outcome = nextOutcome;
                // The caller takes ownership and the fixture keeps a bare pointer. Tests may
                // follow it only while the recording runs, because the controller lets go of the
                // session afterwards.
                sessions.push_back(session.get());
                return session;
            },
            .scratch = scratch,
            .detectionEngine = DetectionEngine(),
            .sampler =
                [this](const QString& path, double duration, const DetectionEngine&,
                    const VideoRegionSampler::Progress&, std::stop_token) {
                    // Notes the call and returns an empty track at once, so a scan can finish
                    // although no movie exists at the path.
                    const std::lock_guard held(m_lock);
                    scanned.emplace_back(path, duration);
                    return VideoRegionTrack();
                },
            .firstFrame =
                [this](const QString& path) {
                    framesRead << path;
                    // This failure follows a stop that succeeded, so it covers a movie that was
                    // written but cannot become a card.
                    if (firstFrameFails)
                        throw Error("unreadable movie");
                    // The card test looks for this 8 × 6 size to see that the picture read here
                    // reached the card.
                    QImage frame(8, 6, QImage::Format_RGBA8888_Premultiplied);
                    frame.fill(Qt::darkCyan);
                    return frame;
                } });
    }

    RecordingController::Phase::Kind kind() const { return controller->phase().kind; }

    // One second or less takes in the countdown ticks and the 80 ms pause before the session
    // starts, but not the 30-second time-out.
    bool shortTimerPending() const
    {
        return std::any_of(timers.begin(), timers.end(),
            [](const PendingTimer& timer) { return timer.delay <= std::chrono::seconds(1); });
    }

    // Fires every pending timer of a second or less, in order, including
    // those they set; the start's time-out stays pending.
    void fireShortTimers()
    {
        for (;;) {
            const auto next = std::find_if(timers.begin(), timers.end(),
                [](const PendingTimer& timer) { return timer.delay <= std::chrono::seconds(1); });
            if (next == timers.end())
                return;
            // The timer leaves the list before its work runs, because that work may queue another
            // one, and growing the vector would invalidate the iterator. The search then begins
            // again from the front, which is how newly set timers are found.
            PendingTimer timer = std::move(*next);
            timers.erase(next);
            timer.then();
        }
    }

    // Fires the oldest pending timer whose context still exists.
    void fireNextTimer()
    {
        // A failed ASSERT in a helper ends the helper alone; the test that called it goes on.
        ASSERT_FALSE(timers.empty());
        PendingTimer timer = std::move(timers.front());
        timers.erase(timers.begin());
        timer.then();
    }

    // From idle to a running recording, the countdown fired through.
    void recordUntilRunning()
    {
        controller->toggle();
        // With a countdown the phase leaves starting by itself, and after an early failure it goes
        // to idle. With the countdown at 0 it stays at starting, and the queued 80 ms timer is the
        // only sign that the start can go on.
        ASSERT_TRUE(until([&] { return kind() != RecordingController::Phase::Kind::starting || shortTimerPending(); }));
        // Every countdown tick sets the next one at once.
        fireShortTimers();
        // This ends on recording or on idle after a failure, so a test that needs a running
        // recording has to check kind() itself.
        ASSERT_TRUE(until([&] { return kind() != RecordingController::Phase::Kind::starting; }));
    }

    // A running recording stopped and finished.
    void stopAndFinish()
    {
        // While recording, toggle() means stop. A failed save ends in idle as well, so coming back
        // from here does not prove that a card was made.
        controller->toggle();
        ASSERT_TRUE(until([&] { return kind() == RecordingController::Phase::Kind::idle; }));
    }

    QTemporaryDir m_home;
    test::FakeCaptureDesktop desktop;
    test::StepScheduler scheduler;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<FakeScreen> screen;
    CaptureStore store;
    AppRouter router;
    std::unique_ptr<RecordingController> controller;

    // Oldest first: new timers are added at the end and fired ones are taken out.
    std::vector<PendingTimer> timers;
    // Atomic because a waiting session reads it on another thread while the test writes it.
    std::atomic<bool> startHeld { false };
    bool factoryFails = false;
    // Looked up when the frame is read, unlike the next… values, so it can still be changed during
    // a recording.
    bool firstFrameFails = false;
    // The next… values are copied into a session when the factory makes it. Set them before the
    // start; later changes do not reach a session that already exists.
    std::optional<RecordingSession::Failure> nextStartFailure;
    std::optional<RecordingSession::Failure> nextStopFailure;
    bool nextStopCancelled = false;
    RecordingSession::Outcome nextOutcome { .duration = 4.4 };
    // Another name for the desktop's own list, so clearing it here clears it there. The desktop
    // has to be declared above it for the reference to bind to a finished object.
    QStringList& alerts = desktop.alerts;
    QStringList& notices = desktop.notices;
    QStringList framesRead;

    // The fakes hold this whenever they write the members below, since they may be called from
    // background threads.
    std::mutex m_lock;
    int m_paths = 0;
    QStringList removed;
    std::vector<RecordingSession::Configuration> configurations;
    std::vector<FakeSession*> sessions;
    std::vector<std::pair<QString, double>> scanned;
};

} // namespace

TEST_F(RecordingControllerTest, TheCountdownAndFrameRateSettingsTakeOnlyIntegers)
{
    struct Case {
        QJsonValue stored;
        int countdown;
        int fps;
    };
    // Each value is stored under both settings. The countdown is held between 0 and
    // longestCountdown, so -4 gives 0 and 1e9 gives the limit. The frame rate is not clamped: 24
    // and 120 both fall back to 30, and only 60 gives 60. A string, a boolean or 2.5 counts as no
    // setting and gives 3 and 30, while 60.0 is accepted as a whole number.
    const Case cases[] = {
        { QJsonValue(), 3, 30 },
        { QJsonValue(QStringLiteral("60")), 3, 30 },
        { QJsonValue(true), 3, 30 },
        { QJsonValue(2.5), 3, 30 },
        { QJsonValue(60), 60, 60 },
        { QJsonValue(60.0), 60, 60 },
        { QJsonValue(30), 30, 30 },
        { QJsonValue(24), 24, 30 },
        { QJsonValue(120), 120, 30 },
        { QJsonValue(1), 1, 30 },
        { QJsonValue(0), 0, 30 },
        { QJsonValue(-4), 0, 30 },
        { QJsonValue(1e9), RecordingController::longestCountdown, 30 },
    };
    for (const Case& c : cases) {
        if (c.stored.isUndefined()) {
            defaults->remove(stored::settingRecordingCountdownSeconds);
            defaults->remove(stored::settingRecordingFPS);
        } else {
            defaults->setValue(stored::settingRecordingCountdownSeconds, c.stored);
            defaults->setValue(stored::settingRecordingFPS, c.stored);
        }
        EXPECT_EQ(RecordingController::countdownSeconds(*defaults), c.countdown)
            << c.stored.toVariant().toString().toStdString();
        EXPECT_EQ(RecordingController::framesPerSecond(*defaults), c.fps)
            << c.stored.toVariant().toString().toStdString();
    }
}

TEST_F(RecordingControllerTest, TheNameRoundsTheDurationHalfAwayFromZero)
{
    const QDateTime at(QDate(2026, 3, 4), QTime(9, 5, 3));
    // 2.5 tells the rounding rules apart: away from zero gives 3, half to even would give 2. With
    // 59.6 the rounding must come before the split into minutes, or the name would read 0:60. 4505
    // is 75 × 60 + 5, and the minutes run on past an hour. Negative and NaN durations read as
    // zero.
    const std::pair<double, const char*> cases[] = {
        { 59.6, "(1:00)" },
        { 4.4, "(0:04)" },
        { 2.5, "(0:03)" },
        { 4505, "(75:05)" },
        { -3, "(0:00)" },
        { std::nan(""), "(0:00)" },
    };
    for (const auto& [duration, ending] : cases)
        EXPECT_EQ(RecordingController::recordingName(duration, at),
            QStringLiteral("Recording 2026-03-04 at 09.05.03 ") + QLatin1String(ending))
            << duration;
}

TEST_F(RecordingControllerTest, ACountdownLeadsToARecordingWhoseStopMakesTheFirstCard)
{
    defaults->setValue(stored::settingRecordingCountdownSeconds, 2);
    defaults->setValue(stored::settingRecordingFPS, 60);
    defaults->setValue(stored::settingCaptureShowsCursor, true);
    desktop.screen = nullptr; // no screen for the display: the pixels are taken at scale 2
    controller->toggle();
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::starting);
    // The countdown has to be awaited because the screen is listed first, and until that answers
    // the phase is starting.
    ASSERT_TRUE(until([&] { return kind() == RecordingController::Phase::Kind::countdown; }));
    EXPECT_EQ(controller->phase(), RecordingController::Phase::countdown(2));
    EXPECT_EQ(controller->hud().stage(), RecordingHUDController::Stage::countdown(2));
    EXPECT_EQ(controller->hud().shownTime(), QStringLiteral("2"));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].delay, std::chrono::seconds(1));

    // Two seconds take two ticks: the first goes from 2 to 1, the second ends the countdown
    // without showing a 0.
    fireNextTimer();
    EXPECT_EQ(controller->phase(), RecordingController::Phase::countdown(1));
    EXPECT_EQ(controller->hud().stage(), RecordingHUDController::Stage::countdown(1));
    fireNextTimer();
    // The panel switches to the recording before the session starts; the
    // button does nothing meanwhile.
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::starting);
    const QDateTime startedAt(QDate(2026, 3, 4), QTime(9, 5, 3));
    EXPECT_EQ(controller->hud().stage(), RecordingHUDController::Stage::recording(startedAt));
    EXPECT_EQ(controller->sourceApp(), QStringLiteral("Editor"));
    controller->toggle();
    // Still one timer, so the ignored press queued nothing. The one pending is the 80 ms pause,
    // and no session is asked for until it fires.
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].delay, std::chrono::milliseconds(80));
    EXPECT_TRUE(configurations.empty());
    fireNextTimer();
    ASSERT_TRUE(until([&] { return kind() == RecordingController::Phase::Kind::recording; }));
    EXPECT_EQ(controller->phase(), RecordingController::Phase::recording(startedAt));
    ASSERT_EQ(configurations.size(), 1u);
    const RecordingSession::Configuration& configuration = configurations[0];
    EXPECT_EQ(configuration.display.displayID, mainDisplay);
    EXPECT_EQ(configuration.pixelWidth, 401); // 200.7 × 2, truncated
    EXPECT_EQ(configuration.pixelHeight, 200);
    EXPECT_EQ(configuration.fps, 60);
    EXPECT_TRUE(configuration.showsCursor);
    EXPECT_TRUE(configuration.maskDisplayLocalRects.empty());
    EXPECT_TRUE(configuration.windowsToMask);
    EXPECT_EQ(configuration.outputPath, QStringLiteral("/scratch/1.mov"));
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0]->started);

    // The fake hands out its outcome when stopped, so a change made now still counts. The card
    // keeps 59.6 as its duration, while its name shows the rounded 1:00.
    sessions[0]->outcome.duration = 59.6;
    stopAndFinish();
    EXPECT_FALSE(controller->hud().isShown());
    ASSERT_EQ(store.recordings().size(), 1u);
    const RecordingItem* item = store.recordings().front();
    EXPECT_EQ(item->rawURL, QUrl::fromLocalFile(QStringLiteral("/scratch/1.mov")));
    EXPECT_EQ(item->duration, 59.6);
    EXPECT_EQ(item->name, QStringLiteral("Recording 2026-03-04 at 09.05.03 (1:00)"));
    EXPECT_EQ(item->firstFrame.size(), QSize(8, 6));
    EXPECT_EQ(item->redactionSource, (RedactionSource { RedactionSource::Kind::recording, QStringLiteral("Editor") }));
    EXPECT_EQ(item->scan->scannedURL(), item->rawURL);
    ASSERT_TRUE(until([&] { return item->scan->state() == RecordingScan::State::done; }));
    EXPECT_EQ(scanned, (std::vector<std::pair<QString, double>> { { QStringLiteral("/scratch/1.mov"), 59.6 } }));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_TRUE(removed.isEmpty());
    EXPECT_FALSE(controller->hasSession());

    // Without a countdown the next recording starts at once and goes first.
    defaults->setValue(stored::settingRecordingCountdownSeconds, 0);
    recordUntilRunning();
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::recording);
    stopAndFinish();
    ASSERT_EQ(store.recordings().size(), 2u);
    EXPECT_EQ(store.recordings().front()->rawURL, QUrl::fromLocalFile(QStringLiteral("/scratch/2.mov")));
    // The 59.6 was set on the first session alone; this one has the 4.4 of nextOutcome, hence
    // 0:04.
    EXPECT_EQ(store.recordings().front()->name, QStringLiteral("Recording 2026-03-04 at 09.05.03 (0:04)"));
}

TEST_F(RecordingControllerTest, ACancelledCountdownThatWakesAfterANewRequestTouchesNothing)
{
    controller->toggle();
    ASSERT_TRUE(until([&] { return kind() == RecordingController::Phase::Kind::countdown; }));
    EXPECT_EQ(controller->phase(), RecordingController::Phase::countdown(3));
    controller->toggle(); // cancel
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::idle);
    EXPECT_FALSE(controller->hud().isShown());
    controller->toggle(); // and ask again within the second
    ASSERT_TRUE(until([&] { return kind() == RecordingController::Phase::Kind::countdown; }));
    // Cancelling leaves the old timer in the queue next to the new one, so its callback must find
    // out for itself that its request is over.
    ASSERT_EQ(timers.size(), 2u);

    // The first request's tick comes first and ends silently.
    fireNextTimer();
    EXPECT_EQ(controller->phase(), RecordingController::Phase::countdown(3));
    EXPECT_EQ(controller->hud().stage(), RecordingHUDController::Stage::countdown(3));
    fireShortTimers();
    ASSERT_TRUE(until([&] { return kind() == RecordingController::Phase::Kind::recording; }));
    // A single configuration shows that the two countdowns did not lead to two sessions.
    EXPECT_EQ(configurations.size(), 1u);
    stopAndFinish();
    EXPECT_EQ(store.recordings().size(), 1u);
}

TEST_F(RecordingControllerTest, AFailedStartEndsIdleWithItsReasonAndLeavesNoFile)
{
    defaults->setValue(stored::settingRecordingCountdownSeconds, 0);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString text;
        bool pathMade;
    };
    // pathMade says whether the start got as far as asking for an output path, and so whether
    // there is one to remove.
    const std::vector<Case> cases = {
        { "session refuses",
            [&] {
                nextStartFailure
                    = RecordingSession::Failure(RecordingSession::FailureKind::startFailed, QStringLiteral("busy"));
            },
            QStringLiteral("Could not start the recording. Could not start writing: busy"), true },
        { "no session can be made", [&] { factoryFails = true; },
            QStringLiteral("Could not start the recording. Could not start writing: no screen grabber"), true },
        { "display gone",
            [&] {
                // One start lists the screen twice. The first listing offers display 7, the second
                // only 99, so the display is lost in between, before a path is asked for.
                ShareableContent moved = oneDisplay();
                moved.displays.front().displayID = 99;
                screen->listed = { oneDisplay(), moved };
            },
            QStringLiteral("Could not start the recording. The display to record is no longer available."), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake counts its listings, so every case needs a new one, and a new controller too,
        // because the previous one still holds the old screen.
        screen = std::make_shared<FakeScreen>();
        nextStartFailure.reset();
        factoryFails = false;
        c.arrange();
        controller = makeController();
        alerts.clear();
        removed.clear();
        recordUntilRunning();
        EXPECT_EQ(kind(), RecordingController::Phase::Kind::idle);
        // The fake desktop records an alert as its title and its text joined by a bar.
        EXPECT_EQ(alerts, QStringList { RecordingController::failureTitle + u'|' + c.text });
        EXPECT_FALSE(controller->hud().isShown());
        EXPECT_FALSE(controller->hasSession());
        EXPECT_TRUE(store.recordings().empty());
        // A path that was handed out is removed again.
        EXPECT_EQ(
            removed, c.pathMade ? QStringList { QStringLiteral("/scratch/%1.mov").arg(m_paths) } : QStringList {});
    }
}

TEST_F(RecordingControllerTest, AStartThatNeverAnswersIsGivenUpAndItsLateSessionStopped)
{
    defaults->setValue(stored::settingRecordingCountdownSeconds, 0);
    startHeld = true;
    controller->toggle();
    // The phase is starting from the first moment and tells nothing here, so the wait looks for
    // the 80 ms timer instead.
    ASSERT_TRUE(until([&] { return !timers.empty(); }));
    fireShortTimers();
    ASSERT_TRUE(until([&] { return !sessions.empty(); }));
    ASSERT_EQ(timers.size(), 1u);
    EXPECT_EQ(timers[0].delay, std::chrono::seconds(30));
    controller->toggle(); // ignored while starting
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::starting);
    // Fires the time-out while start() is still blocked, so the controller must return to idle
    // without waiting for the session.
    fireNextTimer();
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::idle);
    EXPECT_FALSE(controller->hud().isShown());
    EXPECT_EQ(alerts,
        QStringList { RecordingController::failureTitle
            + QStringLiteral("|Could not start the recording. The screen grabber did not start in time.") });

    // It starts after all: stopped at once (then its movie is removed), no card.
    startHeld = false;
    // The phase is idle already, so the removed path is what shows that the late session was dealt
    // with. It is read under the lock because remove may run on another thread.
    ASSERT_TRUE(until([&] {
        const std::lock_guard held(m_lock);
        return removed == QStringList { QStringLiteral("/scratch/1.mov") };
    }));
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::idle);
    EXPECT_FALSE(controller->hasSession());
    EXPECT_TRUE(store.recordings().empty());

    // The next request starts afresh.
    recordUntilRunning();
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::recording);
}

TEST_F(RecordingControllerTest, AScreenThatCannotBeListedAsksForPermission)
{
    // The empty entry makes the first listing throw ScreenListingError, which leads to the
    // permission guidance and not to an alert.
    screen->listed = { std::nullopt };
    controller->toggle();
    ASSERT_TRUE(until([&] { return desktop.permissionGuidance.size() == 1; }));
    EXPECT_EQ(desktop.permissionGuidance.front(), CaptureDesktop::ScreenUse::recording);
    EXPECT_EQ(kind(), RecordingController::Phase::Kind::idle);
    EXPECT_FALSE(controller->hud().isShown());
    EXPECT_TRUE(alerts.isEmpty());
}

TEST_F(RecordingControllerTest, AFailedSaveSaysWhyAndRemovesTheMovieExceptAfterATimeOut)
{
    defaults->setValue(stored::settingRecordingCountdownSeconds, 0);
    struct Case {
        const char* name;
        std::optional<RecordingSession::Failure> stopFailure;
        bool firstFrameFails;
        QString text;
        bool removes;
        // Kept apart from stopFailure because the session then throws Cancelled, a type of its
        // own.
        bool cancelled = false;
    };
    // The order matters: every case uses up one path, so the timed-out case must stay fourth to
    // match the /scratch/4.mov in its text. It is also the one case that keeps its file, since the
    // writer may still finish it and the alert says that nothing was deleted.
    const std::vector<Case> cases = {
        { "writer failed",
            RecordingSession::Failure(RecordingSession::FailureKind::writeFailed, QStringLiteral("disk full")), false,
            QStringLiteral("The recording could not be saved. Writing failed: disk full"), true },
        { "nothing captured", RecordingSession::Failure(RecordingSession::FailureKind::noFramesCaptured), false,
            QStringLiteral("The recording could not be saved. No frames were captured."), true },
        { "first frame unreadable", std::nullopt, true,
            QStringLiteral("The recording could not be saved. unreadable movie"), true },
        { "timed out", RecordingSession::Failure(RecordingSession::FailureKind::finishTimedOut), false,
            QStringLiteral("The recording is taking too long to save and VeilBrook has stopped waiting for it.\n\n"
                           "Nothing has been deleted. If the file finishes writing you will find it at:\n"
                           "/scratch/4.mov\n\n"
                           "It is removed automatically the next time VeilBrook starts."),
            false },
        { "cancelled", std::nullopt, false, QStringLiteral("The recording could not be saved. It was cancelled."), true,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nextStopFailure = c.stopFailure;
        nextStopCancelled = c.cancelled;
        firstFrameFails = c.firstFrameFails;
        alerts.clear();
        removed.clear();
        recordUntilRunning();
        ASSERT_EQ(kind(), RecordingController::Phase::Kind::recording);
        // The list is not cleared between cases, so the last entry is the one for this recording.
        const QString path = configurations.back().outputPath;
        stopAndFinish();
        EXPECT_EQ(alerts, QStringList { RecordingController::failureTitle + u'|' + c.text });
        EXPECT_EQ(removed, c.removes ? QStringList { path } : QStringList {});
        EXPECT_TRUE(store.recordings().empty());
        EXPECT_FALSE(controller->hasSession());
    }
}

TEST_F(RecordingControllerTest, ARecordingCutShortBecomesACardAndTheUserIsTold)
{
    defaults->setValue(stored::settingRecordingCountdownSeconds, 0);
    // The reason here differs on purpose from the "gone" passed to the callback below, so the
    // notice shows which of the two the user is told: the one in the outcome.
    nextOutcome = { .duration = 12, .interruption = QStringLiteral("The display was disconnected.") };
    recordUntilRunning();
    ASSERT_EQ(kind(), RecordingController::Phase::Kind::recording);
    // The session says so from its own thread; the recording finishes by itself.
    const auto interrupt = sessions.back()->onInterruption;
    // The callback was copied out of the session because it is called once more after the
    // recording has finished, when the session may no longer exist.
    ASSERT_TRUE(interrupt);
    // join() waits for the callback to return, not for the finish it sets off; the wait for idle
    // covers that.
    std::thread([interrupt] { interrupt(QStringLiteral("gone")); }).join();
    ASSERT_TRUE(until([&] { return kind() == RecordingController::Phase::Kind::idle; }));
    ASSERT_EQ(store.recordings().size(), 1u);
    EXPECT_EQ(store.recordings().front()->duration, 12);
    EXPECT_TRUE(alerts.isEmpty());
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].startsWith(RecordingController::cutShortTitle + u'|'));
    EXPECT_TRUE(notices[0].endsWith(QStringLiteral("The display was disconnected.")));
    EXPECT_TRUE(removed.isEmpty());
    // A late interruption of a finished recording does nothing.
    interrupt(QStringLiteral("late"));
    // Lets anything the late call may have queued run first, or the count below would prove
    // nothing.
    QTest::qWait(20);
    EXPECT_EQ(store.recordings().size(), 1u);
}

TEST_F(RecordingControllerTest, ReviewPostsAFreshRequestEachTimeAndRetryScansAgain)
{
    auto* item = new RecordingItem(
        QUrl::fromLocalFile(QStringLiteral("/scratch/9.mov")), 3, QImage(), QStringLiteral("Recording"), std::nullopt);
    store.insertRecording(item);
    controller->review(item);
    ASSERT_TRUE(router.openRecordingRequest());
    // Copied, because the next review() replaces the request the router holds.
    const OpenRecordingRequest first = *router.openRecordingRequest();
    controller->review(item);
    EXPECT_EQ(router.openRecordingRequest()->recordingID, item->id);
    EXPECT_EQ(first.recordingID, item->id);
    // The recording is the same but the request id is new, so a second review of one card can be
    // told from the first.
    EXPECT_NE(router.openRecordingRequest()->id, first.id);
    EXPECT_EQ(desktop.raised, 2);

    controller->startScan(item);
    ASSERT_TRUE(until([&] { return item->scan->state() == RecordingScan::State::done; }));
    controller->startScan(item);
    // The state is done already from the first scan, so the wait also asks for a second entry in
    // scanned, which only the new scan can add.
    ASSERT_TRUE(until([&] { return scanned.size() == 2u && item->scan->state() == RecordingScan::State::done; }));
}

TEST(RecordingFirstFrame, IsThePictureAtTheStartOfTheMovie)
{
    QTemporaryDir dir;
    const QString movie = dir.filePath(QStringLiteral("raw.mov"));
    // Red for the first half second, blue after.
    ASSERT_TRUE(test::makeClip(movie,
        { "-f", "lavfi", "-i", "color=c=red:s=64x48:r=30:d=0.5", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=30:d=0.5",
            "-filter_complex", "[0:v][1:v]concat=n=2:v=1", "-c:v", "libx264", "-pix_fmt", "yuv420p" }));
    const QImage frame = RecordingController::readFirstFrame(movie);
    ASSERT_EQ(frame.size(), QSize(64, 48));
    EXPECT_EQ(frame.format(), QImage::Format_RGBA8888_Premultiplied);
    const QColor centre = frame.pixelColor(32, 24);
    // Limits and not exact values, because lossy encoding shifts colours a little. A frame from
    // the blue half would fail both checks.
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.blue(), 60);

    const QString empty = dir.filePath(QStringLiteral("empty.mov"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file exists but holds no movie, so the exception must come from reading its contents and
    // not from a missing path.
    file.write("not a movie");
    file.close();
    EXPECT_THROW(RecordingController::readFirstFrame(empty), std::exception);
}
