// The redacted clip leaving: exported to a file or copied to the clipboard,
// each audited.
#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/ExportTrack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookAppKit/VideoExportJob.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/ClipSession.h"
#include "Workspace/VideoClipboardFile.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace veilbrook {

namespace {

// These are plain char literals, so each use converts with QString::fromUtf8; copyUnchecked holds
// a dash outside ASCII. The ones ending in a colon and a space get the reason appended.
const char* const noVideo = "No video loaded.";
const char* const scanUnfinished = "Couldn't finish scanning the clip for PHI. Reload the recording and try again.";
const char* const boxesNotFollowed = "Couldn't follow the boxes you drew through the clip, so they'd be baked in "
                                     "where you drew them. Reload the recording and try again.";
const char* const exportFailed = "Video export failed: ";
const char* const busy = "A video export or copy is already running. Try again when it finishes.";
const char* const exportClipChanged
    = "The video changed before the export finished, so nothing was exported. Export it again.";
const char* const copyClipChanged = "The video changed before the copy finished, so nothing was copied. Copy it again.";
const char* const copyUnchecked = "Couldn't copy the clip \u2014 it hasn't finished being checked for PHI.";
const char* const copyRenderFailed = "Couldn't make the redacted clip for the clipboard: ";
const char* const copyFailed = "Couldn't copy the clip to the pasteboard.";

// Reports closer than this are not shown one by one.
constexpr int progressSteps = 1000;

// A setting that holds a whole number, else the fallback.
int storedInteger(const UserDefaults& defaults, const QString& key, int fallback)
{
    // A JSON number is read as a double, so wholeness is tested by hand: a stored 12 gives 12,
    // while 12.5, the text "12" or a missing key gives the fallback.
    const QJsonValue value = defaults.value(key);
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    // The range test has to come before the cast, because converting a double that does not fit an
    // int is undefined behaviour in C++.
    if (!std::isfinite(number) || number != std::floor(number) || number < INT_MIN || number > INT_MAX)
        return fallback;
    return static_cast<int>(number);
}

// Every scan finding is covered in the written clip, as the preview and the
// coverage report show it, whatever its switch on the first frame says.
VideoRegionTrack everyFindingSwitchedOn(const VideoRegionTrack& track)
{
    // Works on a copy of the samples, so the scan's own track, which the preview still uses, keeps
    // its switches.
    std::vector<VideoRegionTrack::Sample> samples = track.samples();
    for (auto& sample : samples)
        for (auto& region : sample.regions)
            region.isEnabled = true;
    // The rebuilt track counts as verified only when the given one did; switching regions on must
    // not turn an unverified track into a verified one.
    return track.verifiedFrames() ? VideoRegionTrack::verified(std::move(samples), track.frameDuration())
                                  : VideoRegionTrack(std::move(samples));
}

// SHA-256 of a file's bytes, read in blocks; nothing when it cannot be read.
std::optional<QString> fileFingerprint(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read that breaks off midway gives nothing instead of the hash of half a file. An empty
    // file still has a fingerprint, the hash of no bytes.
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QString clipFileName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// Taken once, when the check has passed, and carried through each later step. The file work, the
// history and the audit entry therefore agree even when the user edits boxes or opens another clip
// meanwhile.
struct ClipSession::VideoEgressSnapshot {
    VideoExportPlan plan;
    QString source;
    // Compared, together with the source path, when the export finishes, to tell whether the clip
    // that was written is still the one loaded.
    std::uint64_t loadGeneration = 0;
    // The history keeps the clip under this name (a recording only).
    std::optional<QString> historyFilename;
    QUuid sessionID;
    double clipDuration = 0;
    // What the written clip covers, for its audit entry.
    std::map<QString, std::int64_t> counts;
};

void ClipSession::setVideoExportProgress(const std::optional<double>& progress)
{
    assignAndNotify(this, &ClipSession::videoExportProgressChanged, m_video.videoExportProgress, progress);
}

void ClipSession::cancelVideoEgress()
{
    // Only asks for the stop. The run stays marked as running until its own callback sees the stop
    // and calls endVideoEgress, so no second run can start in between.
    if (m_video.egressStop)
        m_video.egressStop->request_stop();
}

// Takes the single egress slot before any waiting, so a second request made during the wait is
// turned down. Whoever gets `ready` must finish with endVideoEgress on every path, or the slot
// stays taken and each later export or copy is answered as busy.
bool ClipSession::beginVideoEgress(std::function<void(VideoEgressCheck)> ready)
{
    assertOwnThread(this);
    if (m_video.videoEgressRunning || !m_video.pendingVideoURL)
        return false;
    m_video.videoEgressRunning = true;
    // Numbers the run, so that a late check or progress report of an earlier run can be recognised
    // and dropped.
    const std::uint64_t egress = ++m_video.egressGeneration;
    // The deleter asks for the stop when the source is dropped, which covers a session destroyed
    // in the middle of a job. Tokens already handed out share the stop state and stay usable after
    // the source is deleted.
    m_video.egressStop = std::shared_ptr<std::stop_source>(new std::stop_source, [](std::stop_source* stop) {
        stop->request_stop();
        delete stop;
    });
    // Replacing or dropping the loaded clip stops the run that writes it; endVideoEgress removes
    // this connection again.
    m_video.egressWatch = connect(this, &ClipSession::pendingVideoURLChanged, this, &ClipSession::cancelVideoEgress);
    m_workspace.egressAllowedMayHaveChanged();
    emit isEgressRunningChanged();

    // Captured before the wait and compared after it. The path alone could not tell a second load
    // of the same file from the first.
    const QString source = *m_video.pendingVideoURL;
    const std::uint64_t load = m_video.loadGeneration;
    const bool redacted = m_video.pendingVideoIsRedacted;
    auto check = [this, source, load, egress, redacted, ready = std::move(ready)] {
        if (egress != m_video.egressGeneration)
            return;
        // The clip checked must be the clip written: what was read after the
        // wait (boxes, scan, paths) belongs to whatever is loaded now.
        if (m_video.pendingVideoURL != source || m_video.loadGeneration != load
            || m_video.pendingVideoIsRedacted != redacted || m_video.egressStop->stop_requested()) {
            ready(VideoEgressCheck::clipChanged);
            return;
        }
        // Nothing is scanning any more at this point, so a scan that is not done ended without
        // finishing or never ran. Writing the clip now would leave out findings, so it is refused.
        if (!redacted && !m_video.videoScan.isDone()) {
            ready(VideoEgressCheck::scanUnfinished);
            return;
        }
        if (!redacted && m_video.drawnBoxTrackingFailed) {
            ready(VideoEgressCheck::trackingFailed);
            return;
        }
        ready(VideoEgressCheck::ready);
    };
    // An already redacted clip has no scan and no tracked boxes to wait for.
    if (redacted)
        check();
    else
        whenVideoWorkSettled(std::move(check));
    // For an already redacted clip `ready` has been called by now, and the run may even be over.
    // True means only that the request was accepted.
    return true;
}

// Callers run this before they report the outcome, so a `done` callback can start the next export
// or copy at once. The running flag is cleared before the signals go out, and listeners see the
// slot free.
void ClipSession::endVideoEgress()
{
    disconnect(m_video.egressWatch);
    m_video.egressWatch = {};
    m_video.egressStop.reset();
    m_video.videoEgressRunning = false;
    setVideoExportProgress(std::nullopt);
    m_workspace.egressAllowedMayHaveChanged();
    emit isEgressRunningChanged();
}

ClipSession::VideoEgressSnapshot ClipSession::videoEgressSnapshot(
    const QString& destination, VideoExportFormat format) const
{
    VideoEgressSnapshot snapshot;
    // Needs a loaded clip, since the path is dereferenced untested. Both callers come here
    // straight from a passed check, which has just compared that path.
    snapshot.source = *m_video.pendingVideoURL;
    snapshot.loadGeneration = m_video.loadGeneration;

    VideoExportPlan& plan = snapshot.plan;
    plan.source = snapshot.source;
    plan.destination = destination;
    plan.format = format;
    const auto& regions = m_workspace.imageRegions();
    const bool anyEnabled
        = std::any_of(regions.begin(), regions.end(), [](const DetectedEntity& e) { return e.isEnabled; });
    // Re-encoding is skipped only when an already redacted clip has no enabled region and no
    // annotation. Trimming such a clip leaves this false and sets just the kept range, while a
    // single enabled box makes it true. A clip that is not yet redacted is re-encoded even when
    // nothing was found on it.
    plan.reencode = !(m_video.pendingVideoIsRedacted && !anyEnabled && m_workspace.annotations().empty());
    // Without a finished scan an empty track stands in, so what is covered then comes from the
    // regions and the drawn paths alone.
    const bool scanned = m_video.videoScan.isDone() && m_video.videoScan.track;
    const VideoRegionTrack scanTrack = scanned ? everyFindingSwitchedOn(*m_video.videoScan.track) : VideoRegionTrack();
    plan.track = forExport(scanTrack, regions, m_video.drawnBoxPaths);
    plan.annotations = m_workspace.annotations();
    plan.style = m_workspace.look().redactionStyle();
    plan.gradientColors = std::make_pair(m_workspace.look().gradientStart(), m_workspace.look().gradientEnd());
    if (isTrimmed())
        plan.keptRange = std::make_pair(m_video.trimStart, m_video.trimEnd);
    plan.gifFramesPerSecond = storedInteger(m_workspace.settings(), stored::settingGifFPS, 12);
    plan.gifMaxWidth = storedInteger(m_workspace.settings(), stored::settingGifMaxWidth, 960);

    // A session without an id gets a fresh one here. The history file name is built from the same
    // id, and finishKeptVideoExport gives that id to the session, so entry and file match.
    snapshot.sessionID = m_workspace.current().id.value_or(QUuid::createUuid());
    // With a kept range from 2 to 7.5 seconds in a 20 second clip this is 5.5; untrimmed it is 20.
    snapshot.clipDuration = isTrimmed() ? m_video.trimEnd - m_video.trimStart : m_video.videoDuration;
    if (m_video.pendingVideoIsScratch)
        snapshot.historyFilename = uuidString(snapshot.sessionID) + QStringLiteral(".mov");

    // The clip's findings: every distinct region the scan covered, and the
    // hand-drawn boxes that are switched on.
    std::vector<DetectedEntity> counted = scanned ? scanTrack.unionRegions() : std::vector<DetectedEntity>();
    // Findings on the first frame are already part of the scan's union, so after a scan only
    // hand-drawn boxes are added. With three findings in the union, two of them also on the first
    // frame, and one enabled drawn box, four regions are counted, not six. Without a scan each
    // enabled region counts.
    for (const auto& region : regions)
        if (region.isEnabled && (!scanned || region.source == DetectionSource::manual))
            counted.push_back(region);
    snapshot.counts = entityCounts(counted);
    return snapshot;
}

void ClipSession::runVideoEgressJob(const VideoExportPlan& plan,
    std::function<void(std::optional<QString> result, std::optional<QString> failure, bool stopped)> done)
{
    // The generation and the token are read here on the GUI thread; the job works on its own
    // copies and never touches the session's members.
    const std::uint64_t egress = m_video.egressGeneration;
    const std::stop_token stop = m_video.egressStop->get_token();
    // Reports cross to the GUI thread one by one and reach the clip only
    // while it exists.
    const QPointer<ClipSession> self(this);
    // Starts at -1 so that the first report, even one of 0, counts as new. It is atomic because
    // reports come from the job and not from the GUI thread.
    auto lastShown = std::make_shared<std::atomic<int>>(-1);
    VideoExportJob::Progress progress = [self, egress, lastShown](double fraction) {
        const double clamped = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
        // Rounds to a thousandth: 0.12345 becomes step 123, a following 0.1234 is also 123 and is
        // dropped, and 0.1236 becomes 124 and is shown. This keeps a fast job from flooding the
        // event loop.
        const int step = static_cast<int>(std::lround(clamped * progressSteps));
        if (lastShown->exchange(step) == step)
            return;
        // Posted to the application object and not to the session, which may be gone by then. The
        // guarded pointer is tested only inside the posted call, on the GUI thread where the
        // session lives.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, egress, clamped] {
                // A report of a run that has ended, or of an earlier run, is dropped.
                if (self && self->m_video.egressGeneration == egress && self->m_video.videoEgressRunning
                    && self->m_video.videoExportProgress)
                    self->setVideoExportProgress(clamped);
            },
            Qt::QueuedConnection);
    };
    runInBackground(
        this, [plan, progress, stop] { return VideoExportJob::run(plan, progress, stop); },
        [stop, done = std::move(done)](Outcome<QString>& outcome) {
            // The stop is tested first, so a job that finished just as its clip was replaced still
            // counts as stopped. Otherwise exactly one of result and failure is set, which lets
            // callers read the result without testing it.
            if (outcome.cancelled() || stop.stop_requested())
                done(std::nullopt, std::nullopt, true);
            else if (outcome.failed())
                done(std::nullopt, outcome.failureText(), false);
            else
                done(outcome.value(), std::nullopt, false);
        },
        QThread::HighPriority);
}

