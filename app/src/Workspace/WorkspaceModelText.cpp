// The text road: detection of the typed text, its redaction, and the
// switches of the findings with their type groups.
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

// MARK: - Text road

void WorkspaceModel::setInputText(const QString& text)
{
    assertOwnThread(this);
    if (d->m_text.setInput(text)) {
        emit inputTextChanged();
        refreshHasOutput();
    }
    scheduleDetection();
}

void WorkspaceModel::scheduleDetection()
{
    if (d->m_suppressNextDetection) {
        d->m_suppressNextDetection = false;
        if (d->m_debounceTask)
            d->m_debounceTask->cancel();
        return;
    }
    if (d->m_singleTextFinal) {
        if (d->m_text.input().isEmpty()) {
            if (d->m_debounceTask)
                d->m_debounceTask->cancel();
            return;
        }
        setSingleTextFinal(false);
    }
    if (d->m_debounceTask)
        d->m_debounceTask->cancel();
    d->m_debounceTask = d->m_env.scheduler->schedule(quietPeriod, [this, text = d->m_text.input()] { detect(text); });
}

void WorkspaceModel::detect(const QString& text)
{
    if (text.isEmpty()) {
        setEntities({});
        setRedactedText({});
        setTokensByID({});
        setProcessedInput({});
        setDetectionError(false);
        WorkspaceSession session = d->m_current;
        session.id.reset();
        session.name.reset();
        setCurrent(std::move(session));
        return;
    }

    exitImageMode();

    // The redaction is made on the worker too, under what holds now; the
    // result tells what it was made under, and one that no longer holds when
    // it arrives is redacted again.
    const OutputMode mode = d->m_mode;
    const bool withheld = mode == OutputMode::pseudonymise && d->m_awaitingKeys;
    std::optional<Pseudonymiser> pseudonymiser;
    if (mode == OutputMode::pseudonymise && !withheld)
        pseudonymiser = pseudonymiserIfNeeded();
    const QString disabled = defaults().stringValue(stored::settingDisabledCategories);

    setRunningDetections(d->m_runningDetections + 1);
    runInBackground(
        this,
        [pipeline = d->m_pipeline, text, mode, withheld, pseudonymiser, disabled]() {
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
    const bool hadImage = d->m_image.input().has_value();
    // The previous content's pending history write goes out before the input
    // changes, so its last edits are kept.
    if (hadImage)
        flushPendingHistory();
    // A loaded video would otherwise stay behind the text, and copy would take the clip.
    d->m_clip->clearPendingVideo();
    dropImageState();
    setDetectionError(false);
    if (hadImage)
        startNewSession();
    refreshHasOutput();
}

void WorkspaceModel::applyDetection(const QString& text, const std::shared_ptr<TextDetection>& outcome)
{
    const auto finished = qScopeGuard([this] { setRunningDetections(d->m_runningDetections - 1); });
    if (d->m_text.input() != text)
        return; // overtaken: the input changed while the run was under way
    if (!outcome) {
        setEntities({});
        setRedactedText({});
        setTokensByID({});
        setProcessedInput({});
        setDetectionError(true);
        return;
    }
    const QString disabled = defaults().stringValue(stored::settingDisabledCategories);
    const bool withheld = d->m_mode == OutputMode::pseudonymise && d->m_awaitingKeys;
    const bool madeUnderWhatHolds = TextRoad::madeUnder(
        *outcome, d->m_mode, disabled, withheld, d->m_pseudonymiser ? &*d->m_pseudonymiser : nullptr);
    if (!madeUnderWhatHolds)
        TextRoad::switchByPolicy(outcome->findings, disabled);
    setEntities(std::move(outcome->findings));
    setProcessedInput(text);
    if (!madeUnderWhatHolds || d->m_image.input())
        reapply();
    else if (outcome->redaction)
        showRedaction(std::move(*outcome->redaction));
    else
        showRedaction({});
    resetUndo();
    if (!d->m_current.id) {
        WorkspaceSession session = d->m_current;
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

void WorkspaceModel::reapply()
{
    if (d->m_image.input())
        return;
    if (d->m_mode == OutputMode::pseudonymise && d->m_awaitingKeys) {
        // Withheld until the keyed tokens can be made with the stored key.
        showRedaction({});
        return;
    }
    const Pseudonymiser* pseudonymiser = d->m_mode == OutputMode::pseudonymise ? &pseudonymiserIfNeeded() : nullptr;
    if (d->m_text.processedInput().size() < backgroundRedactionFrom) {
        d->m_text.countOwnThreadRedaction();
        showRedaction(TextRoad::redact(d->m_text.processedInput(), d->m_text.findings(), d->m_mode, pseudonymiser));
        return;
    }
    // A long text with its findings is redacted on the thread pool; until
    // the result is in, nothing of the previous output may leave.
    const quint64 mark = d->m_text.beginPendingRedaction();
    refreshHasOutput();
    setRunningDetections(d->m_runningDetections + 1);
    std::optional<Pseudonymiser> key;
    if (pseudonymiser)
        key = *pseudonymiser;
    runInBackground(
        this,
        [text = d->m_text.processedInput(), findings = d->m_text.findings(), mode = d->m_mode, key] {
            return std::make_shared<TextRedaction>(TextRoad::redact(text, findings, mode, key ? &*key : nullptr));
        },
        [this, mark](const Outcome<std::shared_ptr<TextRedaction>>& outcome) {
            const auto finished = qScopeGuard([this] { setRunningDetections(d->m_runningDetections - 1); });
            if (!d->m_text.stillAwaits(mark))
                return; // overtaken by another edit or another text
            if (!outcome.succeeded()) {
                // A failed or cancelled redaction: the output stays withheld.
                setRedactedText({});
                setTokensByID({});
                setDetectionError(true);
                return;
            }
            showRedaction(std::move(*outcome.value()));
            syncTextHistory();
        });
}

void WorkspaceModel::reapplyAfterEdit()
{
    reapply();
    // A long text's entry follows once its redaction is in.
    if (!d->m_text.redactionPending())
        syncTextHistory();
}

const Pseudonymiser& WorkspaceModel::pseudonymiserIfNeeded()
{
    if (!d->m_pseudonymiser) {
        QByteArray key;
        try {
            key = d->m_env.keyStore->key(stored::pseudonymKeyAccount);
        } catch (...) {
            key.clear();
        }
        if (key.size() != 32) {
            // A stand-by key for this run: pseudonyms stay stable until the
            // application quits but match no other run.
            key = makeRandomKey();
            setKeyedTokensDegraded(true);
        }
        d->m_pseudonymiser.emplace(key, pseudonymWidth);
    }
    return *d->m_pseudonymiser;
}

bool WorkspaceModel::policyAllows(const EntityType& type) const
{
    return RedactionPolicy::appliesTo(type, defaults().stringValue(stored::settingDisabledCategories));
}

void WorkspaceModel::applyPolicyDefaults()
{
    auto entities = d->m_text.findings();
    TextRoad::switchByPolicy(entities, defaults().stringValue(stored::settingDisabledCategories));
    setEntities(std::move(entities));
    auto regions = d->m_image.regions();
    for (auto& region : regions)
        if (region.source != DetectionSource::manual)
            region.isEnabled = policyAllows(region.type);
    setImageRegions(std::move(regions));
    reapplyAfterEdit();
    if (d->m_image.input())
        reflattenImage();
}

void WorkspaceModel::setMode(OutputMode mode)
{
    assertOwnThread(this);
    assignAndNotify(this, &WorkspaceModel::modeChanged, d->m_mode, mode);
    reapplyAfterEdit();
    reflattenImage();
}

void WorkspaceModel::setIntelligenceNotice(const std::optional<QString>& notice)
{
    assignAndNotify(this, &WorkspaceModel::intelligenceNoticeChanged, d->m_intelligenceNotice, notice);
}

bool WorkspaceModel::egressAllowed() const
{
    // Every egress is audited: until the audit trail has read its file (its
    // key comes from the keyring off the GUI thread) nothing leaves.
    // One export or copy of a clip at a time.
    return hasOutput() && !isProcessing() && m_audit.isOpen() && !d->m_clip->isEgressRunning();
}

void WorkspaceModel::setAwaitingKeys(bool awaiting)
{
    if (d->m_awaitingKeys == awaiting)
        return;
    d->m_awaitingKeys = awaiting;
    if (awaiting)
        return;
    // The key that arrived replaces any stand-by key.
    d->m_pseudonymiser.reset();
    if (d->m_mode == OutputMode::pseudonymise && !d->m_text.processedInput().isEmpty())
        reapplyAfterEdit();
    if (d->m_mode == OutputMode::pseudonymise && d->m_image.input())
        reflattenImage();
}

bool WorkspaceModel::hasOutput() const
{
    if (d->m_detectionError)
        return false;
    if (d->m_image.input())
        return d->m_image.output().has_value();
    // The redaction must be of the input shown.
    return d->m_text.offersOutput(d->m_singleTextFinal);
}

// MARK: - Switches and type groups

int WorkspaceModel::totalCount() const
{
    return static_cast<int>(d->m_image.input() ? d->m_image.regions().size() : d->m_text.findings().size());
}

int WorkspaceModel::enabledCount() const
{
    const auto& items = d->m_image.input() ? d->m_image.regions() : d->m_text.findings();
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& e) { return e.isEnabled; }));
}

bool WorkspaceModel::allEnabled() const
{
    const auto& items = d->m_image.input() ? d->m_image.regions() : d->m_text.findings();
    return !items.empty() && std::all_of(items.begin(), items.end(), [](const auto& e) { return e.isEnabled; });
}

std::vector<FindingTypeGroup> WorkspaceModel::typeGroups() const
{
    std::vector<FindingTypeGroup> groups;
    for (const auto& item : d->m_image.input() ? d->m_image.regions() : d->m_text.findings()) {
        auto group = std::find_if(
            groups.begin(), groups.end(), [&](const FindingTypeGroup& g) { return g.type == item.type; });
        if (group == groups.end())
            group = groups.insert(groups.end(), FindingTypeGroup { item.type, 0, 0 });
        ++group->total;
        if (item.isEnabled)
            ++group->enabled;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const FindingTypeGroup& a, const FindingTypeGroup& b) {
        return a.type.tokenPrefix() < b.type.tokenPrefix();
    });
    return groups;
}

