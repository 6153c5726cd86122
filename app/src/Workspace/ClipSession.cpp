// The loaded clip: opening it, dropping it, its scan and the tracking of the
// boxes drawn on its first frame.
#include "Workspace/ClipSession.h"

#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/DrawnBoxTracker.h"
#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookAppKit/VideoRegionSampler.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "Workspace/RecordingScan.h"

#include <QFile>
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

ClipSession::ClipSession(ClipWorkspace& workspace)
    : m_workspace(workspace)
    , m_ownScan(new RecordingScan(0, this))
{
    workspace.observeFirstFrame(this, [this] { emit firstFrameChanged(); });
}

ClipSession::~ClipSession()
{
    stopFollowingScan();
}

// MARK: - Derived state

bool ClipSession::isVideoUnverified() const
{
    // A scan whose regions were not read from real frames has checked no
    // frame either.
    return isVideoPending() && !m_video.pendingVideoIsRedacted && !isVerifiedDone(m_video.videoScan);
}

std::optional<QString> ClipSession::videoScanRemaining() const
{
    if (m_video.videoScan.phase != VideoScanState::Phase::scanning || !(m_video.videoScanSeconds > 0))
        return std::nullopt;
    return VideoRegionSampler::describe(m_video.videoScanSeconds * (1 - m_video.videoScanProgress));
}

std::optional<QSize> ClipSession::firstFrameSize() const
{
    const auto& image = m_workspace.redactedImage();
    if (!image)
        return std::nullopt;
    return image->size();
}

// MARK: - Opening

void ClipSession::loadVideo(const QString& path, std::function<void(VideoLoadOutcome)> done)
{
    assertOwnThread(this);
    const std::uint64_t request = ++m_video.loadRequest;
    const qint64 epoch = m_workspace.imageEpoch();
    runInBackground(
        this, [path] { return firstFrameOf(path); },
        [this, request, epoch, path, done = std::move(done)](const Outcome<QImage>& frame) {
            finishLoadingVideo(request, epoch, path, done, frame.succeeded() ? frame.value() : QImage());
        },
        QThread::HighPriority);
}

