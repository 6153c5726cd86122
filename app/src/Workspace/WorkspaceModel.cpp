/*
 * Turns the workspace's text or picture into a redacted output and controls when that output may
 * be shown, copied, recorded or undone. Text waits out a quiet period, is detected and redacted on
 * a worker, and comes back to the model's own thread, where a result for text that has since
 * changed is dropped. Later edits and mode changes skip detection and redo only the redaction.
 * Text state and picture state live side by side, and whether an input image is present decides
 * which of the two most methods work on. The setters store a value, emit its signal and, where the
 * output depends on it, recompute whether there is output to offer. History and audit entries are
 * written only while there is.
 */
#include "Workspace/WorkspaceModel.h"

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
#include "Workspace/WorkspaceModelLifeline.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace veilbrook {

// Fills in a missing scheduler and clock, but throws std::invalid_argument without a key store,
// because pseudonymiserIfNeeded() dereferences it unchecked.
WorkspaceModel::WorkspaceModel(
    HistoryStore& history, AuditStore& audit, const DetectionStack& detection, Environment environment, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_audit(audit)
    , m_env(std::move(environment))
{
    if (!m_env.scheduler)
        m_env.scheduler = std::make_shared<TimerScheduler>();
    if (!m_env.now)
        m_env.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_env.keyStore)
        throw std::invalid_argument("WorkspaceModel needs the application's key store");

    m_lifeline = std::make_shared<WorkspaceLifeline>(this, this);
    m_clip = std::make_unique<ClipSession>(*this);
    // Needs the clock filled in above: now() calls the function without testing whether it is set.
    m_current.date = now();
    m_intelligenceNotice = FoundationModelDetector::offNotice();

    takeStack(detection);
    // Tier and ruleset flag are set here without the signals that adopt() sends for the same two
    // fields.
    m_activeTier = detection.tier;
    m_rulesetLoaded = detection.rulesetLoaded;
    // egressAllowed() depends on the audit store being open, so its opening has to be announced as
    // a change of that answer.
    connect(&m_audit, &AuditStore::opened, this, &WorkspaceModel::egressAllowedChanged);

    applyRetention();
}

WorkspaceModel::~WorkspaceModel()
{
    // Done in the destructor's body, while the model's members still exist.
    m_lifeline->sever();
}

// Builds a new pipeline instead of altering the old one. A detection under way holds its own
// shared pointer to the const pipeline, so it finishes with the detectors it started with.
void WorkspaceModel::takeStack(const DetectionStack& detection)
{
    m_engine = detection.engine;
    m_userRuleDiagnostics = detection.userRules.diagnostics;
    m_pipeline = std::make_shared<const RedactionPipeline>(m_engine, m_userRuleDiagnostics);
}

// Puts the new pipeline in place before any signal goes out, so a slot that reacts by detecting
// already gets the new detectors. Each signal is sent only when its value differs.
void WorkspaceModel::adopt(const DetectionStack& detection)
{
    takeStack(detection);
    if (m_activeTier != detection.tier) {
        m_activeTier = detection.tier;
        emit activeTierChanged();
    }
    if (m_rulesetLoaded != detection.rulesetLoaded) {
        m_rulesetLoaded = detection.rulesetLoaded;
        emit rulesetLoadedChanged();
    }
    // Re-detection with the new detectors, at once.
    if (!m_image.input() && !m_text.input().isEmpty()) {
        // Queued, so the detection starts from the event loop after adopt() has returned, without
        // the quiet period. The text is captured now; if the input changes before the result is
        // in, applyDetection() drops it.
        QMetaObject::invokeMethod(
            this, [this, text = m_text.input()] { detect(text); }, Qt::QueuedConnection);
    } else if (m_image.input()) {
        reattemptDetection();
    }
}

// MARK: - Text road

void WorkspaceModel::setInputText(const QString& text)
{
    assertOwnThread(this);
    // New input no longer matches the text that was redacted, so whether there is output must be
    // worked out again before the next detection has run.
    if (m_text.setInput(text)) {
        emit inputTextChanged();
        refreshHasOutput();
    }
    // Runs for unchanged text as well, so setting the same text again still leads to a fresh
    // detection.
    scheduleDetection();
}

// Each call cancels the task still waiting and starts the quiet period anew, so a burst of
// keystrokes ends in one detection of the last text.
void WorkspaceModel::scheduleDetection()
{
    // A one-shot flag: it is used up here and skips this call only. The waiting task is cancelled
    // too, or an earlier text would still be detected.
    if (m_suppressNextDetection) {
        m_suppressNextDetection = false;
        if (m_debounceTask)
            m_debounceTask->cancel();
        return;
    }
    // Emptying a finished text starts no detection and leaves it marked as finished. Any other
    // input ends that state and is detected like typed text.
    if (m_singleTextFinal) {
        if (m_text.input().isEmpty()) {
            if (m_debounceTask)
                m_debounceTask->cancel();
            return;
        }
        setSingleTextFinal(false);
    }
    if (m_debounceTask)
        m_debounceTask->cancel();
    m_debounceTask = m_env.scheduler->schedule(quietPeriod, [this, text = m_text.input()] { detect(text); });
}