void ClipSession::exportVideo(
    const QString& path, VideoExportFormat format, std::function<void(std::optional<QString>)> done)
{
    assertOwnThread(this);
    // The caller's callback may be empty. This wrapper can be called regardless, and
    // finishVideoExport and finishKeptVideoExport rely on that, as they call `done` untested.
    auto finish = [done = std::move(done)](const std::optional<QString>& result) {
        if (done)
            done(result);
    };
    if (!m_video.pendingVideoURL) {
        finish(QString::fromUtf8(noVideo));
        return;
    }
    const bool started = beginVideoEgress([this, path, format, finish](VideoEgressCheck check) {
        const auto refuse = [&](const char* sentence) {
            endVideoEgress();
            finish(QString::fromUtf8(sentence));
        };
        switch (check) {
        case VideoEgressCheck::clipChanged:
            refuse(exportClipChanged);
            return;
        case VideoEgressCheck::scanUnfinished:
            refuse(scanUnfinished);
            return;
        case VideoEgressCheck::trackingFailed:
            refuse(boxesNotFollowed);
            return;
        case VideoEgressCheck::ready:
            break;
        }
        auto snapshot = std::make_shared<VideoEgressSnapshot>(videoEgressSnapshot(path, format));
        setVideoExportProgress(0.0);
        // A recording needs a second file besides the one the user chose: a scratch clip that the
        // history will seal. Creating it can throw, and the egress has to be ended on that path
        // too.
        if (snapshot->historyFilename) {
            try {
                snapshot->plan.keptClip = RecordingScratchFolder::createFile();
            } catch (const std::exception& error) {
                endVideoEgress();
                finish(QString::fromUtf8(exportFailed) + QString::fromUtf8(error.what()));
                return;
            }
        }
        runVideoEgressJob(snapshot->plan,
            [this, snapshot, finish](std::optional<QString> result, std::optional<QString> failure, bool stopped) {
                if (stopped) {
                    endVideoEgress();
                    finish(QString::fromUtf8(exportClipChanged));
                } else if (failure) {
                    endVideoEgress();
                    finish(QString::fromUtf8(exportFailed) + *failure);
                } else {
                    finishVideoExport(*snapshot, *result, finish);
                }
            });
    });
    // The case of no loaded clip was answered above, so a refusal here means that another run
    // holds the slot.
    if (!started)
        finish(QString::fromUtf8(busy));
    else
        showProgressWhileWaiting();
}

