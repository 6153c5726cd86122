#include "Capture/CaptureRedactionService.h"

#include "Capture/CaptureStore.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/ClipboardAccess.h"
#include "VeilbrookAppKit/AuditMedia.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/GradientBackdrop.h"
#include "VeilbrookAppKit/HistoryEntryBuilder.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/OutputMode.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/Error.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QJsonValue>

#include <algorithm>
#include <utility>

namespace veilbrook {

// The audit facts of a capture that do not depend on the image that left.
struct CaptureRedactionService::Snapshot {
    AuditCounts counts;
    QString inputFingerprint;
    RedactionSource source;
};

namespace {

std::vector<DetectedEntity> enabledOnly(const std::vector<DetectedEntity>& findings)
{
    std::vector<DetectedEntity> enabled;
    std::copy_if(findings.begin(), findings.end(), std::back_inserter(enabled),
        [](const DetectedEntity& finding) { return finding.isEnabled; });
    return enabled;
}

QString inputFingerprint(const QImage& source)
{
    const auto png = ImageRedactor::encodePNG(source);
    return png ? sha256Hex(*png) : sha256Hex(QStringLiteral("image:unavailable"));
}

// The look a capture's history entry records: solid black boxes, the
// workspace's default gradient pair and framing ratios, no backdrop.
EntryLook captureLook()
{
    EntryLook look;
    look.style = RedactionStyle::solid;
    look.solidColor = RGBA(0, 0, 0, 1);
    look.gradientStart = RGBA(0.58, 0.58, 0.61, 1);
    look.gradientEnd = RGBA(0.88, 0.88, 0.91, 1);
    look.background = Backgrounds::none();
    look.paddingRatio = CaptureRedactionService::paddingRatio;
    look.cornerRatio = CaptureRedactionService::cornerRatio;
    look.windowMockup = false;
    return look;
}

} // namespace

CaptureRedactionService::CaptureRedactionService(const DetectionStack& detection, HistoryStore& history,
    AuditStore& audit, UserDefaults& defaults, WatermarkSource watermark, ClipboardAccess& clipboard, QObject* parent)
    : QObject(parent)
    , m_engine(detection.engine)
    , m_diagnostics(detection.userRules.diagnostics)
    , m_tier(detection.tier)
    , m_history(history)
    , m_audit(audit)
    , m_defaults(defaults)
    , m_watermark(std::move(watermark))
    , m_clipboard(clipboard)
{
}

CaptureRedactionService::~CaptureRedactionService() = default;

void CaptureRedactionService::setDetection(DetectionEngine engine, UserRuleDiagnosticsPtr diagnostics)
{
    m_engine = std::move(engine);
    m_diagnostics = std::move(diagnostics);
}

void CaptureRedactionService::applyCategoryPolicy(std::vector<DetectedEntity>& findings, const QString& stored)
{
    for (auto& finding : findings)
        finding.isEnabled = RedactionPolicy::appliesTo(finding.type, stored);
}

bool CaptureRedactionService::isScanning(const CaptureItem* item) const
{
    return item && m_runs.contains(item->id);
}

std::uint64_t CaptureRedactionService::scanGeneration(const CaptureItem* item) const
{
    return item ? m_latestGeneration.value(item->id, 0) : 0;
}

void CaptureRedactionService::scan(CaptureItem* item, std::function<void()> finished)
{
    if (!item) {
        if (finished)
            finished();
        return;
    }
    if (!m_latestGeneration.contains(item->id))
        connect(item, &QObject::destroyed, this, [this, id = item->id] { m_latestGeneration.remove(id); });
    Run& run = m_runs[item->id];
    run.generation = ++m_nextGeneration;
    m_latestGeneration[item->id] = run.generation;
    if (finished)
        run.finished.push_back(std::move(finished));
    item->setScanState(ScanState::scanning());

    // The worker gets its own copies: a reload of the user's rules while it
    // runs changes nothing for this scan.
    const std::uint64_t generation = run.generation;
    const QUuid id = item->id;
    QPointer<CaptureItem> target(item);
    runInBackground(
        this,
        [engine = m_engine, diagnostics = m_diagnostics, source = item->source] {
            const ImageRedactionPipeline pipeline(engine, diagnostics);
            ImageRegionScan scan = pipeline.detectRegions(source);
            // A picture whose faces or codes could not be looked for is not
            // known to be clean: the scan fails rather than offer it.
            if (!scan.notChecked.empty())
                throw Error("the capture could not be checked for " + scan.notChecked.front().name().toStdString());
            return std::move(scan.regions);
        },
        [this, target, id, generation](Outcome<std::vector<DetectedEntity>>& outcome) {
            std::optional<std::vector<DetectedEntity>> findings;
            if (outcome.succeeded())
                findings = std::move(outcome.value());
            complete(target, id, generation, std::move(findings));
        },
        QThread::HighPriority);
}

void CaptureRedactionService::complete(QPointer<CaptureItem> item, const QUuid& id, std::uint64_t generation,
    std::optional<std::vector<DetectedEntity>> findings)
{
    const auto run = m_runs.constFind(id);
    if (run == m_runs.constEnd() || run->generation != generation)
        return; // overtaken by a newer scan of the same item, which ends the run
    if (!item) {
        endRun(id);
        return;
    }
    if (!findings) {
        item->setScanState(ScanState::failed());
        endRun(id);
        return;
    }

    applyCategoryPolicy(*findings, m_defaults.stringValue(stored::settingDisabledCategories));
    const auto painted = ImageRedactor().flattened(item->source, *findings, RedactionStyle::solid);
    if (!painted || painted->isNull()) {
        item->setScanState(ScanState::failed());
        endRun(id);
        return;
    }
    const int enabled = static_cast<int>(
        std::count_if(findings->begin(), findings->end(), [](const DetectedEntity& f) { return f.isEnabled; }));
    item->setRegions(std::move(*findings));

    const QImage framed = windowBackdropRender(*item, *painted);
    PictureRecipe stamp;
    if (m_watermark)
        stamp.watermark = m_watermark();
    const QImage redacted = stamp.marked(framed);
    item->setRedacted(redacted);
    item->setScanState(ScanState::done(enabled));

    if (addsToHistory())
        persistToHistory(*item, redacted);
    record(item, redacted, AuditAction::capture);
    autoCopyIfEnabled(*item);
    endRun(id);
}

void CaptureRedactionService::endRun(const QUuid& id)
{
    const auto callbacks = m_runs.take(id).finished;
    for (const auto& finished : callbacks)
        finished();
}

bool CaptureRedactionService::addsToHistory() const
{
    // Only a stored false turns it off; a missing or non-boolean value counts as on.
    const QJsonValue stored = m_defaults.value(stored::settingCaptureAddToHistory);
    return !stored.isBool() || stored.toBool();
}

QImage CaptureRedactionService::windowBackdropRender(const CaptureItem& item, const QImage& redacted) const
{
    if (item.kind != CaptureKind::window
        || !m_defaults.value(stored::settingWindowCaptureBackdropEnabled).toBool(false))
        return redacted;
    PictureRecipe recipe;
    recipe.frame
        = PictureRecipe::Frame { Backgrounds::windowBackdrop(), paddingRatio, cornerRatio, false, Shadow::soft() };
    const PictureRecipe::Finished finished = recipe.finished(redacted);
    return finished.frameFailed || finished.image.isNull() ? redacted : finished.image;
}

void CaptureRedactionService::persistToHistory(const CaptureItem& item, const QImage& redacted)
{
    const HistoryEntryBuilder builder(captureLook());
    const EntryIdentity identity { item.sessionID, item.capturedAt, item.name };
    m_history.upsert(builder.importedImage(identity, item.source, redacted, item.regions()));
    m_history.save();
}

void CaptureRedactionService::autoCopyIfEnabled(const CaptureItem& item)
{
    if (!m_defaults.value(stored::settingCaptureAutoCopy).toBool(false))
        return;
    const auto png = item.shareablePNGData();
    if (!png)
        return;
    const QImage image = QImage::fromData(*png, "PNG");
    if (image.isNull())
        return;
    if (!m_clipboard.writeImage(image, *png))
        return;
    if (item.scanState().phase == ScanState::Phase::done && item.redacted())
        record(&item, *item.redacted(), AuditAction::copy);
}

CaptureRedactionService::Snapshot CaptureRedactionService::snapshot(const CaptureItem& item) const
{
    return Snapshot { entityCounts(enabledOnly(item.regions())), inputFingerprint(item.source), item.redactionSource };
}

void CaptureRedactionService::append(
    const Snapshot& snapshot, const QImage& image, AuditAction action, const std::optional<QString>& output) const
{
    std::optional<QString> outputFingerprint;
    if (const auto png = ImageRedactor::encodePNG(image))
        outputFingerprint = sha256Hex(*png);
    // The store names the entry's source after the last part of the output's path.
    std::optional<QString> artifact;
    if (output && !output->isEmpty())
        artifact = output;
    m_audit.record(action, AuditMedia::image, m_tier, OutputMode::redact, snapshot.counts, snapshot.inputFingerprint,
        outputFingerprint, artifact, snapshot.source);
}

void CaptureRedactionService::record(
    const CaptureItem* item, const QImage& redacted, AuditAction action, const std::optional<QString>& output)
{
    if (!item)
        return;
    append(snapshot(*item), redacted, action, output);
}

std::optional<EgressAuditor> CaptureRedactionService::egressAuditor(const CaptureItem* item) const
{
    if (!item || item->scanState().phase != ScanState::Phase::done || !item->redacted())
        return std::nullopt;
    const QPointer<const CaptureRedactionService> service(this);
    return EgressAuditor([service, facts = snapshot(*item)](
                             const QImage& image, AuditAction action, const std::optional<QString>& output) {
        if (service)
            service->append(facts, image, action, output);
    });
}

} // namespace veilbrook