void WorkspaceModel::detect(const QString& text)
{
    // Empty text needs no worker, so the results are reset right here. The session loses its id
    // and name, so the next text detected gets a new id instead of carrying on this session.
    // Returning before exitImageMode() leaves a loaded picture in place.
    if (text.isEmpty()) {
        setEntities({});
        setRedactedText({});
        setTokensByID({});
        setProcessedInput({});
        setDetectionError(false);
        WorkspaceSession session = m_current;
        session.id.reset();
        session.name.reset();
        setCurrent(std::move(session));
        return;
    }

    exitImageMode();

    // The redaction is made on the worker too, under what holds now; the
    // result tells what it was made under, and one that no longer holds when
    // it arrives is redacted again.
    const OutputMode mode = m_mode;
    // While the stored key is awaited, the worker still detects but is told to withhold the
    // redaction, so no tokens are made with another key.
    const bool withheld = mode == OutputMode::pseudonymise && m_awaitingKeys;
    // A copy for the worker: setAwaitingKeys() may reset m_pseudonymiser on this thread while the
    // run is still going.
    std::optional<Pseudonymiser> pseudonymiser;
    if (mode == OutputMode::pseudonymise && !withheld)
        pseudonymiser = pseudonymiserIfNeeded();
    // Read once here, so the whole run uses one setting; applyDetection() reads it again to see
    // whether it still holds.
    const QString disabled = defaults().stringValue(stored::settingDisabledCategories);

    // Raised before the worker starts and lowered in applyDetection(). It is a count because runs
    // can overlap: with two under way, the end of the first leaves 1.
    setRunningDetections(m_runningDetections + 1);
    runInBackground(
        this,
        [pipeline = m_pipeline, text, mode, withheld, pseudonymiser, disabled]() {
            return std::make_shared<TextDetection>(
                TextRoad::detect(*pipeline, text, mode, withheld, pseudonymiser ? &*pseudonymiser : nullptr, disabled));
        },
        [this, text](const Outcome<std::shared_ptr<TextDetection>>& outcome) {
            // Any failure, whatever its kind, and a cancelled run withhold the output.
            applyDetection(text, outcome.succeeded() ? outcome.value() : nullptr);
        },
        QThread::HighPriority);
}

void WorkspaceModel::exitImageMode()
{
    const bool hadImage = m_image.input().has_value();
    // The previous content's pending history write goes out before the input
    // changes, so its last edits are kept.
    if (hadImage)
        flushPendingHistory();
    // A loaded video would otherwise stay behind the text, and copy would take the clip.
    m_clip->clearPendingVideo();
    dropImageState();
    setDetectionError(false);
    // Only leaving a picture starts a new session. Without one, the session goes on, so a text
    // typed further keeps its id from one detection to the next.
    if (hadImage)
        startNewSession();
    refreshHasOutput();
}

// Takes in a finished run on the model's thread. Null stands for a failed or cancelled run, and a
// result for a text other than the present input is ignored, even if it failed.
void WorkspaceModel::applyDetection(const QString& text, const std::shared_ptr<TextDetection>& outcome)
{
    // A guard, because every return below must lower the count, the one for an overtaken run
    // included.
    const auto finished = qScopeGuard([this] { setRunningDetections(m_runningDetections - 1); });
    if (m_text.input() != text)
        return; // overtaken: the input changed while the run was under way
    // The earlier results are cleared and the error is set, which makes hasOutput() false, so the
    // output of an earlier text cannot be used in place of the missing one.
    if (!outcome) {
        setEntities({});
        setRedactedText({});
        setTokensByID({});
        setProcessedInput({});
        setDetectionError(true);
        return;
    }
    const QString disabled = defaults().stringValue(stored::settingDisabledCategories);
    const bool withheld = m_mode == OutputMode::pseudonymise && m_awaitingKeys;
    const bool madeUnderWhatHolds
        = TextRoad::madeUnder(*outcome, m_mode, disabled, withheld, m_pseudonymiser ? &*m_pseudonymiser : nullptr);
    // The worker switched the findings by the settings of its start. If these have changed, the
    // findings are switched by the present ones before they are stored and redacted again.
    if (!madeUnderWhatHolds)
        TextRoad::switchByPolicy(outcome->findings, disabled);
    setEntities(std::move(outcome->findings));
    setProcessedInput(text);
    // The worker's redaction is shown only if mode, policy and key still match. With a picture
    // loaded meanwhile, reapply() returns at once, so the text's redaction is not shown.
    if (!madeUnderWhatHolds || m_image.input())
        reapply();
    else if (outcome->redaction)
        showRedaction(std::move(*outcome->redaction));
    else
        showRedaction({});
    // The snapshots hold findings from before this detection; restoring them would put outdated
    // findings on the new text.
    resetUndo();
    // The id is given at the first successful detection and kept by later ones. It must be there
    // before syncTextHistory(), which writes nothing without it.
    if (!m_current.id) {
        WorkspaceSession session = m_current;
        session.id = QUuid::createUuid();
        session.date = now();
        setCurrent(std::move(session));
    }
    syncTextHistory();
}