void ClipSession::showProgressWhileWaiting()
{
    // An egress asked for while the scan runs waits for it: its progress
    // shows from the moment it was asked for, not only once it writes.
    if (m_video.videoEgressRunning && !m_video.videoExportProgress)
        setVideoExportProgress(0.0);
}

void ClipSession::finishVideoExport(
    const VideoEgressSnapshot& snapshot, const QString& result, const std::function<void(std::optional<QString>)>& done)
{
    const QString destination = snapshot.plan.destination;
    // Only a raw recording has a history name. Other clips have no copy to keep and go straight to
    // the audit entry.
    if (!snapshot.historyFilename) {
        finishKeptVideoExport(snapshot, done);
        return;
    }
    // The file the user chose is written; when the copy meant for the history
    // cannot be kept, it goes (the recording is still loaded to export again).
    const auto notKept = [this, result, destination, done](const QString& reason) {
        RecordingScratchFolder::remove(result);
        endVideoEgress();
        done(QStringLiteral("Saved %1, but couldn't add it to History: %2").arg(clipFileName(destination), reason));
    };
    // The history's writer seals the clip off the GUI thread; the export ends
    // once it is kept.
    const QPointer<ClipSession> self(this);
    // A store that writes where it is asked answers within the call: what
    // its answer throws is not the store's refusal.
    auto answered = std::make_shared<bool>(false);
    try {
        m_workspace.history().writeEncryptedSidecar(
            result, *snapshot.historyFilename, [self, snapshot, done, notKept, answered](std::exception_ptr failure) {
                *answered = true;
                // Has to come before `notKept`, which uses the session through a plain pointer.
                if (!self)
                    return;
                if (!failure) {
                    self->finishKeptVideoExport(snapshot, done);
                    return;
                }
                // The failure arrives as an exception pointer, and its text can be reached only by
                // throwing it again.
                try {
                    std::rethrow_exception(failure);
                } catch (const std::exception& error) {
                    notKept(QString::fromUtf8(error.what()));
                } catch (...) {
                    notKept(QStringLiteral("unknown error"));
                }
            });
    } catch (const std::exception& error) {
        // Once the callback has run, the egress may already be ended and `done` called. Reporting
        // a refusal here as well could do both a second time, so the exception is passed on.
        if (*answered)
            throw;
        notKept(QString::fromUtf8(error.what()));
    }
}

