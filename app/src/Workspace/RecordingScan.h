#pragma once

#include "Foundation/ScanPhase.h"
#include "VeilbrookAppKit/VideoRegionSampler.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/VideoRegionTrack.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace veilbrook {

// The background scan of a clip: reads the movie four frames a second,
// detects regions on every kept frame off the GUI thread, and publishes its
// state, its progress and the time it expects to take. A recording's card
// starts one on the finished recording and hands it to the loaded clip when
// the recording is opened; the loaded clip scans an opened file with one of
// its own. Each start is a run of its own: starting again or cancelling stops
// the earlier run's reading and drops its result and its late progress, so
// only the latest run is ever seen. GUI thread only.
class RecordingScan : public QObject {
    Q_OBJECT
public:
    using State = ScanPhase;

    // Reads and detects; blocking, on a worker thread. Throws on failure,
    // Cancelled when `stop` was requested.
    using Sampler = std::function<VideoRegionTrack(const QString& path, double duration, const DetectionEngine& engine,
        const VideoRegionSampler::Progress& onProgress, std::stop_token stop)>;
    // The same with its detection already chosen.
    using Read = std::function<VideoRegionTrack(
        const QString& path, double duration, const VideoRegionSampler::Progress& onProgress, std::stop_token stop)>;

    // A scan of a recording of `duration` seconds, not started: scanning, at
    // progress 0.
    explicit RecordingScan(double duration, QObject* parent = nullptr);
    // Stops a run still reading; its result is never applied.
    ~RecordingScan() override;

    // The video region sampler at 4 frames a second and a gap window of 2 s.
    static Sampler defaultSampler();
    // Replaces the sampler of later starts (tests).
    void setSampler(Sampler sampler) { m_sampler = std::move(sampler); }

    State state() const { return m_state; }
    // The regions of a done scan.
    const std::optional<VideoRegionTrack>& track() const { return m_track; }
    double progress() const { return m_progress; }
    // max(duration × 4 × 0.65, 1) seconds, fixed at construction.
    double estimatedSeconds() const { return m_estimatedSeconds; }
    // The movie the latest start scans; nothing before the first start.
    const std::optional<QUrl>& scannedURL() const { return m_scannedURL; }
    // The time left, while scanning only: "a few seconds", "about 45 seconds",
    // "about 3 min".
    std::optional<QString> remainingDescription() const;
    // Whether a run is reading now.
    bool running() const { return static_cast<bool>(m_stop); }

    // Scans the movie at `url` (a local file) of `duration` seconds with
    // `engine`; returns at once. A duration of 0 or less, or not a number,
    // fails at once without reading the file.
    void start(const QUrl& url, double duration, const DetectionEngine& engine);
    // The same, reading with `read` instead of the sampler.
    void start(const QUrl& url, double duration, Read read);
    // Stops the current run; a scanning scan fails, a done one keeps its
    // regions, a failed one stays failed.
    void cancel();

signals:
    void stateChanged();
    void progressChanged();
    void scannedURLChanged();
    // The current run finished, failed or was cancelled.
    void runEnded();

private:
    void setState(State state, std::optional<VideoRegionTrack> track = std::nullopt);
    void publishProgress(double fraction);
    void endRun();

    Sampler m_sampler;
    State m_state = State::scanning;
    std::optional<VideoRegionTrack> m_track;
    double m_progress = 0;
    double m_estimatedSeconds = 1;
    std::optional<QUrl> m_scannedURL;
    // The latest start (or cancel); results and reports of other runs are dropped.
    std::uint64_t m_generation = 0;
    std::shared_ptr<std::stop_source> m_stop;
};

} // namespace veilbrook