void WorkspaceModel::showRedaction(TextRedaction redaction)
{
    setRedactedText(redaction.text, std::move(redaction.tokenRanges));
    setTokensByID(redaction.tokens);
}

// Redoes the redaction of the processed input from the present findings, without detecting again.
// Text shorter than backgroundRedactionFrom is done before this returns; from that length on, the
// result arrives later.
void WorkspaceModel::reapply()
{
    if (m_image.input())
        return;
    if (m_mode == OutputMode::pseudonymise && m_awaitingKeys) {
        // Withheld until the keyed tokens can be made with the stored key.
        showRedaction({});
        return;
    }
    // Points into m_pseudonymiser, which is good enough on this thread; the background run below
    // takes a copy.
    const Pseudonymiser* pseudonymiser = m_mode == OutputMode::pseudonymise ? &pseudonymiserIfNeeded() : nullptr;
    if (m_text.processedInput().size() < backgroundRedactionFrom) {
        m_text.countOwnThreadRedaction();
        showRedaction(TextRoad::redact(m_text.processedInput(), m_text.findings(), m_mode, pseudonymiser));
        return;
    }
    // A long text with its findings is redacted on the thread pool; until
    // the result is in, nothing of the previous output may leave.
    const quint64 mark = m_text.beginPendingRedaction();
    // Announces at once that the previous output is withdrawn, before the worker has begun.
    refreshHasOutput();
    setRunningDetections(m_runningDetections + 1);
    std::optional<Pseudonymiser> key;
    if (pseudonymiser)
        key = *pseudonymiser;
    // The worker gets copies of text, findings, mode and key, so edits made meanwhile cannot reach
    // it. The mark shows on return whether this redaction is still the one awaited.
    runInBackground(
        this,
        [text = m_text.processedInput(), findings = m_text.findings(), mode = m_mode, key] {
            return std::make_shared<TextRedaction>(TextRoad::redact(text, findings, mode, key ? &*key : nullptr));
        },
        [this, mark](const Outcome<std::shared_ptr<TextRedaction>>& outcome) {
            const auto finished = qScopeGuard([this] { setRunningDetections(m_runningDetections - 1); });
            if (!m_text.stillAwaits(mark))
                return; // overtaken by another edit or another text
            if (!outcome.succeeded()) {
                // A failed or cancelled redaction: the output stays withheld.
                setRedactedText({});
                setTokensByID({});
                setDetectionError(true);
                return;
            }
            showRedaction(std::move(*outcome.value()));
            // Has to follow showRedaction(), which ends the pending state; before that, the output
            // is withheld and no entry would be written.
            syncTextHistory();
        });
}

void WorkspaceModel::reapplyAfterEdit()
{
    reapply();
    // A long text's entry follows once its redaction is in.
    if (!m_text.redactionPending())
        syncTextHistory();
}

// Makes the pseudonymiser at first use and keeps it until setAwaitingKeys(false) resets it. The
// reference points into that member, so it must not be held across such a reset or handed to
// another thread.
const Pseudonymiser& WorkspaceModel::pseudonymiserIfNeeded()
{
    if (!m_pseudonymiser) {
        QByteArray key;
        try {
            key = m_env.keyStore->key(stored::pseudonymKeyAccount);
        } catch (...) {
            key.clear();
        }
        // One test covers a failed read, cleared to 0 bytes above, and a stored key of the wrong
        // length: 16 bytes are turned down just as 0 are.
        if (key.size() != 32) {
            // A stand-by key for this run: pseudonyms stay stable until the
            // application quits but match no other run.
            key = makeRandomKey();
            setKeyedTokensDegraded(true);
        }
        m_pseudonymiser.emplace(key, pseudonymWidth);
    }
    return *m_pseudonymiser;
}

bool WorkspaceModel::policyAllows(const EntityType& type) const
{
    return RedactionPolicy::appliesTo(type, defaults().stringValue(stored::settingDisabledCategories));
}