void ClipSession::finishKeptVideoExport(
    const VideoEgressSnapshot& snapshot, const std::function<void(std::optional<QString>)>& done)
{
    const QString destination = snapshot.plan.destination;
    // The progress stays until the egress ends with its audit entry: the
    // export is not over, and no other may start, before then.
    recordVideoEgress(AuditAction::export_, destination, snapshot.counts, [this, snapshot, done] {
        // The fingerprints were made off the GUI thread, so another clip may have been opened
        // since. In that case the current session is left alone and only the egress ends.
        const bool sameRecording = snapshot.historyFilename && m_video.pendingVideoIsScratch
            && m_video.pendingVideoURL == snapshot.source && m_video.loadGeneration == snapshot.loadGeneration;
        if (sameRecording) {
            // The recording becomes a history session holding its redacted clip.
            WorkspaceSession session = m_workspace.current();
            // The sealed clip is already stored under a name made from this id, so the session
            // must take it before it is saved.
            session.id = snapshot.sessionID;
            m_workspace.setSession(std::move(session));
            const auto tieFrameToClip = [this, &snapshot] {
                assignAndNotify(this, &ClipSession::currentVideoFilenameChanged, m_video.currentVideoFilename,
                    snapshot.historyFilename);
                assignAndNotify(this, &ClipSession::currentVideoDurationChanged, m_video.currentVideoDuration,
                    std::optional<double>(snapshot.clipDuration));
            };
            // Set before the save, so the clip's name and length are in place when the entry is
            // written.
            tieFrameToClip();
            m_workspace.recordAudit(AuditAction::record, std::nullopt);
            m_workspace.saveSessionToHistory();
            // Comes after the save, since the raw recording may go only once its redacted clip is
            // kept. It also drops the clip's path, which asks the egress to stop, but the job has
            // already finished and nothing is interrupted.
            clearPendingVideo();
            // The frame left on screen stays the entry of its clip: a later
            // write of the session must keep the clip it refers to.
            tieFrameToClip();
        }
        endVideoEgress();
        done(std::nullopt);
    });
}

