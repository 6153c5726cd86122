/*
 * Runs one screen recording at a time, from the press that starts it to the stored item whose scan
 * is under way. toggle() takes m_phase from idle through starting, an optional countdown and
 * starting again to recording, then through finishing back to idle. Listing the screen, starting a
 * session and stopping it run in the background, and their callbacks move the phase on. Each
 * attempt has a number in m_request; a callback that carries an old number, or finds a phase it
 * does not expect, leaves the current attempt alone.
 */
#include "Recording/RecordingController.h"

#include "Capture/CaptureEngine.h"
#include "Capture/CaptureSettings.h"
#include "Capture/CaptureStore.h"
#include "Foundation/AppRouter.h"
#include "VeilbrookAppKit/ExcludedApps.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcRecording, "com.quorvat.veilbrook.recording", QtInfoMsg)

namespace {

constexpr std::chrono::milliseconds countdownStep(1000);
// The settle time before the display is listed again, so that the countdown
// panel has changed to the recording panel.
constexpr std::chrono::milliseconds settle(80);
// Used when the stored setting is missing or is not a whole number.
constexpr int defaultCountdown = 3;
// How long a session may take to start before the attempt is given up.
constexpr std::chrono::milliseconds startTimeout(30000);

// A stored number with no fraction inside the int range; nothing for any
// other value (text, a boolean, 2.5, a missing key).
std::optional<qint64> storedInteger(const UserDefaults& defaults, const QString& key)
{
    const QJsonValue value = defaults.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Up to 1e15 a double holds whole numbers exactly, so the cast below loses nothing: 60.0 gives
    // 60, while 1e16 is refused.
    if (!std::isfinite(number) || number != std::trunc(number) || std::abs(number) > 1e15)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QString captureErrorDescription(CaptureEngine::CaptureError error)
{
    switch (error) {
    case CaptureEngine::CaptureError::permissionDenied:
        return QStringLiteral("The screen's content could not be listed.");
    case CaptureEngine::CaptureError::contentUnavailable:
        return QStringLiteral("The display to record is no longer available.");
    case CaptureEngine::CaptureError::captureFailed:
        return QStringLiteral("The screen could not be captured.");
    }
    // Only a value outside the enumerators gets here; the alert then ends after its opening
    // sentence.
    return {};
}

} // namespace

// Without a firstFrame function in the dependencies, the controller reads the movie's first frame
// itself with readFirstFrame.
RecordingController::RecordingController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_store(dependencies.store)
    , m_router(dependencies.router)
    , m_defaults(dependencies.defaults)
    , m_engine(std::move(dependencies.engine))
    , m_makeSession(std::move(dependencies.makeSession))
    , m_scratch(std::move(dependencies.scratch))
    , m_detectionEngine(std::move(dependencies.detectionEngine))
    , m_sampler(std::move(dependencies.sampler))
    , m_desktop(dependencies.desktop)
    , m_scheduler(dependencies.scheduler)
    , m_firstFrame(dependencies.firstFrame ? std::move(dependencies.firstFrame) : &RecordingController::readFirstFrame)
{
    // The panel follows the excluded-applications list while it shows.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == stored::settingExcludedApps)
            m_hud.setExclusionListUnreadable(exclusionListUnreadable());
    });
}

RecordingController::~RecordingController()
{
    m_hud.dismiss();
}

// Zero means no countdown, and begin then starts the recording directly. A missing value gives 3,
// a stored 0 or -5 gives 0, and a large one is held to longestCountdown before it is narrowed to
// int.
int RecordingController::countdownSeconds(const UserDefaults& defaults)
{
    const std::optional<qint64> stored = storedInteger(defaults, stored::settingRecordingCountdownSeconds);
    if (!stored)
        return defaultCountdown;
    if (*stored < 1)
        return 0;
    return static_cast<int>(std::min<qint64>(*stored, longestCountdown));
}

int RecordingController::framesPerSecond(const UserDefaults& defaults)
{
    // Only a stored 60 gives 60; a missing value, 59 or 120 all give 30, since an empty optional
    // never equals a number.
    return storedInteger(defaults, stored::settingRecordingFPS) == 60 ? 60 : 30;
}