// Puts the switches back to what the policy says, overriding choices made by hand on detected
// findings. Regions drawn by hand keep theirs. No undo step is recorded here.
void WorkspaceModel::applyPolicyDefaults()
{
    auto entities = m_text.findings();
    TextRoad::switchByPolicy(entities, defaults().stringValue(stored::settingDisabledCategories));
    setEntities(std::move(entities));
    auto regions = m_image.regions();
    for (auto& region : regions)
        if (region.source != DetectionSource::manual)
            region.isEnabled = policyAllows(region.type);
    setImageRegions(std::move(regions));
    reapplyAfterEdit();
    if (m_image.input())
        reflattenImage();
}

void WorkspaceModel::setMode(OutputMode mode)
{
    assertOwnThread(this);
    // The mode has to be stored first, since reapply() reads it. A detection still under way in
    // the old mode is caught by madeUnder() when it arrives.
    assignAndNotify(this, &WorkspaceModel::modeChanged, m_mode, mode);
    // Both roads are called without a test: reapplyAfterEdit() leaves everything alone while a
    // picture is loaded.
    reapplyAfterEdit();
    reflattenImage();
}

void WorkspaceModel::setIntelligenceNotice(const std::optional<QString>& notice)
{
    assignAndNotify(this, &WorkspaceModel::intelligenceNoticeChanged, m_intelligenceNotice, notice);
}

bool WorkspaceModel::egressAllowed() const
{
    // Every egress is audited: until the audit trail has read its file (its
    // key comes from the keyring off the GUI thread) nothing leaves.
    // One export or copy of a clip at a time.
    return hasOutput() && !isProcessing() && m_audit.isOpen() && !m_clip->isEgressRunning();
}

void WorkspaceModel::setAwaitingKeys(bool awaiting)
{
    if (m_awaitingKeys == awaiting)
        return;
    // Must change before the redaction is redone below, or reapply() would withhold the output
    // once more.
    m_awaitingKeys = awaiting;
    if (awaiting)
        return;
    // The key that arrived replaces any stand-by key.
    m_pseudonymiser.reset();
    if (m_mode == OutputMode::pseudonymise && !m_text.processedInput().isEmpty())
        reapplyAfterEdit();
    if (m_mode == OutputMode::pseudonymise && m_image.input())
        reflattenImage();
}

bool WorkspaceModel::hasOutput() const
{
    // An error outranks everything else, even a picture's output that is already there.
    if (m_detectionError)
        return false;
    if (m_image.input())
        return m_image.output().has_value();
    // The redaction must be of the input shown.
    return m_text.offersOutput(m_singleTextFinal);
}

// MARK: - Switches and type groups

int WorkspaceModel::totalCount() const
{
    return static_cast<int>(m_image.input() ? m_image.regions().size() : m_text.findings().size());
}

int WorkspaceModel::enabledCount() const
{
    const auto& items = m_image.input() ? m_image.regions() : m_text.findings();
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& e) { return e.isEnabled; }));
}

// False for an empty list, where std::all_of alone would give true, so that no findings do not
// read as everything switched on.
bool WorkspaceModel::allEnabled() const
{
    const auto& items = m_image.input() ? m_image.regions() : m_text.findings();
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const auto& e) { return e.isEnabled; });
}

// Counts per type whichever list is shown. Two findings of one type, one of them switched off, and
// a third of another type give a group with total 2 and enabled 1 and a group with 1 and 1. The
// stable sort keeps types with equal prefixes in order of first appearance.
std::vector<WorkspaceModel::TypeGroup> WorkspaceModel::typeGroups() const
{
    std::vector<TypeGroup> groups;
    for (const auto& item : m_image.input() ? m_image.regions() : m_text.findings()) {
        auto group
            = std::find_if(groups.begin(), groups.end(), [&](const TypeGroup& g) { return g.type == item.type; });
        // The iterator must be taken from insert(), because growing the vector may invalidate the
        // one found before.
        if (group == groups.end())
            group = groups.insert(groups.end(), TypeGroup { item.type, 0, 0 });
        ++group->total;
        if (item.isEnabled)
            ++group->enabled;
    }
    std::stable_sort(groups.begin(), groups.end(),
        [](const TypeGroup& a, const TypeGroup& b) { return a.type.tokenPrefix() < b.type.tokenPrefix(); });
    return groups;
}

void WorkspaceModel::setAllEnabled(bool on)
{
    // Recorded before the switches change, as the snapshot is taken from the current state.
    pushUndo();
    if (!m_image.input()) {
        auto entities = m_text.findings();
        for (auto& finding : entities)
            finding.isEnabled = on;
        setEntities(std::move(entities));
        reapplyAfterEdit();
        return;
    }
    auto regions = m_image.regions();
    // Over a loaded clip only the boxes drawn by hand are switched; detected regions keep their
    // state.
    for (auto& region : regions)
        if (!m_clip->isVideoPending() || region.source == DetectionSource::manual)
            region.isEnabled = on;
    setImageRegions(std::move(regions));
    reflattenImage();
}