void ClipSession::recordVideoEgress(
    AuditAction action, const QString& artifact, std::map<QString, std::int64_t> counts, std::function<void()> then)
{
    // The workspace is read here on the GUI thread, before the background work, so the entry
    // describes the state at the time of this call.
    const std::optional<QImage> firstFrame = m_workspace.firstFrameBitmap();
    const DetectionTier tier = m_workspace.activeTier();
    const OutputMode mode = m_workspace.mode();
    const std::optional<RedactionSource> source = m_workspace.currentSource();
    struct Fingerprints {
        QString input;
        std::optional<QString> output;
    };
    runInBackground(
        this,
        [firstFrame, artifact] {
            // The input is identified by its first frame encoded as PNG, not by the bytes of the
            // source file. Without a frame, or when encoding fails, the hash of a fixed text takes
            // its place. An unreadable artifact leaves the output empty, and the entry is still
            // recorded.
            const auto png = firstFrame ? ImageRedactor::encodePNG(*firstFrame) : std::nullopt;
            return Fingerprints { png ? sha256Hex(*png) : sha256Hex(QStringLiteral("video:unavailable")),
                fileFingerprint(artifact) };
        },
        [this, action, artifact, counts = std::move(counts), tier, mode, source, then = std::move(then)](
            const Fingerprints& prints) {
            // Recorded before `then` runs: both callers end the egress there, and an export adds
            // its further entry for the recording after this one.
            m_workspace.audit().record(
                action, AuditMedia::video, tier, mode, counts, prints.input, prints.output, artifact, source);
            if (then)
                then();
        },
        QThread::LowPriority);
}

