#pragma once

#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/RedactionSource.h"
#include "VeilbrookAppKit/VideoExportFormat.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "Workspace/ClipWorkspace.h"
#include "Workspace/VideoRoad.h"

#include <QImage>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

class RecordingScan;
class VideoClipboardFile;
class VideoPlayer;
struct VideoExportPlan;

// The loaded clip of the workspace: the one clip shown beside the picture of
// its first frame, with its scan, the tracked paths of the hand-drawn boxes,
// its player and review, its kept range and a running export or copy. Owned
// by the workspace model, which it reaches through `ClipWorkspace` for the
// picture of the first frame and its boxes, the detection set-up, the session
// and its history entry, and the audit trail; it announces its own changes.
//
// Lives on the GUI thread; every member is called there.
class ClipSession : public QObject {
    Q_OBJECT

public:
    // While a clip is loaded, the image is its first frame: boxes drawn on it
    // follow what they cover through the clip.
    using VideoScanState = VideoRoad::ScanState;
    // `superseded`: other input, or another file asked for, replaced the
    // opening before it finished; the window says nothing about it.
    enum class VideoLoadOutcome { loaded, unreadable, superseded };

    explicit ClipSession(ClipWorkspace& workspace);
    ~ClipSession() override;

    const std::optional<QString>& pendingVideoURL() const { return m_video.pendingVideoURL; }
    // True exactly while a video is loaded.
    bool isVideoPending() const { return m_video.pendingVideoURL.has_value(); }
    bool pendingVideoIsScratch() const { return m_video.pendingVideoIsScratch; }
    bool pendingVideoIsRedacted() const { return m_video.pendingVideoIsRedacted; }
    const std::optional<QString>& currentVideoFilename() const { return m_video.currentVideoFilename; }
    std::optional<double> currentVideoDuration() const { return m_video.currentVideoDuration; }
    std::optional<double> videoExportProgress() const { return m_video.videoExportProgress; }
    // An export or copy runs, from its first wait to its end.
    bool isEgressRunning() const { return m_video.videoEgressRunning; }
    double videoDuration() const { return m_video.videoDuration; }
    double trimStart() const { return m_video.trimStart; }
    double trimEnd() const { return m_video.trimEnd; }
    // Stored as given, unclamped; the trim bar keeps them inside the clip.
    void setTrimStart(double seconds);
    void setTrimEnd(double seconds);
    VideoPlayer* videoPlayer() const { return m_video.videoPlayer.get(); }
    double playhead() const { return m_video.playhead; }
    bool isVideoPlaying() const { return m_video.isVideoPlaying; }
    bool isPreviewingFrame() const { return m_video.isPreviewingFrame; }
    const VideoScanState& videoScan() const { return m_video.videoScan; }
    double videoScanProgress() const { return m_video.videoScanProgress; }
    const std::optional<std::pair<QImage, double>>& shownPreview() const { return m_video.shownPreview; }
    const BoxPathSet& drawnBoxPaths() const { return m_video.drawnBoxPaths; }
    bool drawnBoxTrackingFailed() const { return m_video.drawnBoxTrackingFailed; }
    // A clip is loaded, it is not an already redacted one, and its scan is not done.
    bool isVideoUnverified() const;
    // The scan's time left in words while it scans with an estimate.
    std::optional<QString> videoScanRemaining() const;
    // The kept range differs from the whole clip.
    bool isTrimmed() const;
    // The rectangles, in the clip's pixels, covered at `time`.
    std::vector<QRectF> videoCoverRegionRects(double time) const;
    // The size of the first frame as the workspace shows it redacted; nothing
    // before it is drawn.
    std::optional<QSize> firstFrameSize() const;