// Works like setAllEnabled() for a single type. The undo step is recorded even when no finding has
// that type.
void WorkspaceModel::setEnabled(bool on, const EntityType& type)
{
    pushUndo();
    if (!m_image.input()) {
        auto entities = m_text.findings();
        for (auto& finding : entities)
            if (finding.type == type)
                finding.isEnabled = on;
        setEntities(std::move(entities));
        reapplyAfterEdit();
        return;
    }
    auto regions = m_image.regions();
    for (auto& region : regions)
        if (region.type == type && (!m_clip->isVideoPending() || region.source == DetectionSource::manual))
            region.isEnabled = on;
    setImageRegions(std::move(regions));
    reflattenImage();
}

// Searches the text's findings only. An unknown id, a picture region's included, changes nothing
// and records no undo step.
void WorkspaceModel::toggle(const QUuid& id)
{
    auto found = std::find_if(
        m_text.findings().begin(), m_text.findings().end(), [&](const DetectedEntity& e) { return e.id == id; });
    if (found == m_text.findings().end())
        return;
    pushUndo();
    auto entities = m_text.findings();
    // Carries the position over from the stored list to the copy: for the third finding the
    // difference is 2, and element 2 of the copy is flipped.
    auto& finding = entities[static_cast<std::size_t>(found - m_text.findings().begin())];
    finding.isEnabled = !finding.isEnabled;
    setEntities(std::move(entities));
    reapplyAfterEdit();
}

void WorkspaceModel::clear()
{
    // The previous content's pending history write goes out first.
    flushPendingHistory();
    setSingleImageFinal(false);
    // Has to come before setInputText() below: for a finished text, scheduleDetection() returns on
    // empty input, and the old findings and redaction would stay.
    setSingleTextFinal(false);
    dropImageState();
    setDetectionError(false);
    refreshHasOutput();
    // Comes after the flush at the top, which still writes under the old session's id.
    startNewSession();
    m_clip->clearPendingVideo();
    resetUndo();
    // Takes the usual road for input, so findings and redaction are emptied by detect() once the
    // quiet period is over.
    setInputText({});
}

// MARK: - Undo

EditSnapshot WorkspaceModel::snapshot() const
{
    return { m_text.findings(), m_image.regions(), m_image.annotations() };
}

// To be called before an edit, since it stores the state as it is at the call.
void WorkspaceModel::pushUndo()
{
    m_edits.push(snapshot());
    emit undoStacksChanged();
}

void WorkspaceModel::undo()
{
    if (!m_edits.canUndo())
        return;
    // The present state is handed in so that redo can return to it. After an edit from A to B,
    // undo gives in B and gets A; redo then gives in A and gets B.
    const std::optional<EditSnapshot> restored = m_edits.undo(snapshot());
    emit undoStacksChanged();
    applySnapshot(*restored);
}

void WorkspaceModel::redo()
{
    if (!m_edits.canRedo())
        return;
    const std::optional<EditSnapshot> restored = m_edits.redo(snapshot());
    emit undoStacksChanged();
    applySnapshot(*restored);
}

void WorkspaceModel::applySnapshot(const EditSnapshot& snapshot)
{
    setEntities(snapshot.entities);
    setImageRegions(snapshot.regions);
    setAnnotations(snapshot.annotations);
    // The selection is not part of a snapshot, and a selected mark may not exist in the restored
    // state.
    setSelectedIDs({});
    if (!m_image.input())
        reapplyAfterEdit();
    else
        reflattenImage();
}

void WorkspaceModel::resetUndo()
{
    if (m_edits.reset())
        emit undoStacksChanged();
}

// MARK: - Sessions and history

void WorkspaceModel::startNewSession()
{
    // The epoch rises first and the new session is stamped with it: after epoch 4, both stand at
    // 5. The session has no id, name or source yet.
    setImageEpoch(m_imageEpoch + 1);
    WorkspaceSession session;
    session.date = now();
    session.epoch = m_imageEpoch;
    setCurrent(std::move(session));
}

// Gives the source only while the session belongs to the current epoch, so that an audit entry
// does not name the origin of content since replaced.
std::optional<RedactionSource> WorkspaceModel::currentSource() const
{
    return m_current.epoch == m_imageEpoch ? m_current.source : std::nullopt;
}

// A missing setting, 0 or a negative number falls back to the default. The upper bound keeps the
// cast to int in range: 5,000,000,000 days become 1,000,000.
void WorkspaceModel::applyRetention()
{
    qint64 days = defaults().integerValue(stored::settingHistoryRetentionDays, 0);
    if (days < 1)
        days = HistoryStore::defaultRetentionDays;
    m_history.applyRetention(static_cast<int>(std::min<qint64>(days, 1'000'000)), now());
}

