/*
 * Runs a blocking clip sampler in the background and publishes its state, progress and regions.
 * The start overload taking an engine wraps the sampler into a Read and passes it to the other,
 * which raises m_generation and gives the new number to the run's progress and completion
 * callbacks. A callback whose number no longer matches does nothing. While a run reads, m_stop
 * holds its stop source.
 */
#include "Workspace/RecordingScan.h"

#include "Foundation/BackgroundWork.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {
constexpr double framesPerSecond = 4.0;
constexpr double gapWindowSeconds = 2.0;
} // namespace

RecordingScan::RecordingScan(double duration, QObject* parent)
    : QObject(parent)
    , m_sampler(defaultSampler())
    , m_estimatedSeconds(VideoRegionSampler::estimatedScanSeconds(duration, framesPerSecond))
{
}

RecordingScan::~RecordingScan()
{
    if (m_stop)
        m_stop->request_stop();
}

RecordingScan::Sampler RecordingScan::defaultSampler()
{
    return [](const QString& path, double duration, const DetectionEngine& engine,
               const VideoRegionSampler::Progress& onProgress, std::stop_token stop) {
        return VideoRegionSampler::sample(
            path, duration, engine, framesPerSecond, gapWindowSeconds, onProgress, std::move(stop));
    };
}

std::optional<QString> RecordingScan::remainingDescription() const
{
    if (m_state != State::scanning)
        return std::nullopt;
    // A 26 s estimate at progress 0.75 leaves 26 × 0.25 = 6.5 s to describe.
    return VideoRegionSampler::describe(m_estimatedSeconds * (1 - m_progress));
}

void RecordingScan::start(const QUrl& url, double duration, const DetectionEngine& engine)
{
    // The closure holds its own copy of the sampler, so a later setSampler leaves this run alone.
    start(url, duration,
        [sampler = m_sampler, engine](const QString& path, double seconds,
            const VideoRegionSampler::Progress& onProgress,
            std::stop_token stop) { return sampler(path, seconds, engine, onProgress, std::move(stop)); });
}

void RecordingScan::start(const QUrl& url, double duration, Read read)
{
    if (m_stop)
        m_stop->request_stop();
    m_stop.reset();
    // Raised before the duration check, so even a start that fails at once makes the earlier run
    // stale.
    const std::uint64_t generation = ++m_generation;
    setState(State::scanning);
    if (m_progress != 0) {
        m_progress = 0;
        emit progressChanged();
    }
    if (m_scannedURL != url) {
        m_scannedURL = url;
        emit scannedURLChanged();
    }
    // The negated comparison also catches NaN, which compares false with everything.
    if (!(duration > 0) || !std::isfinite(duration)) {
        setState(State::failed);
        return;
    }
    auto stop = std::make_shared<std::stop_source>();
    m_stop = stop;
    // Reports cross to the GUI thread one by one and are applied only while
    // their run is still the current one.
    const QPointer<RecordingScan> self(this);
    VideoRegionSampler::Progress onProgress = [self, generation](double fraction) {
        // Posted to the application object, since this scan may be gone by then; self is tested
        // only once the call arrives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, fraction] {
                if (self && self->m_generation == generation)
                    self->publishProgress(fraction);
            },
            Qt::QueuedConnection);
    };
    runInBackground(
        this,
        [read = std::move(read), path = url.toLocalFile(), duration, onProgress = std::move(onProgress),
            token = stop->get_token()] { return read(path, duration, onProgress, token); },
        [this, generation](Outcome<VideoRegionTrack>& outcome) {
            // Without this return, a stale result would reach endRun and reset the stop source of
            // the newer run.
            if (generation != m_generation)
                return;
            endRun();
            if (outcome.succeeded())
                setState(State::done, std::move(outcome.value()));
            else
                setState(State::failed);
        },
        QThread::LowPriority);
}

void RecordingScan::cancel()
{
    ++m_generation;
    if (m_stop) {
        m_stop->request_stop();
        endRun();
    }
    // Also reached without a run: a scan never started is already scanning, so cancelling it fails
    // it.
    if (m_state == State::scanning)
        setState(State::failed);
}

void RecordingScan::endRun()
{
    m_stop.reset();
    emit runEnded();
}

void RecordingScan::setState(State state, std::optional<VideoRegionTrack> track)
{
    m_state = state;
    if (state == State::done)
        m_track = std::move(track);
    else
        m_track.reset();
    // Emitted last, so slots find state and track already in agreement.
    emit stateChanged();
}

void RecordingScan::publishProgress(double fraction)
{
    // NaN would pass through clamp and differ from every stored value, so non-finite reports count
    // as 0; 1.2 becomes 1.
    const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (clamped != m_progress) {
        m_progress = clamped;
        emit progressChanged();
    }
}

} // namespace veilbrook
