// The model's construction, its accessors, undo, the session with its
// history entry, and the setters that follow the notification rule.
#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/FoundationModelDetector.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelLifeline.h"
#include "Workspace/WorkspaceModelState.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace veilbrook {

// Sets up the workspace model, then serves reads and changes of the state it keeps behind one
// pointer. Setters store a value, emit its signal and, where it bears on the output, work out
// again whether there is output to offer. Undo puts findings, boxes and annotations back through
// those setters and then has the output remade. A session carries the identity under which results
// enter the history. Picture history writes can wait for a quiet period, so a pending one must be
// flushed before its content is replaced. The constructor fills in the environment first, because
// its later steps read clock and settings from it.
WorkspaceModel::WorkspaceModel(HistoryStore& history, AuditStore& audit, const DetectionStack& detection,
    WorkspaceEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_audit(audit)
    , d(std::make_unique<State>())
{
    d->m_env = std::move(environment);
    if (!d->m_env.scheduler)
        d->m_env.scheduler = std::make_shared<TimerScheduler>();
    if (!d->m_env.now)
        d->m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    // Scheduler and clock have defaults, the key store has none. The throw comes before the
    // lifeline is made, as the destructor that severs it does not run when a constructor throws.
    if (!d->m_env.keyStore)
        throw std::invalid_argument("WorkspaceModel needs the application's key store");

    d->m_lifeline = std::make_shared<WorkspaceLifeline>(this, this);
    d->m_marks = std::make_unique<WorkspaceMarks>(*this);
    d->m_clipLink = std::make_unique<ClipLink>(*this);
    // The clip session is built on the link, so the link has to exist first.
    d->m_clip = std::make_unique<ClipSession>(*d->m_clipLink);
    d->m_folderBatch = std::make_unique<WorkspaceFolderBatch>(*this);
    // Colours and style repaint the boxes, the framing settings only re-frame.
    connect(&d->m_look, &PictureLook::paintAssigned, this, &WorkspaceModel::reflattenImage);
    connect(&d->m_look, &PictureLook::frameAssigned, this, &WorkspaceModel::renderRedactedImage);
    d->m_current.date = now();
    d->m_intelligenceNotice = FoundationModelDetector::offNotice();

    // Assigned directly instead of through adopt(), which would emit change signals and look for
    // content to detect again.
    takeStack(detection);
    d->m_activeTier = detection.tier;
    d->m_rulesetLoaded = detection.rulesetLoaded;
    // egressAllowed() also asks whether the audit store is open, and that changes without any
    // setter of the model being called.
    connect(&m_audit, &AuditStore::opened, this, &WorkspaceModel::egressAllowedChanged);

    applyRetention();
}

WorkspaceModel::~WorkspaceModel()
{
    // Cut before the state is destroyed, which happens only after this body: messages still on
    // their way from a worker then find no model to reach.
    d->m_lifeline->sever();
}

// MARK: - Accessors

WorkspaceFolderBatch& WorkspaceModel::folderBatch() const
{
    return *d->m_folderBatch;
}

PictureLook& WorkspaceModel::look() const
{
    // The model's constness does not extend through the state pointer, so a caller holding a const
    // model still gets a look it can change.
    return d->m_look;
}

WorkspaceMarks& WorkspaceModel::marks() const
{
    return *d->m_marks;
}

const QString& WorkspaceModel::inputText() const
{
    return d->m_text.input();
}

OutputMode WorkspaceModel::mode() const
{
    return d->m_mode;
}

const std::vector<DetectedEntity>& WorkspaceModel::entities() const
{
    return d->m_text.findings();
}

const QString& WorkspaceModel::redactedText() const
{
    return d->m_text.redacted();
}

const QHash<QUuid, QString>& WorkspaceModel::tokensByID() const
{
    return d->m_text.tokens();
}

const std::vector<TextRange>& WorkspaceModel::tokenRanges() const
{
    return d->m_text.tokenRanges();
}

const QString& WorkspaceModel::processedInput() const
{
    return d->m_text.processedInput();
}

const std::optional<QImage>& WorkspaceModel::inputImage() const
{
    return d->m_image.input();
}

const std::optional<QImage>& WorkspaceModel::redactedImage() const
{
    return d->m_image.output();
}

const std::vector<DetectedEntity>& WorkspaceModel::imageRegions() const
{
    return d->m_image.regions();
}

const std::vector<Annotation>& WorkspaceModel::annotations() const
{
    return d->m_image.annotations();
}

const QSet<QUuid>& WorkspaceModel::selectedIDs() const
{
    return d->m_image.selection();
}

const std::optional<QString>& WorkspaceModel::imageScanStage() const
{
    return d->m_image.scanStage();
}

const std::optional<QString>& WorkspaceModel::detectionFailureReason() const
{
    return d->m_image.failureReason();
}

const std::vector<DocumentPage>& WorkspaceModel::pages() const
{
    return d->m_document.pages();
}

int WorkspaceModel::currentPageIndex() const
{
    return d->m_document.currentIndex();
}

const QUuid& WorkspaceModel::documentGroupID() const
{
    return d->m_document.groupID();
}

const std::optional<std::pair<int, int>>& WorkspaceModel::bulkImport() const
{
    return d->m_bulkImport;
}

const std::optional<QString>& WorkspaceModel::restoreFailure() const
{
    return d->m_restoreFailure;
}

ClipSession& WorkspaceModel::clip() const
{
    return *d->m_clip;
}

bool WorkspaceModel::isProcessing() const
{
    // A count rather than a flag, because runs overlap: with a detection and a long redaction
    // under way it is 2, and the first to finish leaves 1, still processing.
    return d->m_runningDetections > 0;
}

bool WorkspaceModel::detectionError() const
{
    return d->m_detectionError;
}

DetectionTier WorkspaceModel::activeTier() const
{
    return d->m_activeTier;
}

bool WorkspaceModel::rulesetLoaded() const
{
    return d->m_rulesetLoaded;
}

bool WorkspaceModel::keyedTokensDegraded() const
{
    // Turns true when the key store throws or hands back a key that is not 32 bytes long, and
    // pseudonyms are made with a random key instead.
    return d->m_keyedTokensDegraded;
}

bool WorkspaceModel::awaitingKeys() const
{
    // While this holds in pseudonymise mode, text redactions come out empty instead of being made
    // with a key that is not the stored one.
    return d->m_awaitingKeys;
}

const std::optional<QString>& WorkspaceModel::intelligenceNotice() const
{
    return d->m_intelligenceNotice;
}

const std::optional<QString>& WorkspaceModel::copyFailure() const
{
    return d->m_copyFailure;
}

const WorkspaceSession& WorkspaceModel::current() const
{
    return d->m_current;
}

qint64 WorkspaceModel::imageEpoch() const
{
    return d->m_imageEpoch;
}

bool WorkspaceModel::canUndo() const
{
    return d->m_edits.canUndo();
}

bool WorkspaceModel::canRedo() const
{
    return d->m_edits.canRedo();
}

void WorkspaceModel::takeStack(const DetectionStack& detection)
{
    d->m_engine = detection.engine;
    d->m_userRuleDiagnostics = detection.userRules.diagnostics;
    // A new pipeline object is made and the old one is left untouched: a detection already running
    // holds its own shared pointer and finishes with the detectors it started with. It is built
    // from the two members just assigned, so it comes last.
    d->m_pipeline = std::make_shared<const RedactionPipeline>(d->m_engine, d->m_userRuleDiagnostics);
}

void WorkspaceModel::adopt(const DetectionStack& detection)
{
    // The whole stack is in place before the first signal, so a slot that starts a detection
    // already gets the new detectors.
    takeStack(detection);
    if (d->m_activeTier != detection.tier) {
        d->m_activeTier = detection.tier;
        emit activeTierChanged();
    }
    if (d->m_rulesetLoaded != detection.rulesetLoaded) {
        d->m_rulesetLoaded = detection.rulesetLoaded;
        emit rulesetLoadedChanged();
    }
    // Re-detection with the new detectors, at once.
    if (!d->m_image.input() && !d->m_text.input().isEmpty()) {
        // Queued, so the run starts from the event loop after this call has returned, without the
        // quiet period of typing. The text is captured now; if the input changes meanwhile,
        // applyDetection() drops the result.
        QMetaObject::invokeMethod(
            this, [this, text = d->m_text.input()] { detect(text); }, Qt::QueuedConnection);
    } else if (d->m_image.input()) {
        reattemptDetection();
    }
}

// MARK: - Undo

EditSnapshot WorkspaceModel::snapshot() const
{
    // Holds only what the user can edit. The output is left out because applySnapshot() has it
    // made again, and the selection is left out because it is cleared there.
    return { d->m_text.findings(), d->m_image.regions(), d->m_image.annotations() };
}

void WorkspaceModel::pushUndo()
{
    // Call this before changing anything: the snapshot is taken from the live state, so a call
    // after the edit would record the edited state as the one to go back to.
    d->m_edits.push(snapshot());
    emit undoStacksChanged();
}

void WorkspaceModel::undo()
{
    if (!d->m_edits.canUndo())
        return;
    // The present state is handed over so that redo can return to it. The result is dereferenced
    // below without a check, relying on the canUndo() test above.
    const std::optional<EditSnapshot> restored = d->m_edits.undo(snapshot());
    emit undoStacksChanged();
    applySnapshot(*restored);
}

void WorkspaceModel::redo()
{
    if (!d->m_edits.canRedo())
        return;
    const std::optional<EditSnapshot> restored = d->m_edits.redo(snapshot());
    emit undoStacksChanged();
    applySnapshot(*restored);
}

void WorkspaceModel::applySnapshot(const EditSnapshot& snapshot)
{
    // All three lists go in before the output is remade, or it would be made from a half-restored
    // state. The setters do not call pushUndo(), so restoring records no new step.
    setEntities(snapshot.entities);
    setImageRegions(snapshot.regions);
    setAnnotations(snapshot.annotations);
    // Selected ids may belong to boxes that the restored state does not contain.
    setSelectedIDs({});
    if (!d->m_image.input())
        reapplyAfterEdit();
    else
        reflattenImage();
}

void WorkspaceModel::resetUndo()
{
    if (d->m_edits.reset())
        emit undoStacksChanged();
}

// MARK: - Sessions and history

void WorkspaceModel::startNewSession()
{
    // The epoch is raised first and the new session is stamped with it, for example 5 after 4. A
    // slot on imageEpochChanged still sees the old session, stamped 4, so currentSource() gives it
    // nothing. The new session gets no id here, and the history syncs skip it until it has one.
    setImageEpoch(d->m_imageEpoch + 1);
    WorkspaceSession session;
    session.date = now();
    session.epoch = d->m_imageEpoch;
    setCurrent(std::move(session));
}

std::optional<RedactionSource> WorkspaceModel::currentSource() const
{
    // A source counts only for the picture it was recorded with: a session stamped 4 at image
    // epoch 5 yields nothing, even if its source is set.
    return d->m_current.epoch == d->m_imageEpoch ? d->m_current.source : std::nullopt;
}

void WorkspaceModel::applyRetention()
{
    // A missing setting reads as 0 and, like a negative one, falls back to the default. Large
    // values are capped before the cast, so 5,000,000 becomes 1,000,000 and cannot overflow an
    // int.
    qint64 days = defaults().integerValue(stored::settingHistoryRetentionDays, 0);
    if (days < 1)
        days = HistoryStore::defaultRetentionDays;
    m_history.applyRetention(static_cast<int>(std::min<qint64>(days, 1'000'000)), now());
}

HistoryEntryBuilder WorkspaceModel::entryBuilder() const
{
    return HistoryEntryBuilder(d->m_look.entryLook());
}

EntryIdentity WorkspaceModel::currentIdentity() const
{
    // Without a session id this gives a null one, so the sync methods here test the id before
    // asking for an identity.
    return { d->m_current.id.value_or(QUuid()), d->m_current.date, d->m_current.name };
}

void WorkspaceModel::syncTextHistory()
{
    // hasOutput() is false after a detection error or while the redaction does not match the
    // input, so an existing entry is not overwritten with a withheld result.
    if (d->m_image.input() || !d->m_current.id || !hasOutput())
        return;
    m_history.upsert(entryBuilder().text(currentIdentity(), d->m_text.redacted()));
    applyRetention();
}

void WorkspaceModel::syncCurrentHistory()
{
    // An open document has its own way into the history. Past this point only pictures and clip
    // frames are written; text goes through syncTextHistory().
    if (d->m_document.isOpen()) {
        syncDocumentHistory();
        return;
    }
    if (!d->m_image.input() || !d->m_current.id || !hasOutput())
        return;
    if (d->m_clip->currentVideoFilename()) {
        m_history.upsert(entryBuilder().clipFrame(currentIdentity(), *d->m_image.output(),
            *d->m_clip->currentVideoFilename(), d->m_clip->currentVideoDuration()));
        applyRetention();
        m_history.save();
        return;
    }
    // A finished output reopened from the history stays finished: written
    // back as editable it would be stamped and edited at the next restore.
    m_history.upsert(entryBuilder().editedImage(currentIdentity(), *d->m_image.input(), *d->m_image.output(),
        d->m_image.regions(), d->m_image.annotations(), d->m_singleImageFinal));
    applyRetention();
}

void WorkspaceModel::scheduleHistorySync()
{
    // Each call replaces the waiting one, so a burst of edits ends in a single write once the
    // quiet period has passed. What gets written is the state at that moment, not at the time of
    // the call.
    if (d->m_historySyncTask)
        d->m_historySyncTask->cancel();
    d->m_historySyncTask = d->m_env.scheduler->schedule(quietPeriod, [this] { syncCurrentHistory(); });
}

void WorkspaceModel::flushPendingHistory()
{
    // A set handle means a sync was scheduled since the last flush; it is not cleared when the
    // task runs.
    if (!d->m_historySyncTask)
        return;
    // Cancelled first so the same sync does not run again later. The sync reads the live state, so
    // callers must flush before they drop the picture, as exitImageMode() and clear() do.
    d->m_historySyncTask->cancel();
    d->m_historySyncTask.reset();
    syncCurrentHistory();
}

void WorkspaceModel::renameSession(const QUuid& id, const QString& name)
{
    const QString trimmed = name.trimmed();
    m_history.rename(id, trimmed);
    // The id may name another entry, in which case only the history changes. For the current
    // session "  Draft  " becomes "Draft", and a name of blanks only clears it.
    if (d->m_current.id == id) {
        WorkspaceSession session = d->m_current;
        session.name = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        setCurrent(std::move(session));
    }
}

// MARK: - Setters

void WorkspaceModel::setEntities(std::vector<DetectedEntity> entities)
{
    assertOwnThread(this);
    // Stored and announced without comparing, and the output is not remade here: callers follow
    // with reapply() or show a finished redaction.
    d->m_text.setFindings(std::move(entities));
    emit entitiesChanged();
}

void WorkspaceModel::setRedactedText(const QString& text, std::vector<TextRange> tokenRanges)
{
    // Whatever set it last is the output: a redaction still under way for
    // an earlier state no longer applies.
    if (d->m_text.dropPendingRedaction())
        refreshHasOutput();
    // Ranges go in before the text, so a slot on redactedTextChanged reads ranges that belong to
    // the new text.
    if (d->m_text.setTokenRanges(std::move(tokenRanges)))
        emit tokenRangesChanged();
    if (d->m_text.setRedacted(text)) {
        emit redactedTextChanged();
        refreshHasOutput();
    }
}

void WorkspaceModel::setTokensByID(const QHash<QUuid, QString>& tokens)
{
    if (d->m_text.setTokens(tokens))
        emit tokensByIDChanged();
}

void WorkspaceModel::setProcessedInput(const QString& text)
{
    if (d->m_text.setProcessedInput(text)) {
        emit processedInputChanged();
        // Output is offered only if it was made from the input shown, so a new processed input can
        // change the answer on its own.
        refreshHasOutput();
    }
}

void WorkspaceModel::setDetectionError(bool value)
{
    if (assignAndNotify(this, &WorkspaceModel::detectionErrorChanged, d->m_detectionError, value))
        refreshHasOutput();
}

void WorkspaceModel::setCopyFailure(const std::optional<QString>& text)
{
    assignAndNotify(this, &WorkspaceModel::copyFailureChanged, d->m_copyFailure, text);
}

void WorkspaceModel::setSingleTextFinal(bool value)
{
    if (d->m_singleTextFinal == value)
        return;
    // Both values depend on this flag: hasOutput() passes it on when it asks the text for output.
    // The picture's flag below plays no part there, so its setter refreshes only the finalized
    // state.
    d->m_singleTextFinal = value;
    refreshFinalized();
    refreshHasOutput();
}

void WorkspaceModel::setSingleImageFinal(bool value)
{
    if (d->m_singleImageFinal == value)
        return;
    d->m_singleImageFinal = value;
    refreshFinalized();
}

void WorkspaceModel::setImageEpoch(qint64 epoch)
{
    assignAndNotify(this, &WorkspaceModel::imageEpochChanged, d->m_imageEpoch, epoch);
}

void WorkspaceModel::setCurrent(WorkspaceSession session)
{
    d->m_current = std::move(session);
    emit currentChanged();
}

void WorkspaceModel::setImageRegions(std::vector<DetectedEntity> regions)
{
    d->m_image.setRegions(std::move(regions));
    emit imageRegionsChanged();
    // Over a loaded clip, the boxes drawn by hand are followed through it.
    d->m_clip->followDrawnBoxEdits();
}

void WorkspaceModel::setAnnotations(std::vector<Annotation> annotations)
{
    if (d->m_image.setAnnotations(std::move(annotations)))
        emit annotationsChanged();
}

void WorkspaceModel::setSelectedIDs(const QSet<QUuid>& ids)
{
    if (d->m_image.setSelection(ids))
        emit selectedIDsChanged();
}

void WorkspaceModel::setKeyedTokensDegraded(bool value)
{
    assignAndNotify(this, &WorkspaceModel::keyedTokensDegradedChanged, d->m_keyedTokensDegraded, value);
}

void WorkspaceModel::setRunningDetections(int count)
{
    const bool was = isProcessing();
    // Callers pass the present count plus or minus one, and the floor keeps it from going
    // negative. The signal marks only the crossing of zero: 1 to 2 is silent, 1 to 0 is announced.
    d->m_runningDetections = std::max(0, count);
    if (was != isProcessing())
        emit isProcessingChanged();
}

void WorkspaceModel::dropImageState()
{
    // Neither starts a session nor refreshes hasOutput; exitImageMode() and clear() do that
    // afterwards. A pending history write must be flushed before this, since syncCurrentHistory()
    // writes nothing for a picture whose input is gone.
    exitDocumentMode();
    // Scans still under way for the picture dropped no longer apply.
    d->m_image.forgetScans();
    setDetectionFailureReason(std::nullopt);
    if (d->m_image.dropInput())
        emit inputImageChanged();
    if (d->m_image.dropOutput())
        emit redactedImageChanged();
    d->m_image.setInputBitmap(std::nullopt);
    d->m_image.setRedactedBitmap(std::nullopt);
    setImageRegions({});
    setAnnotations({});
    setSelectedIDs({});
}

void WorkspaceModel::refreshHasOutput()
{
    // hasOutput() is worked out afresh each time; the stored value only remembers what was last
    // announced, so the signal fires on a real change. Call this after changing anything
    // hasOutput() reads.
    const bool value = hasOutput();
    if (value == d->m_hasOutput)
        return;
    d->m_hasOutput = value;
    emit hasOutputChanged();
}

void WorkspaceModel::refreshFinalized()
{
    const bool value = isFinalized();
    if (value == d->m_isFinalized)
        return;
    d->m_isFinalized = value;
    emit isFinalizedChanged();
}

QDateTime WorkspaceModel::now() const
{
    return d->m_env.now();
}

UserDefaults& WorkspaceModel::defaults() const
{
    // Without settings in the environment, the shared standard ones are used.
    return d->m_env.defaults ? *d->m_env.defaults : UserDefaults::standard();
}

} // namespace veilbrook