HistoryEntryBuilder WorkspaceModel::entryBuilder() const
{
    EntryLook look;
    look.style = m_redactionStyle;
    look.solidColor = m_solidColor;
    look.gradientStart = m_gradientStart;
    look.gradientEnd = m_gradientEnd;
    look.background = m_background;
    look.paddingRatio = m_paddingRatio;
    look.cornerRatio = m_cornerRatio;
    look.windowMockup = m_windowMockup;
    return HistoryEntryBuilder(std::move(look));
}

// Without a session id this holds a null QUuid, so the sync methods shown here test for an id
// before they use it.
EntryIdentity WorkspaceModel::currentIdentity() const
{
    return { m_current.id.value_or(QUuid()), m_current.date, m_current.name };
}

// Writes nothing for withheld output, so a failed or pending redaction leaves the existing entry
// as it was.
void WorkspaceModel::syncTextHistory()
{
    if (m_image.input() || !m_current.id || !hasOutput())
        return;
    m_history.upsert(entryBuilder().text(currentIdentity(), m_text.redacted()));
    applyRetention();
}

void WorkspaceModel::syncCurrentHistory()
{
    // Tested first, because an open document can have an input image as well and would otherwise
    // be written as a plain picture.
    if (m_document.isOpen()) {
        syncDocumentHistory();
        return;
    }
    if (!m_image.input() || !m_current.id || !hasOutput())
        return;
    // For a clip, the entry gets the redacted frame with the clip's file name and duration, not
    // the input image or its regions.
    if (m_clip->currentVideoFilename()) {
        m_history.upsert(entryBuilder().clipFrame(
            currentIdentity(), *m_image.output(), *m_clip->currentVideoFilename(), m_clip->currentVideoDuration()));
        applyRetention();
        m_history.save();
        return;
    }
    // A finished output reopened from the history stays finished: written
    // back as editable it would be stamped and edited at the next restore.
    m_history.upsert(entryBuilder().editedImage(currentIdentity(), *m_image.input(), *m_image.output(),
        m_image.regions(), m_image.annotations(), m_singleImageFinal));
    applyRetention();
}

// Each call restarts the quiet period, so a run of quick edits is written once, after the last of
// them.
void WorkspaceModel::scheduleHistorySync()
{
    if (m_historySyncTask)
        m_historySyncTask->cancel();
    m_historySyncTask = m_env.scheduler->schedule(quietPeriod, [this] { syncCurrentHistory(); });
}

void WorkspaceModel::flushPendingHistory()
{
    if (!m_historySyncTask)
        return;
    m_historySyncTask->cancel();
    // Cleared along with the cancel, so a second flush without a new edit writes nothing.
    m_historySyncTask.reset();
    syncCurrentHistory();
}

void WorkspaceModel::renameSession(const QUuid& id, const QString& name)
{
    const QString trimmed = name.trimmed();
    m_history.rename(id, trimmed);
    // The history is renamed for any id, the session only if it is the one shown. A blank name
    // such as three spaces becomes no name at all in the session.
    if (m_current.id == id) {
        WorkspaceSession session = m_current;
        session.name = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
        setCurrent(std::move(session));
    }
}

// MARK: - Egress

void WorkspaceModel::copyOutput()
{
    if (m_clip->isVideoPending()) {
        // A clip leaves as its redacted rendering, once it has been checked.
        m_clip->copyVideoToPasteboard();
        return;
    }
    setCopyFailure(std::nullopt);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_image.input()) {
        // The picture is made before the clipboard is touched; when it cannot
        // be made the clipboard is still emptied, so that nothing the user
        // pasted in stays there in clear.
        const auto png = redactedPNGData();
        QImage image;
        // The PNG is decoded again so that programs which take image data rather than PNG bytes
        // can paste it too. The test for a missing PNG must stand first, as the second part
        // dereferences it.
        if (!png || !image.loadFromData(*png, "PNG")) {
            clipboard->clear();
            setCopyFailure(QString::fromUtf8(imageEncodeFailure));
            return;
        }
        // The PNG itself goes out, so the bytes pasted are the bytes audited
        // and carry no metadata of the source.
        auto* data = new QMimeData();
        data->setData(QStringLiteral("image/png"), *png);
        data->setImageData(image);
        clipboard->clear();
        clipboard->setMimeData(data);
    } else {
        clipboard->clear();
        // Output that is withheld (a failed or pending detection) is never
        // copied; the clipboard then holds an empty text.
        clipboard->setText(hasOutput() ? m_text.redacted() : QString());
    }
    // recordAudit() checks hasOutput() itself, so the empty text copied in place of withheld
    // output leaves no entry.
    recordAudit(AuditAction::copy);
}

std::optional<QByteArray> WorkspaceModel::redactedPNGData() const
{
    if (!m_image.redactedBitmap())
        return std::nullopt;
    // The same steps that render the output pane's image, so the bytes show
    // what the user sees: the flattened redaction composed on its backdrop.
    return finishRecipe().png(*m_image.redactedBitmap());
}

