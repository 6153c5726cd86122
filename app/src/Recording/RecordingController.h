#pragma once

#include "Capture/CaptureDesktop.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/Scheduler.h"
#include "Recording/RecordingHUDController.h"
#include "Recording/RecordingScratchAccess.h"
#include "Recording/RecordingSession.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookPlatform/ScreenSource.h"
#include "Workspace/RecordingScan.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace veilbrook {

class AppRouter;
class CaptureEngine;
class CaptureStore;
class RecordingItem;
class UserDefaults;

// Runs a screen recording from the request to its card: picks the display
// under the pointer, counts down in the heads-up display, starts a session
// that writes a raw movie into the scratch folder, stops it on the next
// toggle, makes the card's first frame and name, puts the card at the front
// of the store's recordings and starts its scan. Every failure ends idle,
// mostly with an alert; a recording that stopped by itself is kept and the
// user is told. The session's start and stop, the screen listings and the
// first-frame read run off the GUI thread; nothing here blocks it. Writes no
// audit or history entry. GUI thread only.
class RecordingController : public QObject {
    Q_OBJECT
public:
    struct Phase {
        enum class Kind { countdown, recording, idle, starting, finishing };
        Kind kind = Kind::idle;
        int remaining = 0; // countdown: whole seconds left
        QDateTime startedAt; // recording: taken just before the panel showed it

        static Phase countdown(int remaining) { return { Kind::countdown, remaining, {} }; }
        static Phase recording(const QDateTime& startedAt) { return { Kind::recording, 0, startedAt }; }
        static Phase idle() { return { Kind::idle, 0, {} }; }
        static Phase starting() { return { Kind::starting, 0, {} }; }
        static Phase finishing() { return { Kind::finishing, 0, {} }; }
        friend bool operator==(const Phase& a, const Phase& b)
        {
            return a.kind == b.kind && a.remaining == b.remaining && a.startedAt == b.startedAt;
        }
    };

    static inline const QString failureTitle = QStringLiteral("Recording failed");
    static inline const QString cutShortTitle = QStringLiteral("Recording cut short");
    // The longest countdown honoured: an hour.
    static constexpr int longestCountdown = 3600;

    struct Dependencies {
        CaptureStore& store;
        AppRouter& router;
        UserDefaults& defaults;
        std::shared_ptr<CaptureEngine> engine;
        CaptureDesktop& desktop;
        Scheduler& scheduler;
        RecordingSessionFactory makeSession;
        RecordingScratchAccess scratch;
        DetectionEngine detectionEngine;
        // The sampler of every scan this controller starts; empty: the
        // video region sampler.
        RecordingScan::Sampler sampler;
        // The picture at time zero of a movie; blocking, run off the GUI
        // thread. Throws when it cannot be read. Empty: readFirstFrame.
        std::function<QImage(const QString& path)> firstFrame;
    };

    explicit RecordingController(Dependencies dependencies, QObject* parent = nullptr);
    ~RecordingController() override;

    // Start, cancel the countdown, or stop, by the phase; nothing while
    // starting or finishing.
    void toggle();
    // Asks the main window to open the recording for review.
    void review(RecordingItem* item);
    // Scans the recording (again) with the current detection engine.
    void startScan(RecordingItem* item);

    const Phase& phase() const { return m_phase; }
    // Whether the menus offer to stop rather than to record.
    bool busy() const { return m_phase.kind != Phase::Kind::idle; }
    const std::optional<QString>& sourceApp() const { return m_sourceApp; }
    bool hasSession() const { return static_cast<bool>(m_session); }
    // Used by scans started from now on; running ones keep theirs.
    void setDetectionEngine(DetectionEngine engine) { m_detectionEngine = std::move(engine); }
    const DetectionEngine& detectionEngine() const { return m_detectionEngine; }
    RecordingHUDController& hud() { return m_hud; }

    // "veilbrook.recordingCountdownSeconds": the stored integer, else 3.
    static int countdownSeconds(const UserDefaults& defaults);
    // "veilbrook.recordingFPS": 60 for the integer 60, else 30.
    static int framesPerSecond(const UserDefaults& defaults);
    // "Recording yyyy-MM-dd 'at' HH.mm.ss (m:ss)", the duration rounded to
    // whole seconds (halves away from zero, below 0 as 0).
    static QString recordingName(double duration, const QDateTime& at);
    // The sentence after "Could not start the recording. " or "The recording
    // could not be saved. ".
    static QString describeFailure(const std::exception_ptr& failure);
    // The first picture of a movie as it is shown (its display transform
    // applied); blocking. Throws when the movie holds no readable frame.
    static QImage readFirstFrame(const QString& path);
    // The time-out alert's text for the movie at `path`.
    static QString timedOutText(const QString& path);

signals:
    void phaseChanged();

private:
    // A session that started, and where it writes.
    struct Started {
        std::shared_ptr<RecordingSession> session;
        QString path;
    };
    // What stop() handed back, and the first frame of the finished movie.
    struct Finished {
        RecordingSession::Outcome outcome;
        QImage firstFrame;
    };

    void setPhase(const Phase& phase);
    void begin(std::uint64_t request);
    void countdownTick(std::uint64_t request, const ScreenDisplay& display, QScreen* screen);
    void startRecording(std::uint64_t request, const ScreenDisplay& display, QScreen* screen);
    void sessionStarted(std::uint64_t request, const QDateTime& startedAt, Outcome<Started>& outcome);
    void finishRecording();
    void finished(const QString& path, Outcome<Finished>& outcome);
    void interrupted(std::uint64_t request);
    void showHUD(const RecordingHUDController::Stage& stage, QScreen* screen);
    bool exclusionListUnreadable() const;

    CaptureStore& m_store;
    AppRouter& m_router;
    UserDefaults& m_defaults;
    std::shared_ptr<CaptureEngine> m_engine;
    RecordingSessionFactory m_makeSession;
    RecordingScratchAccess m_scratch;
    DetectionEngine m_detectionEngine;
    RecordingScan::Sampler m_sampler;
    CaptureDesktop& m_desktop;
    Scheduler& m_scheduler;
    std::function<QImage(const QString& path)> m_firstFrame;
    RecordingHUDController m_hud;
    Phase m_phase;
    std::shared_ptr<RecordingSession> m_session;
    QString m_outputPath;
    std::optional<QString> m_sourceApp;
    // One per request: a countdown or start of an earlier request that wakes
    // after a cancel (and perhaps a new request) ends without touching anything.
    std::uint64_t m_request = 0;
};

} // namespace veilbrook