QString RecordingController::recordingName(double duration, const QDateTime& at)
{
    // A duration that is not finite counts as 0, and the upper bound keeps llround within the
    // range of its result.
    const double clamped = std::isfinite(duration) ? std::clamp(duration, 0.0, 1e12) : 0.0;
    const long long seconds = std::llround(clamped);
    QString stamp = QLocale().toString(at, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    // The name may name a file: no path separators or control characters.
    for (QChar& c : stamp)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'-';
    // Minutes are not split into hours: 75.4 seconds gives "(1:15)" and 3600 gives "(60:00)".
    // Rounding comes before the split, so 59.6 gives "(1:00)" and the seconds never show 60.
    return QStringLiteral("Recording ") + stamp + QString::asprintf(" (%lld:%02lld)", seconds / 60, seconds % 60);
}

// Turns a stored exception into text for an alert by throwing it again and sorting it by type. The
// engine's own failure is matched first, so its error code picks the sentence. No exception gives
// an empty string.
QString RecordingController::describeFailure(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const CaptureEngine::Failure& error) {
        return captureErrorDescription(error.error());
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Runs on the background thread of finishRecording. An exception from here makes the whole save
// count as failed.
QImage RecordingController::readFirstFrame(const QString& path)
{
    VideoFrameReader reader(path, 1);
    if (!reader.readNext())
        throw Error("The movie holds no frame.");
    QImage frame = reader.frameImage();
    // The decoded frame is turned the way the movie is meant to be displayed, then converted, so
    // callers get one pixel format whatever the reader delivers.
    const QTransform transform = reader.info().displayTransform;
    if (!transform.isIdentity())
        frame = frame.transformed(transform);
    return frame.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// The message names the path because finished() leaves the file where it is and makes no item for
// it.
QString RecordingController::timedOutText(const QString& path)
{
    return QStringLiteral("The recording is taking too long to save and VeilBrook has stopped waiting for it.\n\n"
                          "Nothing has been deleted. If the file finishes writing you will find it at:\n")
        + path + QStringLiteral("\n\nIt is removed automatically the next time VeilBrook starts.");
}

void RecordingController::setPhase(const Phase& phase)
{
    if (phase == m_phase)
        return;
    // Stored before the signal, so a slot that asks for the phase sees the new one. Setting an
    // equal phase sends no signal.
    m_phase = phase;
    emit phaseChanged();
}

bool RecordingController::exclusionListUnreadable() const
{
    return ExcludedApps::read(m_defaults).unreadable;
}

// The one entry point for the user's start, cancel and stop; the panel's callback leads here too.
// While a recording is starting or finishing a press does nothing.
void RecordingController::toggle()
{
    switch (m_phase.kind) {
    case Phase::Kind::countdown:
        // The sleeping countdown finds its request gone and ends untouched.
        ++m_request;
        setPhase(Phase::idle());
        m_hud.dismiss();
        return;
    case Phase::Kind::idle: {
        const std::uint64_t request = ++m_request;
        // The phase leaves idle before begin runs, so a second press in between cannot start
        // another attempt.
        setPhase(Phase::starting());
        QTimer::singleShot(0, this, [this, request] { begin(request); });
        return;
    }
    case Phase::Kind::recording:
        // Two quick presses can both queue this call; the second finds the phase already past
        // recording and does nothing.
        QTimer::singleShot(0, this, [this] { finishRecording(); });
        return;
    case Phase::Kind::starting:
    case Phase::Kind::finishing:
        return;
    }
}

void RecordingController::showHUD(const RecordingHUDController::Stage& stage, QScreen* screen)
{
    m_hud.setExclusionListUnreadable(exclusionListUnreadable());
    // The panel keeps this callback, so it holds a guarded pointer instead of the controller
    // itself.
    const QPointer<RecordingController> self(this);
    m_hud.show(stage, screen, [self] {
        if (self)
            self->toggle();
    });
}

// Lists the screen's content in the background, picks the display under the pointer, then counts
// down or starts at once. No panel is up yet, so the early exits only set the phase back to idle.
void RecordingController::begin(std::uint64_t request)
{
    if (request != m_request || m_phase.kind != Phase::Kind::starting)
        return;
    // Forgets the application of the previous attempt; the new one is noted when the recording
    // itself starts, after any countdown.
    m_sourceApp.reset();
    runInBackground(
        this, [engine = m_engine] { return engine->currentContent(); },
        [this, request](Outcome<ShareableContent>& outcome) {
            // Checked again because time has passed while the content was being listed.
            if (request != m_request || m_phase.kind != Phase::Kind::starting)
                return;
            if (!outcome.succeeded()) {
                setPhase(Phase::idle());
                m_desktop.presentPermissionGuidance(CaptureDesktop::ScreenUse::recording);
                return;
            }
            const std::optional<ScreenDisplay> display = m_desktop.displayUnderPointer(outcome.value());
            if (!display) {
                setPhase(Phase::idle());
                return;
            }
            QScreen* screen = m_desktop.screenOf(*display);
            const int seconds = countdownSeconds(m_defaults);
            if (seconds < 1) {
                m_sourceApp = m_desktop.frontmostApp();
                startRecording(request, *display, screen);
                return;
            }
            setPhase(Phase::countdown(seconds));
            showHUD(RecordingHUDController::Stage::countdown(seconds), screen);
            // The screen may be unplugged between two ticks; the guarded pointer then turns null,
            // which startRecording accepts.
            const QPointer<QScreen> home(screen);
            m_scheduler.after(countdownStep, this,
                [this, request, display = *display, home] { countdownTick(request, display, home); });
        });
}

void RecordingController::countdownTick(std::uint64_t request, const ScreenDisplay& display, QScreen* screen)
{
    // Both checks are needed. If attempt 4 is cancelled during its countdown, the number becomes
    // 5, and a new start makes it 6; a late tick of attempt 4 may then find a countdown running,
    // but its number is old.
    if (request != m_request || m_phase.kind != Phase::Kind::countdown)
        return;
    // A countdown of 3 shows 3, 2 and 1 for one step each: the first two ticks lower the number,
    // and the third finds 1 left and starts the recording.
    const int last = m_phase.remaining;
    if (last <= 1) {
        m_sourceApp = m_desktop.frontmostApp();
        startRecording(request, display, screen);
        return;
    }
    setPhase(Phase::countdown(last - 1));
    m_hud.setStage(RecordingHUDController::Stage::countdown(last - 1));
    const QPointer<QScreen> home(screen);
    m_scheduler.after(countdownStep, this, [this, request, display, home] { countdownTick(request, display, home); });
}

// Shows the recording panel, waits for it to settle, then builds and starts the session in the
// background. sessionStarted receives the result.
void RecordingController::startRecording(std::uint64_t request, const ScreenDisplay& display, QScreen* screen)
{
    if (m_phase.kind == Phase::Kind::idle)
        return;
    setPhase(Phase::starting());
    // The panel and the later recording phase share this moment, so both count from the same
    // start. The panel shows the recording stage while the phase is still starting, so a press on
    // it has no effect until the session is up.
    const QDateTime startedAt = m_desktop.now();
    showHUD(RecordingHUDController::Stage::recording(startedAt), screen);
    // Read on the GUI thread: the screen and the settings.
    const double scale = screen ? screen->devicePixelRatio() : 2.0;
    const int fps = framesPerSecond(m_defaults);
    const bool showsCursor = storedSwitch(m_defaults, stored::settingCaptureShowsCursor, false);
    m_scheduler.after(settle, this, [this, request, displayID = display.displayID, scale, fps, showsCursor, startedAt] {
        if (request != m_request || m_phase.kind != Phase::Kind::starting)
            return;
        const QPointer<RecordingController> self(this);
        // The session may report an interruption from another thread. The call is queued through
        // the application object, so the guarded pointer is tested and used only on the GUI
        // thread.
        std::function<void()> onInterruption = [self, request] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, request] {
                    if (self)
                        self->interrupted(request);
                },
                Qt::QueuedConnection);
        };
        // The worker and the masking function use the settings through this pointer, so the
        // settings must outlive both.
        UserDefaults* defaults = &m_defaults;
        runInBackground(
            this,
            [engine = m_engine, makeSession = m_makeSession, scratch = m_scratch, displayID, scale, fps, showsCursor,
                defaults, onInterruption = std::move(onInterruption)]() {
                // Listed afresh, since the display found before the countdown may have gone or
                // changed its bounds since then.
                const ShareableContent content = engine->currentContent();
                const std::optional<ScreenDisplay> fresh = CaptureDesktop::displayWithID(content, displayID);
                if (!fresh)
                    throw CaptureEngine::Failure(CaptureEngine::CaptureError::contentUnavailable);
                RecordingSession::Configuration configuration;
                configuration.display = *fresh;
                // The list is read again for every frame, so a change made
                // while recording applies at once.
                configuration.windowsToMask
                    = [defaults](const ShareableContent& now) { return ExcludedApps::hiddenWindows(*defaults, now); };
                configuration.maskDisplayBounds = fresh->bounds;
                const double width = fresh->bounds.width() * scale;
                const double height = fresh->bounds.height() * scale;
                // Written as a negated test so that a size that is not a number fails too. Bounds
                // of 1440 by 900 at scale 2 give 2880 by 1800 pixels; a side under one pixel or
                // over maxFrameSide is refused.
                if (!(width >= 1 && height >= 1 && width <= maxFrameSide && height <= maxFrameSide))
                    throw CaptureEngine::Failure(CaptureEngine::CaptureError::captureFailed);
                configuration.pixelWidth = static_cast<int>(width);
                configuration.pixelHeight = static_cast<int>(height);
                configuration.fps = fps;
                configuration.showsCursor = showsCursor;
                configuration.outputPath = scratch.makeOutputPath();
                try {
                    std::shared_ptr<RecordingSession> session = makeSession(configuration);
                    if (!session)
                        throw Error("no recording session");
                    // Set before start, so the handler is in place from the session's first
                    // moment.
                    session->onInterruption = [onInterruption](const QString&) { onInterruption(); };
                    session->start();
                    return Started { std::move(session), configuration.outputPath };
                } catch (...) {
                    // Nothing unredacted stays behind a start that failed.
                    scratch.remove(configuration.outputPath);
                    throw;
                }
            },
            [this, request, startedAt](Outcome<Started>& outcome) { sessionStarted(request, startedAt, outcome); });
        // Toggles leave a starting recording alone, so a start that never
        // answers is given up here; should it answer later, its session is
        // stopped and its movie removed.
        m_scheduler.after(startTimeout, this, [this, request] {
            if (request != m_request || m_phase.kind != Phase::Kind::starting)
                return;
            // The new number makes a late answer fail the first check in sessionStarted, which is
            // where its session is stopped and its file removed.
            ++m_request;
            m_hud.dismiss();
            setPhase(Phase::idle());
            qCWarning(lcRecording) << "a recording did not start in time";
            m_desktop.alert(failureTitle,
                QStringLiteral("Could not start the recording. The screen grabber did not start in time."));
        });
    });
}