void ClipSession::finishLoadingVideo(std::uint64_t request, qint64 epoch, const QString& path,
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
    if (request != m_video.loadRequest || epoch != m_workspace.imageEpoch()) {
        answer(VideoLoadOutcome::superseded);
        return;
    }
    m_workspace.setImage(frame, std::nullopt, std::nullopt, std::nullopt);
    const qint64 shown = m_workspace.imageEpoch();
    const quint64 picture = m_workspace.pictureToken();
    runInBackground(
        this, [path] { return durationOf(path); },
        [this, request, shown, picture, path, answer](double duration) {
            // The frame must still be the picture shown: a clip is never
            // put behind other input.
            if (request != m_video.loadRequest || shown != m_workspace.imageEpoch()
                || !m_workspace.isPictureLoaded(picture)) {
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

void ClipSession::beginPendingVideo(const QString& path, double duration, bool scratch)
{
    ++m_video.loadGeneration;
    assignAndNotify(this, &ClipSession::pendingVideoURLChanged, m_video.pendingVideoURL, std::optional(path));
    assignAndNotify(this, &ClipSession::pendingVideoIsScratchChanged, m_video.pendingVideoIsScratch, scratch);
    assignAndNotify(this, &ClipSession::pendingVideoIsRedactedChanged, m_video.pendingVideoIsRedacted, false);
    setVideoDuration(duration);
    setTrimStart(0);
    setTrimEnd(m_video.videoDuration);
}

void ClipSession::adoptRecording(const QImage& firstFrame, const QString& name, const std::optional<QUuid>& sessionID,
    const std::optional<RedactionSource>& source, const QString& rawPath, double duration, RecordingScan* scan)
{
    assertOwnThread(this);
    // An opening of a file still under way gives way to the recording.
    ++m_video.loadRequest;
    m_workspace.setImage(firstFrame, name, sessionID, source);
    beginPendingVideo(rawPath, knownSeconds(duration), true);
    setupVideoPlayer(rawPath);
    adoptRecordingScan(scan, rawPath, m_video.videoDuration);
}

void ClipSession::openRestoredClip(const QString& plainCopy, const QString& filename, std::optional<double> duration)
{
    ++m_video.loadRequest;
    ++m_video.loadGeneration;
    m_video.pendingVideoDecryptedTempURL = plainCopy;
    assignAndNotify(this, &ClipSession::pendingVideoURLChanged, m_video.pendingVideoURL, std::optional(plainCopy));
    assignAndNotify(this, &ClipSession::pendingVideoIsScratchChanged, m_video.pendingVideoIsScratch, false);
    assignAndNotify(this, &ClipSession::pendingVideoIsRedactedChanged, m_video.pendingVideoIsRedacted, true);
    assignAndNotify(
        this, &ClipSession::currentVideoFilenameChanged, m_video.currentVideoFilename, std::optional(filename));
    assignAndNotify(this, &ClipSession::currentVideoDurationChanged, m_video.currentVideoDuration, duration);
    setVideoDuration(knownSeconds(duration.value_or(0)));
    setTrimStart(0);
    setTrimEnd(m_video.videoDuration);
    // The clip is already redacted: it is played, not scanned.
    setupVideoPlayer(plainCopy);
}

void ClipSession::keepHistoryClip(const std::optional<QString>& filename, std::optional<double> duration)
{
    m_video.currentVideoFilename = filename;
    m_video.currentVideoDuration = duration;
}

// MARK: - Dropping

void ClipSession::clearPendingVideo()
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
    assignAndNotify(this, &ClipSession::pendingVideoURLChanged, m_video.pendingVideoURL, std::optional<QString>());
    assignAndNotify(this, &ClipSession::pendingVideoIsScratchChanged, m_video.pendingVideoIsScratch, false);
    assignAndNotify(this, &ClipSession::pendingVideoIsRedactedChanged, m_video.pendingVideoIsRedacted, false);
    assignAndNotify(
        this, &ClipSession::currentVideoFilenameChanged, m_video.currentVideoFilename, std::optional<QString>());
    assignAndNotify(
        this, &ClipSession::currentVideoDurationChanged, m_video.currentVideoDuration, std::optional<double>());
    setVideoDuration(0);
    setTrimStart(0);
    setTrimEnd(0);
    settleVideoWork();
}

// MARK: - Scan

// One body of code reads a clip for identifiers, a RecordingScan: the clip
// follows either its own, started here on the file opened, or the one a
// recording's card started and handed over with the recording.

void ClipSession::startRegionSampling(const QString& path, double duration)
{
    stopFollowingScan();
    if (!(duration > 0) || !std::isfinite(duration)) {
        m_ownScan->cancel();
        setVideoScan(VideoScanState::failed());
        m_workspace.reportDetectionFailure();
        settleVideoWork();
        return;
    }
    setVideoScan(VideoScanState::scanning());
    setVideoScanProgress(0);
    m_video.videoScanSeconds = VideoRegionSampler::estimatedScanSeconds(duration);

    auto sampler
        = m_workspace.environment().videoSampler ? m_workspace.environment().videoSampler : sampleEveryFrameChecked;
    // Every detector has to finish on every frame: a clip is never called
    // clean by a search that skipped a detector.
    ImageRedactionPipeline pipeline = m_workspace.strictImagePipeline();
    m_ownScan->start(QUrl::fromLocalFile(path), duration,
        [sampler = std::move(sampler), pipeline = std::move(pipeline)](const QString& file, double seconds,
            const VideoRegionSampler::Progress& onProgress,
            std::stop_token stop) { return sampler(file, seconds, pipeline, onProgress, std::move(stop)); });
    followScan(m_ownScan, path, duration);
}

void ClipSession::adoptRecordingScan(RecordingScan* scan, const QString& path, double duration)
{
    stopFollowingScan();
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
        m_ownScan->cancel();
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
    m_ownScan->cancel();
    setVideoScan(VideoScanState::scanning());
    setVideoScanProgress(scan->progress());
    m_video.videoScanSeconds = scan->estimatedSeconds();
    followScan(scan, path, duration);
}

void ClipSession::followScan(RecordingScan* scan, const QString& path, double duration)
{
    m_video.followedScan = scan;
    auto* follower = new QObject(this);
    m_video.scanFollower = follower;
    connect(scan, &RecordingScan::progressChanged, follower, [this, scan] { setVideoScanProgress(scan->progress()); });
    connect(scan, &RecordingScan::stateChanged, follower,
        [this, follower, path, duration] { scanMoved(follower, path, duration); });
    // A recording's scan goes with its card: the clip is scanned here. Read
    // once the event loop has turned, when the scan is gone.
    connect(
        scan, &QObject::destroyed, follower, [this, follower, path, duration] { scanMoved(follower, path, duration); },
        Qt::QueuedConnection);
}

void ClipSession::scanMoved(const QObject* follower, const QString& path, double duration)
{
    // A report queued before the following ended changes nothing.
    if (follower != m_video.scanFollower.data())
        return;
    RecordingScan* scan = m_video.followedScan;
    const bool own = scan == m_ownScan;
    // Started again from its card meanwhile: its new run is awaited.
    if (scan && scan->state() == RecordingScan::State::scanning)
        return;
    stopFollowingScan();
    if (scan && scan->state() == RecordingScan::State::done && scan->track()
        && (own || everyFrameChecked(*scan->track()))) {
        installScanTrack(*scan->track());
    } else if (own) {
        setVideoScan(VideoScanState::failed());
        m_workspace.reportDetectionFailure();
    } else {
        // Ended without regions that can be trusted: the clip is scanned here.
        startRegionSampling(path, duration);
        return;
    }
    settleVideoWork();
}

void ClipSession::stopFollowingScan()
{
    QObject* follower = m_video.scanFollower;
    if (m_video.followedScan && follower)
        m_video.followedScan->disconnect(follower);
    m_video.followedScan = nullptr;
    m_video.scanFollower = nullptr;
    // Let go while one of its connections may still be delivering.
    if (follower)
        follower->deleteLater();
}

void ClipSession::installScanTrack(VideoRegionTrack track)
{
    setVideoScan(VideoScanState::done(std::move(track)));
    refreshPreviewFrame();
    startDrawnBoxTracking();
}

void ClipSession::cancelVideoScan()
{
    stopFollowingScan();
    // A recording's own scan belongs to its card, which still shows it: it is
    // no longer followed here, and goes on. The clip's own one stops.
    m_ownScan->cancel();
    setVideoScan(VideoScanState::idle());
    settleVideoWork();
}

// MARK: - Drawn boxes

std::map<QUuid, QRectF> ClipSession::drawnBoxes() const
{
    std::map<QUuid, QRectF> boxes;
    for (const DetectedEntity& region : m_workspace.imageRegions())
        if (region.source == DetectionSource::manual && region.locus.isRegion())
            boxes.emplace(region.id, region.locus.rect());
    return boxes;
}

void ClipSession::startDrawnBoxTracking()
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
    auto tracker = m_workspace.environment().drawnBoxTracker
        ? m_workspace.environment().drawnBoxTracker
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
                m_workspace.reportDetectionFailure();
            }
            settleVideoWork();
        });
}

