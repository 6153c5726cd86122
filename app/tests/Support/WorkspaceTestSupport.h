#pragma once

// Shared fixture of the workspace model tests: a scheduler driven by hand, a
// small word detector, a detector that can be held back, and private history,
// audit and settings stores.

#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/TextRecognitionBackend.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/ClipSession.h"
#include "Workspace/RecordingScan.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace veilbrook {

// Reaches the model's internal state the way the image and video roads set it.
class WorkspaceModelTestAccess {
public:
    static void loadVideo(WorkspaceModel& model, const QString& path);
    // An image with its redaction rendered (no regions).
    static void showImage(WorkspaceModel& model, const QImage& source, const QImage& redacted);
    // The loaded frame belongs to a clip kept in the history.
    static void setVideoClip(WorkspaceModel& model, const QString& filename, std::optional<double> duration)
    {
        model.d->m_clip->m_video.currentVideoFilename = filename;
        model.d->m_clip->m_video.currentVideoDuration = duration;
    }
    // What the loaders and the restore of a final text set before they change the input.
    static void suppressNextDetection(WorkspaceModel& model) { model.d->m_suppressNextDetection = true; }
    static void showFinalText(WorkspaceModel& model, const QString& redacted)
    {
        model.setSingleTextFinal(true);
        model.setProcessedInput(redacted);
        model.setRedactedText(redacted);
    }
    static void scheduleHistorySync(WorkspaceModel& model) { model.scheduleHistorySync(); }
    // The regions as the canvas would leave them (hand-drawn boxes, switches).
    static void setRegions(WorkspaceModel& model, std::vector<DetectedEntity> regions)
    {
        model.setImageRegions(std::move(regions));
        model.reflattenImage();
    }
    static bool canUndo(const WorkspaceModel& model) { return model.d->m_edits.canUndo(); }
    static int ownThreadRedactions(const WorkspaceModel& model) { return model.d->m_text.ownThreadRedactions(); }
    static void setSession(WorkspaceModel& model, const WorkspaceSession& session) { model.setCurrent(session); }
    static void setBulkImport(WorkspaceModel& model, const std::optional<std::pair<int, int>>& progress)
    {
        model.setBulkImport(progress);
    }
    // Player and review: a clip made pending with its player, as the loaders
    // leave it, and the scan state they install.
    static void playClip(WorkspaceModel& model, const QString& path, double duration)
    {
        model.d->m_clip->m_video.pendingVideoURL = path;
        model.d->m_clip->m_video.videoDuration = duration;
        model.d->m_clip->m_video.trimStart = 0;
        model.d->m_clip->m_video.trimEnd = duration;
        emit model.d->m_clip->pendingVideoURLChanged();
        emit model.d->m_clip->videoDurationChanged();
        model.d->m_clip->setupVideoPlayer(path);
    }
    static void setRedactedClip(WorkspaceModel& model, bool redacted)
    {
        model.d->m_clip->m_video.pendingVideoIsRedacted = redacted;
    }
    static void setDrawnBoxPaths(WorkspaceModel& model, BoxPathSet paths)
    {
        model.d->m_clip->m_video.drawnBoxPaths = std::move(paths);
    }
    static void teardownPlayer(WorkspaceModel& model) { model.d->m_clip->teardownVideoPlayer(); }
    static void setVideoExportProgress(WorkspaceModel& model, std::optional<double> progress)
    {
        model.d->m_clip->m_video.videoExportProgress = progress;
        emit model.d->m_clip->videoExportProgressChanged();
    }

    // --- The clip's export and copy ------------------------------------------
    // A clip made pending the way a load, a recording hand-over or a restore
    // leaves it, without its player and with its scan idle.
    static void setPendingVideo(
        WorkspaceModel& model, const QString& path, double duration, bool scratch = false, bool redacted = false)
    {
        model.d->m_clip->m_video.pendingVideoURL = path;
        model.d->m_clip->m_video.pendingVideoIsScratch = scratch;
        model.d->m_clip->m_video.pendingVideoIsRedacted = redacted;
        model.d->m_clip->m_video.videoDuration = duration;
        model.d->m_clip->m_video.trimStart = 0;
        model.d->m_clip->m_video.trimEnd = duration;
        ++model.d->m_clip->m_video.loadGeneration;
        model.d->m_clip->m_video.videoScan = VideoRoad::ScanState::idle();
        emit model.d->m_clip->pendingVideoURLChanged();
        emit model.d->m_clip->videoScanChanged();
    }
    static void setVideoScan(WorkspaceModel& model, VideoRoad::ScanState scan, double progress = 0, double seconds = 0)
    {
        model.d->m_clip->m_video.videoScan = std::move(scan);
        model.d->m_clip->m_video.videoScanProgress = progress;
        model.d->m_clip->m_video.videoScanSeconds = seconds;
        emit model.d->m_clip->videoScanChanged();
        emit model.d->m_clip->videoScanProgressChanged();
        model.d->m_clip->refreshPreviewFrame();
    }
    static void setDrawnBoxTrackingFailed(WorkspaceModel& model, bool failed)
    {
        model.d->m_clip->m_video.drawnBoxTrackingFailed = failed;
        emit model.d->m_clip->drawnBoxTrackingFailedChanged();
    }
    // A scan of the clip under way that never ends by itself: an export or
    // copy waits for it until the clip is dropped.
    static void holdScan(WorkspaceModel& model)
    {
        ClipSession& clip = *model.d->m_clip;
        // Made and never started: it scans until the clip stops following it.
        auto* waiting = new RecordingScan(1, &clip);
        clip.followScan(waiting, clip.m_video.pendingVideoURL.value_or(QString()), 1);
        clip.setVideoScan(VideoRoad::ScanState::scanning());
    }
    // What an export of the clip waits on.
    static void whenVideoWorkSettled(WorkspaceModel& model, std::function<void()> then)
    {
        model.d->m_clip->whenVideoWorkSettled(std::move(then));
    }
};

