// The loaded clip: opening it, dropping it, its scan and the tracking of the
// boxes drawn on its first frame.
#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "Foundation/RecordingScan.h"
#include "Foundation/RecordingScratchFolder.h"
#include "VeilbrookAppKit/DrawnBoxTracker.h"
#include "VeilbrookAppKit/VideoRegionSampler.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelLifeline.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// The first frame is the one presented at 0 s or at most this much later.
constexpr double firstFrameTolerance = 1.0;
// Frames decoded before the first one at 0 s at most (a clip whose time
// stamps start far below 0 is not read forever).
constexpr int maxFramesBeforeStart = 2000;

// The frame presented first at or after 0 s, no later than 1 s; null when
// there is none. Throws MediaError when the file cannot be read.
QImage firstFrameOf(const QString& path)
{
    VideoFrameReader reader(path, 1);
    for (int read = 0; read < maxFramesBeforeStart && reader.readNext(); ++read) {
        const double seconds = reader.frameSeconds();
        if (!std::isfinite(seconds) || seconds < 0)
            continue;
        if (seconds > firstFrameTolerance)
            break;
        return reader.frameImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    return {};
}

// A length as the workspace keeps it: not a number, or negative, is 0.
double knownSeconds(double seconds)
{
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0;
}

// The clip's length; 0 when it cannot be read.
double durationOf(const QString& path)
{
    try {
        return knownSeconds(probeMedia(path).duration);
    } catch (const std::exception&) {
        return 0;
    }
}

// A frame counts as checked only when every search ran on it: a frame whose
// faces or codes could not be looked for fails the whole scan.
VideoRegionTrack sampleEveryFrameChecked(const QString& path, double duration, const ImageRedactionPipeline& pipeline,
    const std::function<void(double)>& onProgress, std::stop_token stop)
{
    const VideoRegionSampler::FrameDetector detect = [&pipeline](const QImage& frame, double, std::stop_token s) {
        ImageRegionScan scan = pipeline.detectRegions(frame, {}, s);
        if (!scan.notChecked.empty()) {
            QStringList names;
            for (const SkippedImageCheck& skipped : scan.notChecked)
                names << skipped.name();
            throw Error("A frame of the clip could not be checked for "
                + names.join(QStringLiteral(" or ")).toStdString() + ".");
        }
        return scan;
    };
    return VideoRegionSampler::sample(path, duration, detect, VideoRegionSampler::defaultFramesPerSecond,
        VideoRegionSampler::defaultGapWindowSeconds, onProgress, std::move(stop), activeProcessorCount());
}

// A recording's own scan is taken over only when every search ran on every
// frame it read; otherwise the clip is scanned again here.
bool everyFrameChecked(const VideoRegionTrack& track)
{
    return std::all_of(track.samples().begin(), track.samples().end(),
        [](const VideoRegionTrack::Sample& sample) { return sample.notChecked.empty(); });
}

// The times the tracker is asked for: every sample's, in order, each once.
std::vector<double> shownTimes(const VideoRegionTrack& track)
{
    std::vector<double> times;
    times.reserve(track.samples().size());
    for (const VideoRegionTrack::Sample& sample : track.samples())
        if (std::isfinite(sample.time))
            times.push_back(sample.time);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

bool isVerifiedDone(const VideoRoad::ScanState& scan)
{
    return scan.isDone() && scan.track && scan.track->verifiedFrames();
}

} // namespace

// MARK: - Derived state

bool WorkspaceModel::isVideoUnverified() const
{
    // A scan whose regions were not read from real frames has checked no
    // frame either.
    return isVideoPending() && !m_video.pendingVideoIsRedacted && !isVerifiedDone(m_video.videoScan);
}

std::optional<QString> WorkspaceModel::videoScanRemaining() const
{
    if (m_video.videoScan.phase != VideoScanState::Phase::scanning || !(m_video.videoScanSeconds > 0))
        return std::nullopt;
    return VideoRegionSampler::describe(m_video.videoScanSeconds * (1 - m_video.videoScanProgress));
}

// MARK: - Opening

void WorkspaceModel::loadVideo(const QString& path, std::function<void(VideoLoadOutcome)> done)
{
    assertOwnThread(this);
    const std::uint64_t request = ++m_video.loadRequest;
    const qint64 epoch = m_imageEpoch;
    runInBackground(
        this, [path] { return firstFrameOf(path); },
        [this, request, epoch, path, done = std::move(done)](const Outcome<QImage>& frame) {
            finishLoadingVideo(request, epoch, path, done, frame.succeeded() ? frame.value() : QImage());
        },
        QThread::HighPriority);
}

void WorkspaceModel::finishLoadingVideo(std::uint64_t request, qint64 epoch, const QString& path,
    const std::function<void(VideoLoadOutcome)>& done, const QImage& frame)
{
    const auto answer = [done](VideoLoadOutcome outcome) {
        if (done)
            done(outcome);
    };
    if (frame.isNull()) {
        answer(VideoLoadOutcome::unreadable);
        return;
    }
    // Input that arrived while the frame was read is newer than this clip.
    if (request != m_video.loadRequest || epoch != m_imageEpoch) {
        answer(VideoLoadOutcome::superseded);
        return;
    }
    setImage(frame);
    const qint64 shown = m_imageEpoch;
    const quint64 picture = m_image.token();
    runInBackground(
        this, [path] { return durationOf(path); },
        [this, request, shown, picture, path, answer](double duration) {
            // The frame must still be the picture shown: a clip is never
            // put behind other input.
            if (request != m_video.loadRequest || shown != m_imageEpoch || !m_image.isLoaded(picture)) {
                answer(VideoLoadOutcome::superseded);
                return;
            }
            beginPendingVideo(path, duration, false);
            setupVideoPlayer(path);
            // The player's set-up leaves the scan idle: it starts after it.
            startRegionSampling(path, m_video.videoDuration);
            answer(VideoLoadOutcome::loaded);
        },
        QThread::HighPriority);
}

void WorkspaceModel::beginPendingVideo(const QString& path, double duration, bool scratch)
{
    ++m_video.loadGeneration;
    assignAndNotify(this, &WorkspaceModel::pendingVideoURLChanged, m_video.pendingVideoURL, std::optional(path));
    assignAndNotify(this, &WorkspaceModel::pendingVideoIsScratchChanged, m_video.pendingVideoIsScratch, scratch);
    assignAndNotify(this, &WorkspaceModel::pendingVideoIsRedactedChanged, m_video.pendingVideoIsRedacted, false);
    setVideoDuration(duration);
    setTrimStart(0);
    setTrimEnd(m_video.videoDuration);
}

void WorkspaceModel::adoptRecording(const QImage& firstFrame, const QString& name,
    const std::optional<QUuid>& sessionID, const std::optional<RedactionSource>& source, const QString& rawPath,
    double duration, RecordingScan* scan)
{
    assertOwnThread(this);
    // An opening of a file still under way gives way to the recording.
    ++m_video.loadRequest;
    setImage(firstFrame, name, sessionID, source);
    beginPendingVideo(rawPath, knownSeconds(duration), true);
    setupVideoPlayer(rawPath);
    adoptRecordingScan(scan, rawPath, m_video.videoDuration);
}

void WorkspaceModel::openRestoredClip(const QString& plainCopy, const QString& filename, std::optional<double> duration)
{
    ++m_video.loadRequest;
    ++m_video.loadGeneration;
    m_video.pendingVideoDecryptedTempURL = plainCopy;
    assignAndNotify(this, &WorkspaceModel::pendingVideoURLChanged, m_video.pendingVideoURL, std::optional(plainCopy));
    assignAndNotify(this, &WorkspaceModel::pendingVideoIsScratchChanged, m_video.pendingVideoIsScratch, false);
    assignAndNotify(this, &WorkspaceModel::pendingVideoIsRedactedChanged, m_video.pendingVideoIsRedacted, true);
    assignAndNotify(
        this, &WorkspaceModel::currentVideoFilenameChanged, m_video.currentVideoFilename, std::optional(filename));
    assignAndNotify(this, &WorkspaceModel::currentVideoDurationChanged, m_video.currentVideoDuration, duration);
    setVideoDuration(knownSeconds(duration.value_or(0)));
    setTrimStart(0);
    setTrimEnd(m_video.videoDuration);
    // The clip is already redacted: it is played, not scanned.
    setupVideoPlayer(plainCopy);
}

// MARK: - Dropping

void WorkspaceModel::clearPendingVideo()
{
    // A running export or copy stops before any of the clip's files go.
    cancelVideoEgress();
    teardownVideoPlayer();
    cancelDrawnBoxTracking();
    m_video.boxesTracked.clear();
    setDrawnBoxPaths({});
    setDrawnBoxTrackingFailed(false);

    // A raw recording goes once the history keeps its redacted clip; until
    // then its card still offers it for review, or for deleting.
    if (m_video.pendingVideoIsScratch && m_video.pendingVideoURL && m_video.currentVideoFilename) {
        const QString raw = *m_video.pendingVideoURL;
        RecordingScratchFolder::remove(raw);
        emit recordingFileRemoved(raw);
    }
    // A saved clip's plain copy is not kept once it is no longer shown.
    if (m_video.pendingVideoDecryptedTempURL) {
        QFile::remove(*m_video.pendingVideoDecryptedTempURL);
        m_video.pendingVideoDecryptedTempURL.reset();
    }
    assignAndNotify(this, &WorkspaceModel::pendingVideoURLChanged, m_video.pendingVideoURL, std::optional<QString>());
    assignAndNotify(this, &WorkspaceModel::pendingVideoIsScratchChanged, m_video.pendingVideoIsScratch, false);
    assignAndNotify(this, &WorkspaceModel::pendingVideoIsRedactedChanged, m_video.pendingVideoIsRedacted, false);
    assignAndNotify(
        this, &WorkspaceModel::currentVideoFilenameChanged, m_video.currentVideoFilename, std::optional<QString>());
    assignAndNotify(
        this, &WorkspaceModel::currentVideoDurationChanged, m_video.currentVideoDuration, std::optional<double>());
    setVideoDuration(0);
    setTrimStart(0);
    setTrimEnd(0);
    settleVideoWork();
}

// MARK: - Scan

void WorkspaceModel::startRegionSampling(const QString& path, double duration)
{
    m_video.samplingTask.cancel();
    forgetAdoptedScanWait();
    const std::uint64_t generation = ++m_video.scanGeneration;
    if (!(duration > 0) || !std::isfinite(duration)) {
        setVideoScan(VideoScanState::failed());
        setDetectionError(true);
        settleVideoWork();
        return;
    }
    setVideoScan(VideoScanState::scanning());
    setVideoScanProgress(0);
    m_video.videoScanSeconds = VideoRegionSampler::estimatedScanSeconds(duration);

    auto sampler = m_env.videoSampler ? m_env.videoSampler : sampleEveryFrameChecked;
    // Every detector has to finish on every frame: a clip is never called
    // clean by a search that skipped a detector.
    ImageRedactionPipeline pipeline = imagePipeline(m_engine.requiringEveryDetector());
    // Reports of a scan that was replaced or cancelled never reach the model.
    std::shared_ptr<WorkspaceLifeline> lifeline = m_lifeline;
    std::function<void(double)> onProgress = [lifeline, generation](double fraction) {
        lifeline->post([generation, fraction](WorkspaceModel& model) {
            if (model.m_video.scanGeneration == generation && model.m_video.samplingTask.running())
                model.setVideoScanProgress(fraction);
        });
    };
    const std::stop_token stop = m_video.samplingTask.start();
    runInBackground(
        this,
        [sampler = std::move(sampler), path, duration, pipeline = std::move(pipeline),
            onProgress = std::move(onProgress), stop] { return sampler(path, duration, pipeline, onProgress, stop); },
        [this, generation](Outcome<VideoRegionTrack>& outcome) {
            // A scan replaced or cancelled meanwhile ended as that, whatever
            // it reports: neither its regions nor its failure apply.
            if (generation != m_video.scanGeneration)
                return;
            m_video.samplingTask.finish();
            if (outcome.succeeded()) {
                installScanTrack(std::move(outcome.value()));
            } else {
                setVideoScan(VideoScanState::failed());
                setDetectionError(true);
            }
            settleVideoWork();
        });
}

void WorkspaceModel::adoptRecordingScan(RecordingScan* scan, const QString& path, double duration)
{
    m_video.samplingTask.cancel();
    forgetAdoptedScanWait();
    const std::uint64_t generation = ++m_video.scanGeneration;
    if (m_video.adoptedScan)
        m_video.adoptedScan->setOnProgress({});
    m_video.adoptedScan = scan;
    if (!scan || scan->scannedURL() != QUrl::fromLocalFile(path)) {
        startRegionSampling(path, duration);
        return;
    }
    switch (scan->state()) {
    case RecordingScan::State::done:
        if (!scan->track() || !everyFrameChecked(*scan->track())) {
            startRegionSampling(path, duration);
            return;
        }
        setVideoScanProgress(1);
        m_video.videoScanSeconds = 0;
        installScanTrack(*scan->track());
        settleVideoWork();
        return;
    case RecordingScan::State::failed:
        startRegionSampling(path, duration);
        return;
    case RecordingScan::State::scanning:
        break;
    }
    setVideoScan(VideoScanState::scanning());
    setVideoScanProgress(scan->progress());
    m_video.videoScanSeconds = scan->estimatedSeconds();
    const QPointer<WorkspaceModel> self(this);
    scan->setOnProgress([self, generation](double fraction) {
        if (self && self->m_video.scanGeneration == generation)
            self->setVideoScanProgress(fraction);
    });
    // The scan publishes its end before its state: the state is read once
    // the event loop has turned.
    m_video.samplingTask.start();
    const auto finish = [this, generation, path, duration] { finishAdoptedScan(generation, path, duration); };
    if (!scan->running()) {
        QMetaObject::invokeMethod(this, finish, Qt::QueuedConnection);
        return;
    }
    m_video.adoptedScanEnded = connect(scan, &RecordingScan::runEnded, this, finish, Qt::QueuedConnection);
    m_video.adoptedScanGone = connect(scan, &QObject::destroyed, this, finish, Qt::QueuedConnection);
}

void WorkspaceModel::finishAdoptedScan(std::uint64_t generation, const QString& path, double duration)
{
    if (generation != m_video.scanGeneration || !m_video.samplingTask.running())
        return;
    RecordingScan* scan = m_video.adoptedScan;
    // Started again from its card meanwhile: its new run is awaited.
    if (scan && scan->state() == RecordingScan::State::scanning && scan->running())
        return;
    forgetAdoptedScanWait();
    m_video.samplingTask.finish();
    if (scan && scan->state() == RecordingScan::State::done && scan->track() && everyFrameChecked(*scan->track())) {
        installScanTrack(*scan->track());
        settleVideoWork();
        return;
    }
    // Ended without regions that can be trusted: the clip is scanned here.
    startRegionSampling(path, duration);
}

void WorkspaceModel::forgetAdoptedScanWait()
{
    disconnect(m_video.adoptedScanEnded);
    disconnect(m_video.adoptedScanGone);
    m_video.adoptedScanEnded = {};
    m_video.adoptedScanGone = {};
}

void WorkspaceModel::installScanTrack(VideoRegionTrack track)
{
    setVideoScan(VideoScanState::done(std::move(track)));
    refreshPreviewFrame();
    startDrawnBoxTracking();
}

void WorkspaceModel::cancelVideoScan()
{
    m_video.samplingTask.cancel();
    forgetAdoptedScanWait();
    ++m_video.scanGeneration;
    // The recording's own scan belongs to its card, which still shows it:
    // it is no longer followed here, and goes on.
    if (m_video.adoptedScan)
        m_video.adoptedScan->setOnProgress({});
    m_video.adoptedScan = nullptr;
    setVideoScan(VideoScanState::idle());
    settleVideoWork();
}

// MARK: - Drawn boxes

std::map<QUuid, QRectF> WorkspaceModel::drawnBoxes() const
{
    std::map<QUuid, QRectF> boxes;
    for (const DetectedEntity& region : m_image.regions())
        if (region.source == DetectionSource::manual && region.locus.isRegion())
            boxes.emplace(region.id, region.locus.rect());
    return boxes;
}

void WorkspaceModel::startDrawnBoxTracking()
{
    cancelDrawnBoxTracking();
    setDrawnBoxTrackingFailed(false);
    if (!m_video.pendingVideoURL || !isVerifiedDone(m_video.videoScan)) {
        settleVideoWork();
        return;
    }
    std::map<QUuid, QRectF> boxes = drawnBoxes();
    if (boxes.empty()) {
        m_video.boxesTracked.clear();
        setDrawnBoxPaths({});
        settleVideoWork();
        return;
    }
    const std::uint64_t generation = m_video.trackingGeneration;
    m_video.boxesBeingTracked = boxes;
    auto tracker = m_env.drawnBoxTracker
        ? m_env.drawnBoxTracker
        : [](const QString& path, const std::vector<double>& times, const std::map<QUuid, QRectF>& drawn,
              std::stop_token stop) { return DrawnBoxTracker::track(path, times, drawn, {}, std::move(stop)); };
    const std::stop_token stop = m_video.drawnBoxTask.start();
    runInBackground(
        this,
        [tracker = std::move(tracker), path = *m_video.pendingVideoURL, times = shownTimes(*m_video.videoScan.track),
            boxes = std::move(boxes), stop] { return tracker(path, times, boxes, stop); },
        [this, generation](Outcome<BoxPathSet>& outcome) {
            // A pass replaced or cancelled meanwhile applies nothing.
            if (generation != m_video.trackingGeneration)
                return;
            m_video.drawnBoxTask.finish();
            m_video.boxesTracked = std::move(m_video.boxesBeingTracked);
            m_video.boxesBeingTracked.clear();
            if (outcome.succeeded()) {
                // Only paths of boxes still where they were drawn from.
                BoxPathSet paths = std::move(outcome.value());
                const std::map<QUuid, QRectF> now = drawnBoxes();
                std::erase_if(paths, [&](const auto& path) {
                    const auto drawn = now.find(path.first);
                    const auto tracked = m_video.boxesTracked.find(path.first);
                    return drawn == now.end() || tracked == m_video.boxesTracked.end()
                        || drawn->second != tracked->second;
                });
                setDrawnBoxPaths(std::move(paths));
            } else {
                setDrawnBoxPaths({});
                setDrawnBoxTrackingFailed(true);
                setDetectionError(true);
            }
            settleVideoWork();
        });
}

void WorkspaceModel::cancelDrawnBoxTracking()
{
    m_video.drawnBoxTask.cancel();
    ++m_video.trackingGeneration;
    m_video.boxesBeingTracked.clear();
}

void WorkspaceModel::followDrawnBoxEdits()
{
    if (!isVideoPending())
        return;
    const std::map<QUuid, QRectF> boxes = drawnBoxes();
    // A path followed from a rectangle the box no longer has (moved, undone,
    // redone, deleted) would place it where nothing of it is.
    BoxPathSet paths = m_video.drawnBoxPaths;
    std::erase_if(paths, [&](const auto& path) {
        const auto drawn = boxes.find(path.first);
        const auto tracked = m_video.boxesTracked.find(path.first);
        return drawn == boxes.end() || tracked == m_video.boxesTracked.end() || drawn->second != tracked->second;
    });
    setDrawnBoxPaths(std::move(paths));
    const std::map<QUuid, QRectF>& followed
        = m_video.drawnBoxTask.running() ? m_video.boxesBeingTracked : m_video.boxesTracked;
    if (boxes != followed)
        startDrawnBoxTracking();
}

// MARK: - Waiting for the clip's work

void WorkspaceModel::whenVideoWorkSettled(std::function<void()> then)
{
    if (!then)
        return;
    if (!m_video.samplingTask.running() && !m_video.drawnBoxTask.running()) {
        then();
        return;
    }
    m_video.settledWaiters.push_back(std::move(then));
}

void WorkspaceModel::settleVideoWork()
{
    if (m_video.samplingTask.running() || m_video.drawnBoxTask.running() || m_video.settledWaiters.empty())
        return;
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_video.settledWaiters);
    for (const auto& then : waiters)
        then();
}

// MARK: - Setters

void WorkspaceModel::setVideoScan(VideoScanState state)
{
    m_video.videoScan = std::move(state);
    emit videoScanChanged();
}

void WorkspaceModel::setVideoScanProgress(double progress)
{
    assignAndNotify(this, &WorkspaceModel::videoScanProgressChanged, m_video.videoScanProgress, progress);
}

void WorkspaceModel::setDrawnBoxPaths(BoxPathSet paths)
{
    assignAndNotify(this, &WorkspaceModel::drawnBoxPathsChanged, m_video.drawnBoxPaths, std::move(paths));
}

void WorkspaceModel::setDrawnBoxTrackingFailed(bool failed)
{
    assignAndNotify(this, &WorkspaceModel::drawnBoxTrackingFailedChanged, m_video.drawnBoxTrackingFailed, failed);
}

void WorkspaceModel::setVideoDuration(double seconds)
{
    assignAndNotify(this, &WorkspaceModel::videoDurationChanged, m_video.videoDuration, seconds);
}

// MARK: - Player
} // namespace veilbrook