// Clip and document are tested before the picture, since an input image may be present for them
// too and would hide the more exact answer.
AuditMedia WorkspaceModel::auditMedia() const
{
    if (m_clip->isVideoPending())
        return AuditMedia::video;
    if (m_document.isOpen())
        return AuditMedia::document;
    if (m_image.input())
        return AuditMedia::image;
    return AuditMedia::text;
}

// Only what is switched on counts, as the rest is left unredacted: five findings with two switched
// off are audited as three.
std::vector<DetectedEntity> WorkspaceModel::countedFindings() const
{
    std::vector<DetectedEntity> counted;
    for (const auto& finding : m_image.input() ? m_image.regions() : m_text.findings())
        if (finding.isEnabled)
            counted.push_back(finding);
    return counted;
}

void WorkspaceModel::recordAudit(AuditAction action, const std::optional<QString>& output)
{
    if (!hasOutput())
        return;
    QString inputFingerprint;
    std::optional<QString> outputFingerprint;
    if (m_image.input()) {
        const auto input = m_image.inputBitmap() ? ImageRedactor::encodePNG(*m_image.inputBitmap()) : std::nullopt;
        // If the input cannot be encoded, the hash of a fixed text fills the field. A missing
        // output picture leaves its fingerprint empty instead.
        inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("image:unavailable"));
        if (const auto redacted
            = m_image.redactedBitmap() ? ImageRedactor::encodePNG(*m_image.redactedBitmap()) : std::nullopt)
            outputFingerprint = sha256Hex(*redacted);
    } else {
        // The processed input is hashed, not the input field, because that is the text the
        // redaction was made from.
        inputFingerprint = sha256Hex(m_text.processedInput());
        outputFingerprint = sha256Hex(m_text.redacted());
    }
    m_audit.record(action, auditMedia(), m_activeTier, m_mode, entityCounts(countedFindings()), inputFingerprint,
        outputFingerprint, output, currentSource());
}

void WorkspaceModel::recordDocumentEgress(
    AuditAction action, const std::optional<QString>& artifact, const QByteArray& data)
{
    if (!hasOutput())
        return;
    std::vector<DetectedEntity> counted;
    for (const auto& region : m_image.regions())
        if (region.isEnabled)
            counted.push_back(region);
    const auto input = m_image.inputBitmap() ? ImageRedactor::encodePNG(*m_image.inputBitmap()) : std::nullopt;
    const QString inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("document:unavailable"));
    // The output fingerprint comes from the bytes handed in, not from the page on screen, while
    // the input fingerprint is that of the input picture.
    m_audit.record(action, AuditMedia::document, m_activeTier, m_mode, entityCounts(counted), inputFingerprint,
        sha256Hex(data), artifact, currentSource());
}

// Gives nothing for text or withheld output. All that the later audit entry needs is worked out
// now, so recordEgress() no longer looks at the workspace.
std::optional<WorkspaceModel::EgressRecord> WorkspaceModel::egressRecord(const QByteArray& output) const
{
    if (!hasOutput() || !m_image.input())
        return std::nullopt;
    EgressRecord record;
    record.tier = m_activeTier;
    record.mode = m_mode;
    record.source = currentSource();
    record.outputFingerprint = sha256Hex(output);
    const auto input = m_image.inputBitmap() ? ImageRedactor::encodePNG(*m_image.inputBitmap()) : std::nullopt;
    if (m_document.isOpen()) {
        std::vector<DetectedEntity> counted;
        for (const auto& region : m_image.regions())
            if (region.isEnabled)
                counted.push_back(region);
        record.media = AuditMedia::document;
        record.counts = entityCounts(counted);
        record.inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("document:unavailable"));
    } else {
        record.media = auditMedia();
        record.counts = entityCounts(countedFindings());
        record.inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("image:unavailable"));
    }
    return record;
}

// Has no check of hasOutput(): egressRecord() made it when the output was produced, and the
// workspace may show something else by now.
void WorkspaceModel::recordEgress(
    AuditAction action, const EgressRecord& record, const std::optional<QString>& artifact)
{
    m_audit.record(action, record.media, record.tier, record.mode, record.counts, record.inputFingerprint,
        record.outputFingerprint, artifact, record.source);
}

// MARK: - Setters

void WorkspaceModel::setEntities(std::vector<DetectedEntity> entities)
{
    assertOwnThread(this);
    m_text.setFindings(std::move(entities));
    emit entitiesChanged();
}

void WorkspaceModel::setRedactedText(const QString& text, std::vector<TextRange> tokenRanges)
{
    // Whatever set it last is the output: a redaction still under way for
    // an earlier state no longer applies.
    if (m_text.dropPendingRedaction())
        refreshHasOutput();
    // Stored before the text, so a slot on redactedTextChanged already finds the ranges that
    // belong to the new text.
    if (m_text.setTokenRanges(std::move(tokenRanges)))
        emit tokenRangesChanged();
    if (m_text.setRedacted(text)) {
        emit redactedTextChanged();
        refreshHasOutput();
    }
}