void WorkspaceModel::setAllEnabled(bool on)
{
    pushUndo();
    if (!d->m_image.input()) {
        auto entities = d->m_text.findings();
        for (auto& finding : entities)
            finding.isEnabled = on;
        setEntities(std::move(entities));
        reapplyAfterEdit();
        return;
    }
    auto regions = d->m_image.regions();
    for (auto& region : regions)
        if (!d->m_clip->isVideoPending() || region.source == DetectionSource::manual)
            region.isEnabled = on;
    setImageRegions(std::move(regions));
    reflattenImage();
}

void WorkspaceModel::setEnabled(bool on, const EntityType& type)
{
    pushUndo();
    if (!d->m_image.input()) {
        auto entities = d->m_text.findings();
        for (auto& finding : entities)
            if (finding.type == type)
                finding.isEnabled = on;
        setEntities(std::move(entities));
        reapplyAfterEdit();
        return;
    }
    auto regions = d->m_image.regions();
    for (auto& region : regions)
        if (region.type == type && (!d->m_clip->isVideoPending() || region.source == DetectionSource::manual))
            region.isEnabled = on;
    setImageRegions(std::move(regions));
    reflattenImage();
}

void WorkspaceModel::toggle(const QUuid& id)
{
    auto found = std::find_if(
        d->m_text.findings().begin(), d->m_text.findings().end(), [&](const DetectedEntity& e) { return e.id == id; });
    if (found == d->m_text.findings().end())
        return;
    pushUndo();
    auto entities = d->m_text.findings();
    auto& finding = entities[static_cast<std::size_t>(found - d->m_text.findings().begin())];
    finding.isEnabled = !finding.isEnabled;
    setEntities(std::move(entities));
    reapplyAfterEdit();
}

void WorkspaceModel::clear()
{
    // The previous content's pending history write goes out first.
    flushPendingHistory();
    setSingleImageFinal(false);
    setSingleTextFinal(false);
    dropImageState();
    setDetectionError(false);
    refreshHasOutput();
    startNewSession();
    d->m_clip->clearPendingVideo();
    resetUndo();
    setInputText({});
}

} // namespace veilbrook
