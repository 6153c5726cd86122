#pragma once

#include "VeilbrookAppKit/DrawnBoxTracker.h"
#include "VeilbrookKit/VideoRegionTrack.h"
#include "Workspace/VideoTaskHandle.h"

#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

class QTimer;

namespace veilbrook {

class VideoPlayer;
class RecordingScan;
class VideoPreviewReads;
class VideoClipboardFile;

// The video road of the workspace: the one clip loaded beside the picture of
// its first frame, with its scan, the tracked paths of the hand-drawn boxes,
// its player and review, its kept range and a running export or copy.
//
// Plain storage, like the other roads: the model that owns it announces
// every change. GUI thread only.
struct VideoRoad {
    // The state of the identifier scan of the clip loaded.
    struct ScanState {
        enum class Phase { idle, scanning, done, failed };
        Phase phase = Phase::idle;
        // The regions of a done scan; nothing in every other phase.
        std::optional<VideoRegionTrack> track;

        static ScanState idle() { return {}; }
        static ScanState scanning() { return { Phase::scanning, std::nullopt }; }
        static ScanState done(VideoRegionTrack track) { return { Phase::done, std::move(track) }; }
        static ScanState failed() { return { Phase::failed, std::nullopt }; }
        bool isDone() const { return phase == Phase::done; }
    };

    // --- The clip loaded ------------------------------------------------------
    // Its presence is what makes a clip loaded.
    std::optional<QString> pendingVideoURL;
    // A raw recording from the scratch folder, owned by the workspace:
    // deleted when the clip is dropped.
    bool pendingVideoIsScratch = false;
    // A clip restored from the history, already redacted: nothing is
    // covered over it and it needs no scan.
    bool pendingVideoIsRedacted = false;
    // The history's side file holding this clip, and its stored duration.
    std::optional<QString> currentVideoFilename;
    std::optional<double> currentVideoDuration;
    // The plain copy a history restore decrypted; deleted with the clip.
    std::optional<QString> pendingVideoDecryptedTempURL;
    double videoDuration = 0;
    double trimStart = 0;
    double trimEnd = 0;
    // Counts every clip made pending, so work started for one is never
    // applied to the next.
    std::uint64_t loadGeneration = 0;
    // Counts the openings of a file asked for: only the latest may finish.
    std::uint64_t loadRequest = 0;
    // Called once no scan and no tracking pass runs any more.
    std::vector<std::function<void()>> settledWaiters;

    // --- Scan -------------------------------------------------------------------
    ScanState videoScan;
    double videoScanProgress = 0;
    double videoScanSeconds = 0;
    // The scan followed while it runs: the clip's own, or a recording's that
    // its card handed over (the card keeps it). Nothing once it has ended.
    QPointer<RecordingScan> followedScan;
    // The receiver of the followed scan's signals; letting it go ends the
    // following.
    QPointer<QObject> scanFollower;

    // --- Hand-drawn boxes -------------------------------------------------------
    BoxPathSet drawnBoxPaths;
    bool drawnBoxTrackingFailed = false;
    std::uint64_t trackingGeneration = 0;
    VideoTaskHandle drawnBoxTask;
    // The hand-drawn rectangles the pass under way follows, and those the
    // last finished pass followed: a path holds only for its own rectangle.
    std::map<QUuid, QRectF> boxesBeingTracked;
    std::map<QUuid, QRectF> boxesTracked;

    // --- Player and review ----------------------------------------------------
    std::shared_ptr<VideoPlayer> videoPlayer;
    double playhead = 0;
    bool isVideoPlaying = false;
    bool isPreviewingFrame = false;
    // The exact frame shown by the review and its time.
    std::optional<std::pair<QImage, double>> shownPreview;
    std::optional<double> previewFrameTime;
    std::uint64_t previewGeneration = 0;
    // Moves the playhead while a player exists (the player's time observer).
    std::shared_ptr<QTimer> videoTimeObserver;
    // The reader the exact-frame preview reads with, kept between reads.
    std::shared_ptr<VideoPreviewReads> previewReads;

    // --- Export and copy -------------------------------------------------------
    // Progress of a running export or copy, 0 to 1; nothing while none runs.
    std::optional<double> videoExportProgress;
    // An export or copy of the clip is under way, from its first wait to its
    // end; a second one is refused meanwhile.
    bool videoEgressRunning = false;
    // Counts export and copy runs: what an earlier run reports is dropped.
    std::uint64_t egressGeneration = 0;
    // Stops the running export or copy, when the clip is dropped or replaced;
    // requests the stop also when it is let go (the model going).
    std::shared_ptr<std::stop_source> egressStop;
    // Stops it as soon as another clip, or none, is loaded.
    QMetaObject::Connection egressWatch;
    // The clip the clipboard offers now; its file goes once it no longer does.
    std::shared_ptr<VideoClipboardFile> clipboardClip;
};

} // namespace veilbrook