// Takes ownership of the session only if the attempt it belongs to is still the current one and
// still starting.
void RecordingController::sessionStarted(std::uint64_t request, const QDateTime& startedAt, Outcome<Started>& outcome)
{
    if (request != m_request || m_phase.kind != Phase::Kind::starting) {
        // Toggles leave a starting recording alone, so this does not happen;
        // a session nobody owns would still be stopped and its file removed.
        if (outcome.succeeded())
            runInBackground(
                this,
                [started = outcome.value(), scratch = m_scratch]() noexcept {
                    try {
                        started.session->stop();
                    } catch (const std::exception&) {
                        qCWarning(lcRecording) << "an unowned recording did not stop cleanly";
                    }
                    scratch.remove(started.path);
                    return true;
                },
                [](bool) {});
        return;
    }
    // A failed start has already removed its own file, so only the panel and the phase are left to
    // reset.
    if (!outcome.succeeded()) {
        m_hud.dismiss();
        setPhase(Phase::idle());
        qCWarning(lcRecording) << "a recording could not start";
        m_desktop.alert(
            failureTitle, QStringLiteral("Could not start the recording. ") + describeFailure(outcome.failure()));
        return;
    }
    m_session = outcome.value().session;
    m_outputPath = outcome.value().path;
    setPhase(Phase::recording(startedAt));
}

