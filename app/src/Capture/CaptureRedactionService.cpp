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

// What a capture's finishing reads on the GUI thread when its scan starts: the
// settings and the watermark as they are then.
struct CaptureRedactionService::FinishingOrder {
    QString disabledCategories;
    bool windowBackdrop = false;
    std::optional<Watermark::Content> watermark;
    bool decodeForClipboard = false;
};

// A capture finished off the GUI thread: its findings switched by the policy,
// the picture painted, framed and stamped with its PNG bytes, the
// fingerprints of its audit entry, and the picture the clipboard is given.
struct CaptureRedactionService::FinishedCapture {
    std::vector<DetectedEntity> findings;
    int enabled = 0;
    PictureRecipe::Encoded redacted;
    // The bytes a share or drag gives out (CaptureItem::shareablePNGData).
    QByteArray shareablePNG;
    QString inputFingerprint;
    std::optional<QImage> clipboardImage;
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
        connect(item, &QObject::destroyed, this, [this, id = item->id] {
            m_latestGeneration.remove(id);
            m_inputFingerprints.remove(id);
        });
    Run& run = m_runs[item->id];
    run.generation = ++m_nextGeneration;
    m_latestGeneration[item->id] = run.generation;
    if (finished)
        run.finished.push_back(std::move(finished));
    item->setScanState(ScanState::scanning());

    // The worker gets its own copies: a reload of the user's rules while it
    // runs changes nothing for this scan. The settings and the watermark the
    // picture is finished with are read now, on the GUI thread.
    FinishingOrder order;
    order.disabledCategories = m_defaults.stringValue(stored::settingDisabledCategories);
    order.windowBackdrop = item->kind == CaptureKind::window
        && m_defaults.value(stored::settingWindowCaptureBackdropEnabled).toBool(false);
    if (m_watermark)
        order.watermark = m_watermark();
    order.decodeForClipboard = m_defaults.value(stored::settingCaptureAutoCopy).toBool(false);
    const std::uint64_t generation = run.generation;
    const QUuid id = item->id;
    QPointer<CaptureItem> target(item);
    runInBackground(
        this,
        [engine = m_engine, diagnostics = m_diagnostics, source = item->source, windows = item->windowAreas, order,
            probe = m_finishingProbe] {
            const ImageRedactionPipeline pipeline(engine, diagnostics);
            ImageRegionScan scan = pipeline.detectRegions(
                source, ImageRedactionPipeline::PictureParts { .cuts = {}, .windows = windows });
            // A picture whose faces or codes could not be looked for is not
            // known to be clean: the scan fails rather than offer it.
            if (!scan.notChecked.empty())
                throw Error("the capture could not be checked for " + scan.notChecked.front().name().toStdString());
            if (probe)
                probe();
            return finish(source, std::move(scan.regions), order);
        },
        [this, target, id, generation](Outcome<FinishedCapture>& outcome) {
            std::optional<FinishedCapture> finished;
            if (outcome.succeeded())
                finished = std::move(outcome.value());
            complete(target, id, generation, std::move(finished));
        },
        QThread::HighPriority);
}

CaptureRedactionService::FinishedCapture CaptureRedactionService::finish(
    const QImage& source, std::vector<DetectedEntity> findings, const FinishingOrder& order)
{
    FinishedCapture finished;
    applyCategoryPolicy(findings, order.disabledCategories);
    const auto painted = ImageRedactor().flattened(source, findings, RedactionStyle::solid);
    if (!painted || painted->isNull())
        throw Error("the capture could not be painted");
    finished.enabled = static_cast<int>(
        std::count_if(findings.begin(), findings.end(), [](const DetectedEntity& f) { return f.isEnabled; }));
    finished.findings = std::move(findings);

    QImage framed = *painted;
    if (order.windowBackdrop) {
        PictureRecipe recipe;
        recipe.frame
            = PictureRecipe::Frame { Backgrounds::windowBackdrop(), paddingRatio, cornerRatio, false, Shadow::soft() };
        const PictureRecipe::Finished frame = recipe.finished(*painted);
        if (!frame.frameFailed && !frame.image.isNull())
            framed = frame.image;
    }
    PictureRecipe stamp;
    stamp.watermark = order.watermark;
    auto encoded = PictureRecipe::encoded(stamp.marked(framed));
    if (!encoded)
        throw Error("the capture could not be encoded");
    finished.redacted = std::move(*encoded);
    // Without text chunks the bytes given out are the bytes fingerprinted.
    finished.shareablePNG = finished.redacted.image.textKeys().isEmpty()
        ? finished.redacted.png
        : CaptureItem::shareablePNG(finished.redacted.image).value_or(QByteArray());
    finished.inputFingerprint = inputFingerprint(source);
    if (order.decodeForClipboard && !finished.shareablePNG.isEmpty())
        finished.clipboardImage = QImage::fromData(finished.shareablePNG, "PNG");
    return finished;
}

