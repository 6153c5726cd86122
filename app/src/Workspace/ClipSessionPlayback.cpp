// Playing the loaded clip, its paused review of exact frames, the covers
// shown over it and its kept range.
#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/ExportTrack.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookPlatform/VideoPlayer.h"
#include "Workspace/ClipSession.h"

#include <QTimer>

#include <atomic>
#include <cmath>
#include <mutex>

namespace veilbrook {

// One clip's exact-frame reads: one reader kept open between them, so reads
// of nearby times in order decode on instead of seeking again. Reads queue on
// its lock; one that is no longer the latest by the time it runs reads
// nothing.
class VideoPreviewReads {
public:
    explicit VideoPreviewReads(QString path)
        : m_path(std::move(path))
    {
    }

    const QString& path() const { return m_path; }
    std::atomic<std::uint64_t> latest { 0 };

    // The frame presented at `seconds`, read exactly; nothing when no frame is
    // there. Throws Cancelled for a read overtaken by a newer one, MediaError
    // when the clip cannot be read.
    std::optional<QImage> read(double seconds, std::uint64_t generation)
    {
        std::lock_guard guard(m_lock);
        if (latest.load() != generation)
            throw Cancelled();
        if (!m_reader)
            m_reader = std::make_unique<VideoFrameReader>(m_path, 2);
        try {
            return m_reader->frameAt(seconds);
        } catch (...) {
            // A reader that failed starts afresh next time.
            m_reader.reset();
            throw;
        }
    }

private:
    QString m_path;
    std::mutex m_lock;
    std::unique_ptr<VideoFrameReader> m_reader;
};

namespace {

// The player's time observer fires this often during playback.
constexpr int observerIntervalMs = 30;
// Playback stops once the clock reaches the end of the kept range less this.
constexpr double stopMargin = 0.02;
// Play starts again from the start of the kept range when the playhead is
// this close to its end, or past it.
constexpr double restartMargin = 0.05;
// A kept range within this of either end of the clip counts as the whole clip.
constexpr double trimThreshold = 0.05;

const VideoRegionTrack* verifiedTrack(const ClipSession::VideoScanState& scan)
{
    if (scan.isDone() && scan.track && scan.track->verifiedFrames())
        return &*scan.track;
    return nullptr;
}

} // namespace

// --- Kept range -----------------------------------------------------------

void ClipSession::setTrimStart(double seconds)
{
    if (m_video.trimStart == seconds)
        return;
    m_video.trimStart = seconds;
    emit trimStartChanged();
}

void ClipSession::setTrimEnd(double seconds)
{
    if (m_video.trimEnd == seconds)
        return;
    m_video.trimEnd = seconds;
    emit trimEndChanged();
}

bool ClipSession::isTrimmed() const
{
    if (!(m_video.videoDuration > 0))
        return false;
    return m_video.trimStart > trimThreshold || m_video.trimEnd < m_video.videoDuration - trimThreshold;
}

// --- Covers ---------------------------------------------------------------

std::vector<DetectedEntity> ClipSession::alwaysApplied() const
{
    std::vector<DetectedEntity> manual;
    for (const DetectedEntity& region : m_workspace.imageRegions())
        if (region.isEnabled && region.source == DetectionSource::manual)
            manual.push_back(region);
    return manual;
}

std::vector<QRectF> ClipSession::videoCoverRegionRects(double time) const
{
    if (m_video.pendingVideoIsRedacted)
        return {};
    const VideoScanState& scan = m_video.videoScan;
    const VideoRegionTrack* verified = verifiedTrack(scan);
    std::optional<VideoRegionTrack::Sample> shown;
    if (verified)
        shown = verified->shownSample(time);
    const double placement = shown ? shown->time : 0;

    std::vector<DetectedEntity> covered;
    for (const DetectedEntity& box : alwaysApplied())
        covered.push_back(placed(box, placement, m_video.drawnBoxPaths));
    if (scan.isDone() && scan.track) {
        if (verified) {
            if (shown)
                covered.insert(covered.end(), shown->regions.begin(), shown->regions.end());
            else if (!verified->samples().empty())
                covered.insert(covered.end(), verified->samples().front().regions.begin(),
                    verified->samples().front().regions.end());
        } else {
            const auto regions = scan.track->regions(time);
            covered.insert(covered.end(), regions.begin(), regions.end());
        }
    }
    // Every scan region is covered: a switch turned off on the first frame
    // does not uncover a clip.
    std::vector<QRectF> rects;
    rects.reserve(covered.size());
    for (const DetectedEntity& entity : covered)
        if (entity.locus.isRegion())
            rects.push_back(entity.locus.rect());
    return rects;
}

// --- Player ---------------------------------------------------------------

void ClipSession::setVideoPlayer(std::shared_ptr<VideoPlayer> player)
{
    if (m_video.videoPlayer == player)
        return;
    m_video.videoPlayer = std::move(player);
    emit videoPlayerChanged();
}

void ClipSession::setPlayhead(double seconds)
{
    if (m_video.playhead == seconds)
        return;
    m_video.playhead = seconds;
    emit playheadChanged();
}

void ClipSession::setVideoPlaying(bool playing)
{
    if (m_video.isVideoPlaying == playing)
        return;
    m_video.isVideoPlaying = playing;
    emit isVideoPlayingChanged();
}

void ClipSession::setPreviewingFrame(bool previewing)
{
    if (m_video.isPreviewingFrame == previewing)
        return;
    m_video.isPreviewingFrame = previewing;
    emit isPreviewingFrameChanged();
}

void ClipSession::setShownPreview(std::optional<std::pair<QImage, double>> preview)
{
    m_video.shownPreview = std::move(preview);
    emit shownPreviewChanged();
}

void ClipSession::setupVideoPlayer(const QString& path)
{
    teardownVideoPlayer();
    auto player = std::make_shared<VideoPlayer>(path);
    m_video.previewReads = std::make_shared<VideoPreviewReads>(path);
    setVideoPlayer(std::move(player));
    setPlayhead(0);
    setVideoPlaying(false);
    auto observer = std::make_shared<QTimer>();
    observer->setInterval(observerIntervalMs);
    connect(observer.get(), &QTimer::timeout, this, &ClipSession::observeVideoTime);
    observer->start();
    m_video.videoTimeObserver = std::move(observer);
}

void ClipSession::teardownVideoPlayer()
{
    cancelVideoScan();
    if (m_video.videoTimeObserver) {
        m_video.videoTimeObserver->stop();
        m_video.videoTimeObserver.reset();
    }
    cancelPreviewRead();
    m_video.previewReads.reset();
    if (m_video.shownPreview)
        setShownPreview(std::nullopt);
    m_video.previewFrameTime.reset();
    if (m_video.videoPlayer)
        m_video.videoPlayer->pause();
    setVideoPlayer(nullptr);
    setVideoPlaying(false);
    setPreviewingFrame(false);
    setPlayhead(0);
    m_video.videoScan = VideoScanState::idle();
    emit videoScanChanged();
}

void ClipSession::observeVideoTime()
{
    VideoPlayer* player = m_video.videoPlayer.get();
    if (!player)
        return;
    const double now = player->currentTime();
    setPlayhead(now);
    if (m_video.isVideoPlaying && now >= m_video.trimEnd - stopMargin) {
        player->pause();
        setVideoPlaying(false);
        setPlayhead(m_video.trimEnd);
        settleFramePreview();
    }
    refreshPreviewFrame();
}

void ClipSession::togglePlay()
{
    VideoPlayer* player = m_video.videoPlayer.get();
    if (!player)
        return;
    if (m_video.isVideoPlaying) {
        player->pause();
        setVideoPlaying(false);
        settleFramePreview();
        return;
    }
    if (m_video.playhead >= m_video.trimEnd - restartMargin || m_video.playhead < m_video.trimStart) {
        player->seek(m_video.trimStart);
        setPlayhead(m_video.trimStart);
    }
    player->play();
    setVideoPlaying(true);
}

void ClipSession::seekPreview(double seconds)
{
    double at = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
    at = std::min(at, m_video.videoDuration);
    at = std::max(at, 0.0);
    if (m_video.videoPlayer)
        m_video.videoPlayer->pause();
    setVideoPlaying(false);
    setPlayhead(at);
    setPreviewingFrame(true);
    if (m_video.videoPlayer)
        m_video.videoPlayer->seek(at);
    refreshPreviewFrame();
}

void ClipSession::pauseForScrub()
{
    if (m_video.videoPlayer)
        m_video.videoPlayer->pause();
    setVideoPlaying(false);
    setPreviewingFrame(true);
}

void ClipSession::settleFramePreview()
{
    if (verifiedTrack(m_video.videoScan))
        setPreviewingFrame(true);
    else
        returnToDrawingSurface();
}

void ClipSession::returnToDrawingSurface()
{
    if (m_video.videoPlayer)
        m_video.videoPlayer->pause();
    setVideoPlaying(false);
    setPreviewingFrame(false);
    setPlayhead(0);
    if (m_video.videoPlayer)
        m_video.videoPlayer->seek(0);
    refreshPreviewFrame();
}

// --- Exact-frame preview -----------------------------------------------------

void ClipSession::cancelPreviewRead()
{
    ++m_video.previewGeneration;
    if (m_video.previewReads)
        m_video.previewReads->latest = m_video.previewGeneration;
}

void ClipSession::refreshPreviewFrame()
{
    const VideoRegionTrack* track = verifiedTrack(m_video.videoScan);
    if (!track || !m_video.pendingVideoURL || !m_video.previewReads) {
        // Nothing in flight may publish once the preview is gone.
        if (m_video.previewFrameTime)
            cancelPreviewRead();
        m_video.previewFrameTime.reset();
        if (m_video.shownPreview)
            setShownPreview(std::nullopt);
        return;
    }
    if (track->samples().empty())
        return;
    const double time = track->shownSample(m_video.playhead).value_or(track->samples().front()).time;
    if (m_video.previewFrameTime == time)
        return;
    m_video.previewFrameTime = time;
    cancelPreviewRead();
    const std::uint64_t generation = m_video.previewGeneration;
    const QString path = *m_video.pendingVideoURL;
    std::shared_ptr<VideoPreviewReads> reads = m_video.previewReads;
    runInBackground(
        this, [reads, time, generation] { return reads->read(time, generation); },
        [this, path, time, generation](Outcome<std::optional<QImage>>& outcome) {
            // Only the latest read of the same clip, still wanted at its time,
            // shows its frame.
            if (outcome.cancelled() || generation != m_video.previewGeneration || m_video.pendingVideoURL != path
                || m_video.previewFrameTime != time)
                return;
            if (outcome.succeeded() && outcome.value())
                setShownPreview(std::pair { *outcome.value(), time });
            else
                m_video.previewFrameTime.reset();
        },
        QThread::HighPriority);
}

} // namespace veilbrook