namespace test {

// Runs scheduled actions only when the test advances time.
class ManualScheduler : public Scheduler {
public:
    ScheduledTaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) override;
    // Moves time on and fires every task that falls due, in order.
    void advance(std::chrono::milliseconds by);
    // Tasks scheduled so far (fired, cancelled or pending).
    int scheduledCount() const { return m_scheduled; }

private:
    struct Entry {
        std::chrono::milliseconds due;
        std::weak_ptr<ScheduledTask> task;
    };
    std::chrono::milliseconds m_now { 0 };
    std::vector<Entry> m_entries;
    int m_scheduled = 0;
};

// Finds each listed word (whole text match by indexOf) as a finding of its type.
class WordDetector : public EntityDetector {
public:
    struct Word {
        QString text;
        EntityType type;
        Disposition disposition = Disposition::redact;
    };
    explicit WordDetector(std::vector<Word> words)
        : m_words(std::move(words))
    {
    }
    DetectionSource source() const override { return DetectionSource::regex; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;

private:
    std::vector<Word> m_words;
};

// Holds back every pass over a text containing "slow" until released; counts
// the passes it sees; fails every pass over a text containing "fail".
class GateDetector : public EntityDetector {
public:
    DetectionSource source() const override { return DetectionSource::regex; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void release();
    std::vector<QString> passes() const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    mutable std::vector<QString> m_passes;
    bool m_released = false;
};

// Reads the lines scripted for a picture, told apart by the colour of its
// top-left pixel (a picture with no script reads as empty); can hold a
// reading back until released, or fail it.
class FakeTextReader : public TextRecognitionBackend {
public:
    void script(QRgb key, std::vector<RecognizedTextLine> lines);
    void hold(QRgb key);
    void release(QRgb key);
    void failOn(QRgb key);
    int readings() const;

    QStringList supportedLanguages() const override { return { QStringLiteral("en-US") }; }
    std::vector<RecognizedTextLine> recognize(const QImage& image, const QStringList& languages) const override;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::map<QRgb, std::vector<RecognizedTextLine>> m_lines;
    std::vector<QRgb> m_held;
    std::vector<QRgb> m_failing;
    mutable int m_readings = 0;
};

// One recognised line at `box`, its words side by side in equal parts.
RecognizedTextLine textLine(const QString& text, const QRectF& box);

// A picture of one colour, in the workspace's pixel format.
QImage solidPicture(QColor color, int width = 200, int height = 100);

// Stands in for the face or code search: finds nothing, or fails when asked.
class QuietImageDetector : public EntityDetector {
public:
    explicit QuietImageDetector(DetectionSource source)
        : m_source(source)
    {
    }
    DetectionSource source() const override { return m_source; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void setFailing(bool failing) { m_failing = failing; }

private:
    DetectionSource m_source;
    std::atomic<bool> m_failing = false;
};

// The stacks the fixture builds are the application's own type.
using TestDetectionStack = DetectionStack;

// Pumps the event loop until `done` or a time-out (then fails the test).
bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A model over the fixture's stores with the given detectors (by default
    // the fixture's word detector and gate).
    std::unique_ptr<WorkspaceModel> makeModel(std::vector<EntityDetectorPtr> detectors = {});
    DetectionStack stack(std::vector<EntityDetectorPtr> detectors = {}) const;

    // Sets the text and lets its quiet period pass and its detection finish.
    void typeAndDetect(WorkspaceModel& model, const QString& text);
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) { return pumpUntil(done, timeoutMs); }
    static void waitForIdle(WorkspaceModel& model);

    QTemporaryDir m_root;
    QByteArray m_oldData, m_oldCache, m_oldConfig;
    std::shared_ptr<ManualScheduler> m_scheduler = std::make_shared<ManualScheduler>();
    QDateTime m_now = QDateTime(QDate(2026, 3, 10), QTime(12, 0, 0), Qt::UTC);
    std::shared_ptr<SecretKeyStore> m_keys;
    std::shared_ptr<SecretKeyStore> m_pseudonymKeys;
    std::unique_ptr<UserDefaults> m_defaults;
    std::unique_ptr<HistoryStore> m_history;
    std::unique_ptr<AuditStore> m_audit;
    std::shared_ptr<WordDetector> m_words;
    std::shared_ptr<GateDetector> m_gate;
    std::shared_ptr<FakeTextReader> m_reader = std::make_shared<FakeTextReader>();
    std::shared_ptr<QuietImageDetector> m_faces = std::make_shared<QuietImageDetector>(DetectionSource::face);
    std::shared_ptr<QuietImageDetector> m_codes = std::make_shared<QuietImageDetector>(DetectionSource::vision);
    // The user's watermark as models made after it is set read it.
    std::function<Watermark::Content()> m_watermark;
};

} // namespace test
} // namespace veilbrook