    // Opens a video file as the loaded clip: its first frame becomes the
    // image and the scan starts. `done` is called on the GUI thread; an
    // unreadable file changes nothing. The frame and the duration are read
    // off the GUI thread; an opening overtaken meanwhile by other input or
    // by a later opening gives up.
    void loadVideo(const QString& path, std::function<void(VideoLoadOutcome)> done = {});
    // Takes a finished recording over from its card: `firstFrame` becomes the
    // image, the raw movie becomes the clip, and the recording's own scan is
    // taken over when it covers the movie. The raw movie stays the card's
    // until the redacted clip is kept in the history.
    void adoptRecording(const QImage& firstFrame, const QString& name, const std::optional<QUuid>& sessionID,
        const std::optional<RedactionSource>& source, const QString& rawPath, double duration, RecordingScan* scan);
    // Drops the loaded video, if any, stopping its scan and tracking. Of the
    // files it leaves, it deletes a history clip's decrypted copy, and a raw
    // recording only once the history keeps its redacted clip.
    void clearPendingVideo();

    // Playback and the paused review.
    void togglePlay();
    void seekPreview(double seconds);
    void pauseForScrub();
    void settleFramePreview();
    void returnToDrawingSurface();

    // Writes the redacted clip to `path`; `done` gets nothing on success, else
    // the sentence that tells the user why not.
    void exportVideo(
        const QString& path, VideoExportFormat format, std::function<void(std::optional<QString>)> done = {});
    // Puts the redacted clip on the clipboard; the workspace's copyFailure()
    // tells how it went.
    void copyVideoToPasteboard(std::function<void()> done = {});

    // --- What the workspace asks of the clip ------------------------------------
    // The history entry being restored holds this clip file: the frame shown
    // stays tied to it (nothing is announced; the restore follows).
    void keepHistoryClip(const std::optional<QString>& filename, std::optional<double> duration);
    // Makes the decrypted copy of a history clip the loaded, already redacted
    // clip; no scan.
    void openRestoredClip(const QString& plainCopy, const QString& filename, std::optional<double> duration);
    // After the regions changed: paths tracked from rectangles the boxes no
    // longer have are dropped, and the boxes are followed again.
    void followDrawnBoxEdits();

signals:
    void pendingVideoURLChanged();
    void pendingVideoIsScratchChanged();
    void pendingVideoIsRedactedChanged();
    void currentVideoFilenameChanged();
    void currentVideoDurationChanged();
    void videoExportProgressChanged();
    // isEgressRunning() changed.
    void isEgressRunningChanged();
    void videoDurationChanged();
    void trimStartChanged();
    void trimEndChanged();
    void videoPlayerChanged();
    void playheadChanged();
    void isVideoPlayingChanged();
    void isPreviewingFrameChanged();
    // Announced on every write, equal or not.
    void videoScanChanged();
    void videoScanProgressChanged();
    // Announced on every write, equal or not.
    void shownPreviewChanged();
    void drawnBoxPathsChanged();
    void drawnBoxTrackingFailedChanged();
    // The raw recording at `path` was deleted: the history keeps its
    // redacted clip, so its card has nothing left to offer.
    void recordingFileRemoved(const QString& path);
    // The first frame, or the boxes on it, changed: what is covered and where
    // may differ.
    void firstFrameChanged();

private:
    friend class WorkspaceModelTestAccess;

    // --- Opening, scan and box tracking ---------------------------------------
    // The clip at `path` becomes the loaded one, with its kept range the whole
    // of `duration` (already read as 0 when unknown).
    void beginPendingVideo(const QString& path, double duration, bool scratch);
    void finishLoadingVideo(std::uint64_t request, qint64 epoch, const QString& path,
        const std::function<void(VideoLoadOutcome)>& done, const QImage& frame);
    // Starts the clip's own scan of the file at `path` and follows it.
    void startRegionSampling(const QString& path, double duration);
    // Takes the scan a recording's card hands over: its regions at once when
    // it is done with every frame checked, followed while it runs, and the
    // clip's own scan instead when it fails, does not cover the movie at
    // `path`, or is gone.
    void adoptRecordingScan(RecordingScan* scan, const QString& path, double duration);
    void followScan(RecordingScan* scan, const QString& path, double duration);
    // The scan `follower` follows changed state or went.
    void scanMoved(const QObject* follower, const QString& path, double duration);
    void stopFollowingScan();
    // Puts a finished scan's regions in place and follows the drawn boxes.
    void installScanTrack(VideoRegionTrack track);
    // Stops the scan and forgets an adopted recording scan; the scan is idle.
    void cancelVideoScan();
    void startDrawnBoxTracking();
    void cancelDrawnBoxTracking();
    // The boxes drawn by hand on the first frame, with their rectangles.
    std::map<QUuid, QRectF> drawnBoxes() const;
    // Calls `then` on the GUI thread once no scan or tracking pass runs for
    // the current clip (at once when none runs).
    void whenVideoWorkSettled(std::function<void()> then);
    void settleVideoWork();
    void setVideoScan(VideoScanState state);
    void setVideoScanProgress(double progress);
    void setDrawnBoxPaths(BoxPathSet paths);
    void setDrawnBoxTrackingFailed(bool failed);
    void setVideoDuration(double seconds);