// The number keeps a late report from an earlier session from ending the recording that runs now.
void RecordingController::interrupted(std::uint64_t request)
{
    if (request == m_request && m_phase.kind == Phase::Kind::recording)
        finishRecording();
}

// Reached by a press and by an interruption. Whichever comes first moves the phase on and takes
// the session, so the session is stopped once.
void RecordingController::finishRecording()
{
    if (m_phase.kind != Phase::Kind::recording || !m_session)
        return;
    setPhase(Phase::finishing());
    m_hud.dismiss();
    const QString path = m_outputPath;
    // The session and its path leave the members here; from now on the background work and
    // finished() carry them.
    std::shared_ptr<RecordingSession> session = std::exchange(m_session, nullptr);
    m_outputPath.clear();
    runInBackground(
        this,
        [session = std::move(session), path, firstFrame = m_firstFrame]() mutable {
            Finished finished;
            finished.outcome = session->stop();
            // The session is let go before the movie is opened for its first frame.
            session.reset();
            finished.firstFrame = firstFrame(path);
            // A movie without a readable first frame counts as a failed save, and finished() then
            // removes its file.
            if (finished.firstFrame.isNull())
                throw Error("The first frame could not be read.");
            return finished;
        },
        [this, path](Outcome<Finished>& outcome) { finished(path, outcome); });
}