void WorkspaceModel::setTokensByID(const QHash<QUuid, QString>& tokens)
{
    if (m_text.setTokens(tokens))
        emit tokensByIDChanged();
}

void WorkspaceModel::setProcessedInput(const QString& text)
{
    // Output counts only if it was made from the input shown, so a change here can bring it back
    // or withdraw it.
    if (m_text.setProcessedInput(text)) {
        emit processedInputChanged();
        refreshHasOutput();
    }
}

void WorkspaceModel::setDetectionError(bool value)
{
    if (assignAndNotify(this, &WorkspaceModel::detectionErrorChanged, m_detectionError, value))
        refreshHasOutput();
}

void WorkspaceModel::setCopyFailure(const std::optional<QString>& text)
{
    assignAndNotify(this, &WorkspaceModel::copyFailureChanged, m_copyFailure, text);
}

void WorkspaceModel::setSingleTextFinal(bool value)
{
    if (m_singleTextFinal == value)
        return;
    // Both answers are refreshed, because hasOutput() takes this flag into account for text. The
    // flag for a finished image plays no part there.
    m_singleTextFinal = value;
    refreshFinalized();
    refreshHasOutput();
}

void WorkspaceModel::setSingleImageFinal(bool value)
{
    if (m_singleImageFinal == value)
        return;
    m_singleImageFinal = value;
    refreshFinalized();
}

void WorkspaceModel::setImageEpoch(qint64 epoch)
{
    assignAndNotify(this, &WorkspaceModel::imageEpochChanged, m_imageEpoch, epoch);
}

// Replaces the whole session. Callers copy it, change several fields and hand it back, so
// listeners get one signal and never a half-changed session.
void WorkspaceModel::setCurrent(WorkspaceSession session)
{
    m_current = std::move(session);
    emit currentChanged();
}

void WorkspaceModel::setImageRegions(std::vector<DetectedEntity> regions)
{
    m_image.setRegions(std::move(regions));
    emit imageRegionsChanged();
    // Over a loaded clip, the boxes drawn by hand are followed through it.
    m_clip->followDrawnBoxEdits();
}

void WorkspaceModel::setAnnotations(std::vector<Annotation> annotations)
{
    if (m_image.setAnnotations(std::move(annotations)))
        emit annotationsChanged();
}

void WorkspaceModel::setSelectedIDs(const QSet<QUuid>& ids)
{
    if (m_image.setSelection(ids))
        emit selectedIDsChanged();
}

void WorkspaceModel::setKeyedTokensDegraded(bool value)
{
    assignAndNotify(this, &WorkspaceModel::keyedTokensDegradedChanged, m_keyedTokensDegraded, value);
}

// Never goes below 0, and signals only when the answer of isProcessing() changes, not for each run
// that starts or ends.
void WorkspaceModel::setRunningDetections(int count)
{
    const bool was = isProcessing();
    m_runningDetections = std::max(0, count);
    if (was != isProcessing())
        emit isProcessingChanged();
}

// Clears the picture's state but neither the text nor the session, and does not refresh hasOutput.
// Callers must write out pending history before, since it needs the picture, and refresh
// afterwards.
void WorkspaceModel::dropImageState()
{
    exitDocumentMode();
    // Scans still under way for the picture dropped no longer apply.
    m_image.forgetScans();
    setDetectionFailureReason(std::nullopt);
    if (m_image.dropInput())
        emit inputImageChanged();
    if (m_image.dropOutput())
        emit redactedImageChanged();
    m_image.setInputBitmap(std::nullopt);
    m_image.setRedactedBitmap(std::nullopt);
    setImageRegions({});
    setAnnotations({});
    setSelectedIDs({});
}

// m_hasOutput is only the last answer announced; hasOutput() works it out afresh. Whatever changes
// something that hasOutput() reads must call this afterwards, or listeners keep the old answer.
void WorkspaceModel::refreshHasOutput()
{
    const bool value = hasOutput();
    if (value == m_hasOutput)
        return;
    m_hasOutput = value;
    emit hasOutputChanged();
}

void WorkspaceModel::refreshFinalized()
{
    const bool value = isFinalized();
    if (value == m_isFinalized)
        return;
    m_isFinalized = value;
    emit isFinalizedChanged();
}

QDateTime WorkspaceModel::now() const
{
    return m_env.now();
}

// Settings come from the environment's store if one was given, otherwise from the application's
// standard one.
UserDefaults& WorkspaceModel::defaults() const
{
    return m_env.defaults ? *m_env.defaults : UserDefaults::standard();
}

} // namespace veilbrook