void ClipSession::copyVideoToPasteboard(std::function<void()> done)
{
    assertOwnThread(this);
    auto finish = [done = std::move(done)] {
        if (done)
            done();
    };
    // Cleared first, so that whatever is set afterwards speaks of this attempt. With no clip
    // loaded it stays clear and `done` is simply called.
    m_workspace.setCopyFailure(std::nullopt);
    if (!m_video.pendingVideoURL) {
        finish();
        return;
    }
    const bool started = beginVideoEgress([this, finish](VideoEgressCheck check) {
        // Captures by value because the job's callback keeps a copy and runs after this function
        // has returned. The one in exportVideo is used only on the spot and can capture by
        // reference.
        const auto refuse = [this, finish](const QString& sentence) {
            endVideoEgress();
            m_workspace.setCopyFailure(sentence);
            finish();
        };
        switch (check) {
        case VideoEgressCheck::clipChanged:
            refuse(QString::fromUtf8(copyClipChanged));
            return;
        case VideoEgressCheck::scanUnfinished:
            refuse(QString::fromUtf8(copyUnchecked));
            return;
        case VideoEgressCheck::trackingFailed:
            refuse(QString::fromUtf8(boxesNotFollowed));
            return;
        case VideoEgressCheck::ready:
            break;
        }
        QString path;
        try {
            path = VideoClipboardFile::freshPath();
        } catch (const std::exception& error) {
            refuse(QString::fromUtf8(copyRenderFailed) + QString::fromUtf8(error.what()));
            return;
        }
        // The copy is the QuickTime movie an export would write, cut to its
        // kept range; an already redacted clip with nothing added is only cut.
        auto snapshot = std::make_shared<VideoEgressSnapshot>(videoEgressSnapshot(path, VideoExportFormat::movie));
        setVideoExportProgress(0.0);
        // The plan gets no scratch clip for the history, unlike in an export. Copying a recording
        // therefore adds no history entry and leaves the recording loaded.
        runVideoEgressJob(snapshot->plan,
            [this, snapshot, finish, refuse](std::optional<QString>, std::optional<QString> failure, bool stopped) {
                // Until the clipboard offers it, the file is removed with this.
                auto clip = std::make_shared<VideoClipboardFile>(snapshot->plan.destination);
                if (stopped) {
                    refuse(QString::fromUtf8(copyClipChanged));
                    return;
                }
                if (failure) {
                    // When the job had to re-encode or cut, making the clip is what failed, and
                    // the reason is appended. Otherwise the file was only to be passed on as it
                    // is, and the general sentence is used.
                    const bool rendered = snapshot->plan.reencode || snapshot->plan.keptRange;
                    refuse(rendered ? QString::fromUtf8(copyRenderFailed) + *failure : QString::fromUtf8(copyFailed));
                    return;
                }
                if (!offerVideoOnClipboard(clip)) {
                    refuse(QString::fromUtf8(copyFailed));
                    return;
                }
                // Recorded only after the clipboard took the clip, so a refused offer leaves no
                // copy entry. The egress stays open until the fingerprints are made and the entry
                // is written.
                recordVideoEgress(AuditAction::copy, clip->path(), snapshot->counts, [this, finish] {
                    endVideoEgress();
                    finish();
                });
            });
    });
    // Does not call endVideoEgress: the slot belongs to the run already going, and ending it here
    // would cut that run off.
    if (!started) {
        m_workspace.setCopyFailure(QString::fromUtf8(busy));
        finish();
    } else {
        showProgressWhileWaiting();
    }
}