// Ends the attempt in one of three ways: a stop that timed out keeps the file but makes no item,
// any other failure removes the file, and success turns it into a stored item.
void RecordingController::finished(const QString& path, Outcome<Finished>& outcome)
{
    if (!outcome.succeeded()) {
        // A cancelled stop carries no failure to look into.
        bool timedOut = false;
        if (outcome.failed()) {
            try {
                std::rethrow_exception(outcome.failure());
            } catch (const RecordingSession::Failure& failure) {
                timedOut = failure.kind() == RecordingSession::FailureKind::finishTimedOut;
            } catch (...) {
                // Any other failure is described in the alert below.
            }
        }
        if (timedOut) {
            // Left in place: it may still become whole, and the next launch sweeps it.
            setPhase(Phase::idle());
            m_desktop.alert(failureTitle, timedOutText(path));
            return;
        }
        m_scratch.remove(path);
        setPhase(Phase::idle());
        qCWarning(lcRecording) << "a recording could not be saved";
        m_desktop.alert(failureTitle,
            QStringLiteral("The recording could not be saved. ")
                + (outcome.cancelled() ? QStringLiteral("It was cancelled.") : describeFailure(outcome.failure())));
        return;
    }
    const Finished& done = outcome.value();
    // Gives the item and its name the same length; a negative or non-finite value becomes 0.
    const double duration = std::isfinite(done.outcome.duration) ? std::max(0.0, done.outcome.duration) : 0.0;
    auto* item = new RecordingItem(
        QUrl::fromLocalFile(path), duration, done.firstFrame, recordingName(duration, m_desktop.now()), m_sourceApp);
    // The item enters the store with its scan already started, and the phase turns idle only after
    // that, so a slot that reacts to idle finds the recording in place.
    startScan(item);
    m_store.insertRecording(item);
    setPhase(Phase::idle());
    // An interrupted recording is still a success: the item is stored first, and the message only
    // explains why it is short.
    if (done.outcome.interruption)
        m_desktop.notice(cutShortTitle,
            QStringLiteral("The recording stopped by itself before you stopped it; what was recorded until then "
                           "has been kept.\n\n")
                + *done.outcome.interruption);
}

void RecordingController::startScan(RecordingItem* item)
{
    if (!item)
        return;
    // Without a sampler of the controller's own, the scan keeps the one it has.
    if (m_sampler)
        item->scan->setSampler(m_sampler);
    item->scan->start(item->rawURL, item->duration, m_detectionEngine);
}

void RecordingController::review(RecordingItem* item)
{
    if (!item)
        return;
    // The request is set before the window is raised, so it is already there when the window comes
    // forward.
    m_router.setOpenRecordingRequest(OpenRecordingRequest { .recordingID = item->id });
    m_desktop.raiseMainWindow();
}

} // namespace veilbrook