    // --- Player and review: the observer's tick and the setters of the
    // review's members, which notify only on a change (shownPreview on every
    // write).
    void setupVideoPlayer(const QString& path);
    void teardownVideoPlayer();
    void refreshPreviewFrame();
    void observeVideoTime();
    std::vector<DetectedEntity> alwaysApplied() const;
    void setVideoPlayer(std::shared_ptr<VideoPlayer> player);
    void setPlayhead(double seconds);
    void setVideoPlaying(bool playing);
    void setPreviewingFrame(bool previewing);
    void setShownPreview(std::optional<std::pair<QImage, double>> preview);
    void cancelPreviewRead();

    // --- Export and copy (ClipSessionExport.cpp) ------------------------------
    // What an export or copy finds once the clip's scan and tracking settled.
    enum class VideoEgressCheck { ready, clipChanged, scanUnfinished, trackingFailed };
    // Stops a running export or copy; called before the clip's files are dropped.
    void cancelVideoEgress();
    // Starts an export or copy of the loaded clip: waits for its scan and
    // tracking unless it is already redacted, then calls `ready` with the
    // check's answer. False, calling nothing, while another one runs.
    bool beginVideoEgress(std::function<void(VideoEgressCheck)> ready);
    // Shows the progress of an egress that waits for the scan at 0.
    void showProgressWhileWaiting();
    void endVideoEgress();
    // Everything the file work needs, from the workspace as it is now.
    struct VideoEgressSnapshot;
    VideoEgressSnapshot videoEgressSnapshot(const QString& destination, VideoExportFormat format) const;
    // Runs the file work of `plan` off the GUI thread, reporting its progress
    // in videoExportProgress(); `done` gets the result or the failure text,
    // or nothing at all when the job was stopped.
    void runVideoEgressJob(const VideoExportPlan& plan,
        std::function<void(std::optional<QString> result, std::optional<QString> failure, bool stopped)> done);
    void finishVideoExport(const VideoEgressSnapshot& snapshot, const QString& result,
        const std::function<void(std::optional<QString>)>& done);
    // The rest of an export once the history keeps its clip (or keeps none):
    // the audit entry, the recording becoming a history session, the end.
    void finishKeptVideoExport(
        const VideoEgressSnapshot& snapshot, const std::function<void(std::optional<QString>)>& done);
    // One audit entry of a clip written to `artifact`, its bytes fingerprinted
    // off the GUI thread; `then` follows once it is recorded.
    void recordVideoEgress(AuditAction action, const QString& artifact, std::map<QString, std::int64_t> counts,
        std::function<void()> then = {});
    // Offers the clip file on the clipboard; false when the clipboard did
    // not take it.
    bool offerVideoOnClipboard(const std::shared_ptr<VideoClipboardFile>& clip);
    void clipboardChangedForVideo();
    void setVideoExportProgress(const std::optional<double>& progress);

    ClipWorkspace& m_workspace;
    VideoRoad m_video;
    // The clip's own scan, started again for every file opened.
    RecordingScan* m_ownScan;
};

} // namespace veilbrook