void CaptureRedactionService::setFinishingProbe(std::function<void()> probe)
{
    m_finishingProbe = std::move(probe);
}

void CaptureRedactionService::complete(
    QPointer<CaptureItem> item, const QUuid& id, std::uint64_t generation, std::optional<FinishedCapture> finished)
{
    const auto run = m_runs.constFind(id);
    if (run == m_runs.constEnd() || run->generation != generation)
        return; // overtaken by a newer scan of the same item, which ends the run
    if (!item) {
        endRun(id);
        return;
    }
    if (!finished) {
        item->setScanState(ScanState::failed());
        endRun(id);
        return;
    }

    // Everything was made on the worker: here it is only kept.
    item->setRegions(std::move(finished->findings));
    const QImage redacted = finished->redacted.image;
    item->setRedacted(redacted, finished->shareablePNG);
    item->setScanState(ScanState::done(finished->enabled));
    m_inputFingerprints.insert(id, finished->inputFingerprint);

    if (addsToHistory())
        persistToHistory(*item, redacted);
    append(snapshot(*item), finished->redacted.fingerprint, AuditAction::capture, std::nullopt);
    autoCopyIfEnabled(*item, finished->clipboardImage, finished->redacted.fingerprint);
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

void CaptureRedactionService::persistToHistory(const CaptureItem& item, const QImage& redacted)
{
    const HistoryEntryBuilder builder(captureLook());
    const EntryIdentity identity { item.sessionID, item.capturedAt, item.name };
    m_history.upsert(builder.importedImage(identity, item.source, redacted, item.regions()));
    m_history.save();
}

void CaptureRedactionService::autoCopyIfEnabled(
    const CaptureItem& item, const std::optional<QImage>& decoded, const QString& outputFingerprint)
{
    if (!m_defaults.value(stored::settingCaptureAutoCopy).toBool(false))
        return;
    const auto png = item.shareablePNGData();
    if (!png)
        return;
    // Decoded on the worker, unless the setting was turned on during the scan.
    const QImage image = decoded ? *decoded : QImage::fromData(*png, "PNG");
    if (image.isNull())
        return;
    if (!m_clipboard.writeImage(image, *png))
        return;
    if (item.scanState().phase == ScanState::Phase::done && item.redacted())
        append(snapshot(item), outputFingerprint, AuditAction::copy, std::nullopt);
}

CaptureRedactionService::Snapshot CaptureRedactionService::snapshot(const CaptureItem& item) const
{
    // The source's fingerprint was taken when its scan was finished.
    const auto known = m_inputFingerprints.constFind(item.id);
    return Snapshot { entityCounts(enabledOnly(item.regions())),
        known != m_inputFingerprints.constEnd() ? *known : inputFingerprint(item.source), item.redactionSource };
}

void CaptureRedactionService::append(
    const Snapshot& snapshot, const QImage& image, AuditAction action, const std::optional<QString>& output) const
{
    std::optional<QString> outputFingerprint;
    if (const auto png = ImageRedactor::encodePNG(image))
        outputFingerprint = sha256Hex(*png);
    append(snapshot, outputFingerprint, action, output);
}

void CaptureRedactionService::append(const Snapshot& snapshot, const std::optional<QString>& outputFingerprint,
    AuditAction action, const std::optional<QString>& output) const
{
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