bool ClipSession::offerVideoOnClipboard(const std::shared_ptr<VideoClipboardFile>& clip)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QUrl url = QUrl::fromLocalFile(clip->path());
    auto* data = new QMimeData();
    data->setUrls({ url });
    // GNOME file managers read this format when pasting files: the action on the first line, then
    // the file's URL.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    // The clip offered before goes with the offer it belonged to.
    m_video.clipboardClip.reset();
    // A connection left from an earlier copy reports these changes to clipboardChangedForVideo.
    // The held clip was reset above, so that slot finds nothing to drop, and the new clip is
    // stored only once its offer is confirmed.
    clipboard->clear();
    clipboard->setMimeData(data);
    // setMimeData takes over `data` and reports no failure, so the offer is read back to see
    // whether the URL really arrived.
    const QMimeData* offered = clipboard->mimeData();
    if (!offered || !offered->urls().contains(url))
        return false;
    m_video.clipboardClip = clip;
    VideoClipboardFile::removeOthers(clip->path());
    // Unique, so that repeated copies do not connect the slot again and again.
    connect(clipboard, &QClipboard::dataChanged, this, &ClipSession::clipboardChangedForVideo, Qt::UniqueConnection);
    return true;
}

void ClipSession::clipboardChangedForVideo()
{
    if (!m_video.clipboardClip)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QUrl url = QUrl::fromLocalFile(m_video.clipboardClip->path());
    // When another application owns the clipboard, the offer is over whatever it now holds. When
    // this application owns it, the clip is kept only while its own URL is still offered; copying
    // some text here also releases the file.
    const QMimeData* offered = clipboard->ownsClipboard() ? clipboard->mimeData() : nullptr;
    if (!offered || !offered->urls().contains(url))
        m_video.clipboardClip.reset();
}

} // namespace veilbrook