void ClipSession::cancelDrawnBoxTracking()
{
    m_video.drawnBoxTask.cancel();
    ++m_video.trackingGeneration;
    m_video.boxesBeingTracked.clear();
}

void ClipSession::followDrawnBoxEdits()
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

void ClipSession::whenVideoWorkSettled(std::function<void()> then)
{
    if (!then)
        return;
    if (!m_video.scanFollower && !m_video.drawnBoxTask.running()) {
        then();
        return;
    }
    m_video.settledWaiters.push_back(std::move(then));
}

void ClipSession::settleVideoWork()
{
    if (m_video.scanFollower || m_video.drawnBoxTask.running() || m_video.settledWaiters.empty())
        return;
    std::vector<std::function<void()>> waiters;
    waiters.swap(m_video.settledWaiters);
    for (const auto& then : waiters)
        then();
}

// MARK: - Setters

void ClipSession::setVideoScan(VideoScanState state)
{
    m_video.videoScan = std::move(state);
    emit videoScanChanged();
}

void ClipSession::setVideoScanProgress(double progress)
{
    assignAndNotify(this, &ClipSession::videoScanProgressChanged, m_video.videoScanProgress, progress);
}

void ClipSession::setDrawnBoxPaths(BoxPathSet paths)
{
    assignAndNotify(this, &ClipSession::drawnBoxPathsChanged, m_video.drawnBoxPaths, std::move(paths));
}

void ClipSession::setDrawnBoxTrackingFailed(bool failed)
{
    assignAndNotify(this, &ClipSession::drawnBoxTrackingFailedChanged, m_video.drawnBoxTrackingFailed, failed);
}

void ClipSession::setVideoDuration(double seconds)
{
    assignAndNotify(this, &ClipSession::videoDurationChanged, m_video.videoDuration, seconds);
}

} // namespace veilbrook
