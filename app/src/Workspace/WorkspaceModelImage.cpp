// The image road of the workspace: loading a picture, scanning it off the GUI
// thread, scanning it again, and painting and framing its redaction.

#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookAppKit/RedetectMerge.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookAppKit/Shadow.h"
#include "VeilbrookAppKit/Watermark.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookKit/VisionBarcodeDetector.h"
#include "VeilbrookKit/VisionFaceDetector.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelLifeline.h"
#include "Workspace/WorkspaceModelState.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace veilbrook {

// The order of a new picture's first render (the policy and the look when its
// scan started) and, once made on the worker, what it made.
struct WorkspaceModel::FirstRender {
    // The stored setting string at the moment the scan was ordered: make switches the regions by
    // it, and keepFirstRender compares it with the setting as it stands when the result arrives.
    QString disabledCategories;
    PictureRecipe paint;
    PictureRecipe finish;

    // Filled only when make succeeds. The regions already carry isEnabled as the policy decided
    // it, so they can be installed without asking again.
    std::vector<DetectedEntity> regions;
    QImage painted;
    PictureRecipe::Finished finished;
    QString inputFingerprint;
    // Taken from the painted bitmap before framing and watermark; stays empty when that bitmap
    // gives no PNG.
    std::optional<QString> outputFingerprint;

    // The regions switched by the policy, painted, finished and
    // fingerprinted; false when the painting cannot be made.
    bool make(const QImage& bitmap, std::vector<DetectedEntity> found);
};

namespace {

bool sameColor(const RGBA& a, const RGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

} // namespace

ImageRedactionPipeline WorkspaceModel::imagePipeline() const
{
    return imagePipeline(d->m_engine);
}

ImageRedactionPipeline WorkspaceModel::imagePipeline(const DetectionEngine& engine) const
{
    // With no service supplied at all, the pipeline gets the engine and the rule diagnostics
    // alone. As soon as one of the three is supplied, the missing detectors are filled in below
    // instead of being left out.
    if (!d->m_env.textRecognition && !d->m_env.faceDetector && !d->m_env.barcodeDetector)
        return ImageRedactionPipeline(engine, d->m_userRuleDiagnostics);
    EntityDetectorPtr faces = d->m_env.faceDetector;
    if (!faces)
        faces = std::make_shared<VisionFaceDetector>(DetectionSource::face);
    EntityDetectorPtr codes = d->m_env.barcodeDetector;
    if (!codes)
        codes = std::make_shared<VisionBarcodeDetector>(DetectionSource::vision);
    return ImageRedactionPipeline(
        engine, d->m_userRuleDiagnostics, VisionTextRecognizer(d->m_env.textRecognition), faces, codes);
}

// MARK: - Loading and scanning

void WorkspaceModel::setImage(const QImage& image, const std::optional<QString>& name,
    const std::optional<QUuid>& sessionID, const std::optional<RedactionSource>& source)
{
    assertOwnThread(this);
    // Must come first: it writes out the pending edits while the earlier content and its session
    // are still in place.
    leaveForImage();
    // Loading comes before detectImage, which is handed the token of the picture now loaded; a
    // result that arrives with an older token is dropped.
    setInputImage(image);
    startImageSession(sessionID, now(), name, source);

    // The scan's first steps run at once, so the previous picture's output is
    // never offered for this one, not even until the event loop turns.
    detectImage(d->m_image.token(), image);
}

// Takes a picture whose regions are already known. No scan runs, and the isEnabled flags are kept
// as the caller set them rather than decided by the policy.
void WorkspaceModel::adoptScannedImage(const QImage& image, std::vector<DetectedEntity> regions, const QUuid& sessionID,
    const QDateTime& date, const std::optional<QString>& name, const std::optional<RedactionSource>& source)
{
    assertOwnThread(this);
    leaveForImage();
    setDetectionFailureReason(std::nullopt);
    setDetectionError(false);
    setAnnotations({});
    setSelectedIDs({});
    resetUndo();

    setInputImage(image);
    const QImage bitmap = ImageRoad::bitmapOf(image);
    // A null bitmap is stored as no bitmap, so reflattenImage can take the presence of one as
    // leave to paint.
    d->m_image.setInputBitmap(bitmap.isNull() ? std::nullopt : std::optional<QImage>(bitmap));
    setImageRegions(std::move(regions));
    // The session is in place before reflattenImage runs, because that schedules the history sync
    // for it.
    startImageSession(sessionID, date, name, source);
    if (bitmap.isNull()) {
        // Nothing to paint the regions on: no output passes for this picture.
        withholdImageOutput();
        setDetectionError(true);
        return;
    }
    reflattenImage();
}

// What any earlier content leaves before a picture comes in: its last edits
// reach its history entry, and its text, findings and pending detection go.
void WorkspaceModel::leaveForImage()
{
    flushPendingHistory();
    exitDocumentMode();
    setSingleImageFinal(false);
    setSingleTextFinal(false);
    d->m_clip->clearPendingVideo();
    if (d->m_debounceTask)
        d->m_debounceTask->cancel();
    setEntities({});
    setRedactedText({});
    setTokensByID({});
    setProcessedInput({});
    // Set just before the input is emptied, so that the change made by setInputText is not taken
    // for an edit that needs detection.
    d->m_suppressNextDetection = true;
    setInputText({});
}

// A new picture's session, under a new epoch.
void WorkspaceModel::startImageSession(const std::optional<QUuid>& sessionID, const QDateTime& date,
    const std::optional<QString>& name, const std::optional<RedactionSource>& source)
{
    // Raised before the session is built, since the session copies the new value: from epoch 4,
    // both the model and the session end up at 5. The id may be empty here; detectImage then gives
    // one once the scan has succeeded.
    setImageEpoch(d->m_imageEpoch + 1);
    WorkspaceSession session;
    session.id = sessionID;
    session.date = date;
    session.name = name;
    session.source = source;
    session.epoch = d->m_imageEpoch;
    setCurrent(std::move(session));
}

void WorkspaceModel::setInputImage(const QImage& image)
{
    d->m_image.load(image);
    emit inputImageChanged();
    refreshHasOutput();
}

// Works in two halves: the first clears the old output and orders the scan, the second, back on
// the model's thread, installs the result or withholds the output. imageToken tells whether the
// picture is still the loaded one, and the scan number whether a later scan has begun.
void WorkspaceModel::detectImage(quint64 imageToken, const QImage& image)
{
    const QImage bitmap = ImageRoad::bitmapOf(image);
    if (bitmap.isNull()) {
        // Nothing to scan: what was shown for the previous picture must not
        // pass for this one's redaction.
        setImageRegions({});
        withholdImageOutput();
        setDetectionFailureReason(std::nullopt);
        setDetectionError(true);
        return;
    }
    setDetectionFailureReason(std::nullopt);
    setDetectionError(false);
    // A count and not a flag, because scans can overlap: with two under way it is 2, and the first
    // to end leaves 1, still running.
    setRunningDetections(d->m_runningDetections + 1);
    const qint64 scan = d->m_image.beginScan();
    setImageScanStage(std::nullopt);
    setRedactedOutput(std::nullopt);
    d->m_image.setRedactedBitmap(std::nullopt);

    // The first render is ordered now, with the look and the policy of this
    // moment, and made on the worker right after the scan; a picture whose
    // regions carry pseudonyms is rendered here, where the key is.
    std::optional<FirstRender> order;
    if (d->m_mode != OutputMode::pseudonymise) {
        order.emplace();
        order->disabledCategories = defaults().stringValue(stored::settingDisabledCategories);
        order->paint = paintRecipe();
        order->finish = finishRecipe();
    }
    // The stage callback holds the lifeline instead of the model, since it runs during the scan on
    // the worker and the model may be gone by then; a severed lifeline posts nothing.
    std::shared_ptr<WorkspaceLifeline> lifeline = d->m_lifeline;
    ImageRedactionPipeline::StageCallback onStage = [lifeline, scan](ImageScanStage stage) {
        lifeline->post([scan, stage](WorkspaceModel& model) {
            // The message waits in the event queue, so a newer scan may have begun before it is
            // delivered; its stage must not be overwritten by an older one.
            if (model.d->m_image.isLatestScan(scan))
                model.setImageScanStage(ImageRoad::describe(stage, model.d->m_activeTier));
        });
    };
    // render stays empty when none was ordered, when something could not be checked, or when the
    // painting failed. The scan is then still there for the GUI thread to paint from.
    struct Scanned {
        ImageRoad::Scan scan;
        std::optional<FirstRender> render;
    };
    // The pipeline, the look and the setting are gathered before the work starts and travel as
    // values, so the worker reads none of them from the model.
    runInBackground(
        this,
        [pipeline = imagePipeline(), bitmap, onStage = std::move(onStage), order = std::move(order)]() mutable {
            Scanned scanned { ImageRoad::scan(pipeline, bitmap, onStage), std::nullopt };
            // make receives its own copy of the regions and switches that; those in the scan stay
            // as found for the fallback. An incomplete scan is not painted at all.
            if (order && scanned.scan.notChecked.isEmpty() && order->make(bitmap, scanned.scan.regions))
                scanned.render = std::move(order);
            return scanned;
        },
        [this, imageToken, scan, bitmap](const Outcome<Scanned>& scanned) {
            const auto outcome = scanned.succeeded() ? Outcome<ImageRoad::Scan>::of(scanned.value().scan)
                : scanned.cancelled()                ? Outcome<ImageRoad::Scan>::wasCancelled()
                                                     : Outcome<ImageRoad::Scan>::failedWith(scanned.failure());
            // Runs on every way out, the overtaken one included, so the count falls back exactly
            // once per scan. The stage is cleared only by the latest scan, or an older one would
            // wipe the progress of its successor.
            const auto finished = qScopeGuard([this, scan] {
                setRunningDetections(d->m_runningDetections - 1);
                if (d->m_image.isLatestScan(scan)) {
                    d->m_image.endLatestScan();
                    setImageScanStage(std::nullopt);
                }
            });
            // Checked before any error or region is set, so the failure of an earlier picture's
            // scan cannot mark the present one.
            if (!d->m_image.isLoaded(imageToken))
                return; // overtaken by another picture
            // Any failure, whatever its kind, and a cancelled scan withhold the output.
            if (!outcome.succeeded() || !outcome.value().notChecked.isEmpty()) {
                // Only a completed scan can say what it left unchecked, so a failed or cancelled
                // one raises the error flag without a reason. Two unchecked kinds are joined with
                // "or" in the message.
                if (outcome.succeeded()) {
                    // A picture whose faces or codes could not be looked for
                    // is not known to be clean: its output is withheld.
                    setDetectionFailureReason(
                        QStringLiteral("Couldn't check this picture for %1, so its redaction is withheld.")
                            .arg(outcome.value().notChecked.join(QStringLiteral(" or "))));
                }
                setDetectionError(true);
                // Without an input bitmap reflattenImage clears the output instead of painting, so
                // a later edit cannot bring out a picture whose scan did not complete.
                d->m_image.setInputBitmap(std::nullopt);
                withholdImageOutput();
                setImageRegions({});
                return;
            }
            // The session is copied so that its name, date, source and epoch survive, and gets its
            // id before either path below schedules the history sync.
            if (!d->m_current.id) {
                WorkspaceSession session = d->m_current;
                session.id = QUuid::createUuid();
                setCurrent(std::move(session));
            }
            // Has to come before keepFirstRender, which refuses the worker's painting as long as
            // any annotation is left.
            setAnnotations({});
            setSelectedIDs({});
            resetUndo();
            d->m_image.setInputBitmap(bitmap);
            // When the first render is kept, it has already set the regions and the output and
            // recorded the audit; going on would paint and record the same redaction twice.
            if (scanned.value().render && keepFirstRender(*scanned.value().render))
                return;
            // The worker's painting is missing or out of date, so the regions are switched by the
            // policy as it is now and painted here.
            std::vector<DetectedEntity> regions = outcome.value().regions;
            for (auto& region : regions)
                region.isEnabled = policyAllows(region.type);
            setImageRegions(std::move(regions));
            reflattenImage();
            recordAudit(AuditAction::redact);
        },
        QThread::HighPriority);
}

// Runs on the worker and uses only this order and its arguments. The result fields are written
// after the painting has succeeded, so a false return leaves them empty.
bool WorkspaceModel::FirstRender::make(const QImage& bitmap, std::vector<DetectedEntity> found)
{
    for (auto& region : found)
        region.isEnabled = RedactionPolicy::appliesTo(region.type, disabledCategories);
    std::optional<QImage> picture = paint.painted(bitmap, found);
    if (!picture)
        return false;
    regions = std::move(found);
    painted = std::move(*picture);
    // painted itself stays without frame or watermark, because renderRedactedImage starts from it
    // whenever the finish changes.
    finished = finish.finished(painted);
    const auto input = ImageRedactor::encodePNG(bitmap);
    // A picture that cannot be encoded gets the hash of a fixed text, so the fingerprint is filled
    // but does not tell such pictures apart.
    inputFingerprint = input ? sha256Hex(*input) : sha256Hex(QStringLiteral("image:unavailable"));
    if (const auto output = ImageRedactor::encodePNG(painted))
        outputFingerprint = sha256Hex(*output);
    return true;
}

// Returns false without changing anything, and detectImage then paints anew. If the fill colour is
// changed during the scan, for instance, the paint recipes differ and the worker's painting is not
// used.
bool WorkspaceModel::keepFirstRender(const FirstRender& render)
{
    // What the GUI thread would paint now must be what the worker painted.
    if (d->m_mode == OutputMode::pseudonymise || !d->m_image.annotations().empty()
        || defaults().stringValue(stored::settingDisabledCategories) != render.disabledCategories
        || !(paintRecipe() == render.paint) || !(finishRecipe() == render.finish))
        return false;
    // Sets the same state as reflattenImage and renderRedactedImage would, down to the history
    // sync; a step added to those two is needed here as well.
    setImageRegions(render.regions);
    d->m_image.setRedactedBitmap(render.painted);
    d->m_image.setComposeFailed(render.finished.frameFailed);
    setRedactedOutput(render.finished.image);
    scheduleHistorySync();
    // Uses the fingerprints made on the worker, which spares the GUI thread the PNG encoding and
    // hashing.
    if (hasOutput())
        m_audit.record(AuditAction::redact, auditMedia(), d->m_activeTier, d->m_mode, entityCounts(countedFindings()),
            render.inputFingerprint, render.outputFingerprint, std::nullopt, currentSource());
    return true;
}

void WorkspaceModel::reattemptDetection()
{
    assertOwnThread(this);
    // A finished redaction is left alone: its image is the output itself, and a new scan would lay
    // fresh regions over it.
    if (!d->m_image.input() || isFinalized() || d->m_document.isOpen())
        return;
    redetectImage(d->m_image.token(), *d->m_image.input());
}

// Unlike detectImage, this leaves the present output standing while the scan runs, reports no
// stages, and merges what it finds into the existing regions instead of replacing them.
void WorkspaceModel::redetectImage(quint64 imageToken, const QImage& image)
{
    const QImage bitmap = ImageRoad::bitmapOf(image);
    if (bitmap.isNull())
        return;
    setRunningDetections(d->m_runningDetections + 1);
    runInBackground(
        this, [pipeline = imagePipeline(), bitmap] { return ImageRoad::scan(pipeline, bitmap, {}); },
        [this, imageToken, bitmap](const Outcome<ImageRoad::Scan>& scan) {
            const auto finished = qScopeGuard([this] { setRunningDetections(d->m_runningDetections - 1); });
            // A failed or cancelled re-detection leaves the previous result in place.
            if (!d->m_image.isLoaded(imageToken) || !scan.succeeded() || !scan.value().notChecked.isEmpty())
                return;
            // Pushed once the result is known to be usable and before anything changes, so undo
            // leads back to the earlier regions and a dropped result adds no step.
            pushUndo();
            setDetectionFailureReason(std::nullopt);
            setDetectionError(false);
            // A failed first scan removed the bitmap; putting it back lets reflattenImage paint
            // again after a successful second attempt.
            d->m_image.setInputBitmap(bitmap);
            setImageRegions(mergedAfterRedetect(d->m_image.regions(), scan.value().regions,
                [this](const EntityType& type) { return policyAllows(type); }));
            // Pruned after the merged regions are set, since the selection may name regions that
            // are no longer among them.
            setSelectedIDs(d->m_image.selectionStillPresent());
            reflattenImage();
            recordAudit(AuditAction::redact);
        },
        QThread::HighPriority);
}

// Raises the epoch but copies the session, so id, name, date and source carry over;
// startImageSession would begin a new one.
void WorkspaceModel::swapImageWithinSession()
{
    setImageEpoch(d->m_imageEpoch + 1);
    WorkspaceSession session = d->m_current;
    session.epoch = d->m_imageEpoch;
    setCurrent(std::move(session));
}

// MARK: - Painting and framing

void WorkspaceModel::reflattenImage()
{
    if (!d->m_image.inputBitmap()) {
        d->m_image.setRedactedBitmap(std::nullopt);
        setRedactedOutput(std::nullopt);
        return;
    }
    if (d->m_mode == OutputMode::pseudonymise && d->m_awaitingKeys) {
        // The labels need the stored key; until it arrives nothing is shown.
        d->m_image.setRedactedBitmap(std::nullopt);
        setRedactedOutput(std::nullopt);
        return;
    }
    // paintRecipe holds the look alone. Labels and annotations are added only here, which is why
    // the first render requires a picture without either.
    PictureRecipe recipe = paintRecipe();
    recipe.tokens = imageTokens();
    recipe.annotations = d->m_image.annotations();
    // Painted from the input bitmap each time, not from the last result, so a region that was
    // switched off shows its original pixels again.
    std::optional<QImage> painted = recipe.painted(*d->m_image.inputBitmap(), d->m_image.regions());
    if (!painted) {
        // The regions have already changed by now, so the previous painting is dropped rather than
        // shown for them.
        setDetectionError(true);
        d->m_image.setRedactedBitmap(std::nullopt);
        setRedactedOutput(std::nullopt);
        return;
    }
    d->m_image.setRedactedBitmap(std::move(painted));
    renderRedactedImage();
}

void WorkspaceModel::renderRedactedImage()
{
    if (!d->m_image.redactedBitmap()) {
        setRedactedOutput(std::nullopt);
        return;
    }
    // Starts from the unframed painting, so repeated calls do not stack frames or watermarks on
    // one another.
    PictureRecipe::Finished finished = finishRecipe().finished(*d->m_image.redactedBitmap());
    d->m_image.setComposeFailed(finished.frameFailed);
    setRedactedOutput(std::move(finished.image));
    scheduleHistorySync();
}

// No value means that labels do not apply, while an empty hash means pseudonymise mode with no
// enabled region. Entries are keyed by region id, so two regions with the same value each have
// their own.
std::optional<QHash<QUuid, QString>> WorkspaceModel::imageTokens()
{
    if (d->m_mode != OutputMode::pseudonymise || !d->m_image.input())
        return std::nullopt;
    const Pseudonymiser& pseudonymiser = pseudonymiserIfNeeded();
    QHash<QUuid, QString> tokens;
    for (const auto& region : d->m_image.regions())
        if (region.isEnabled)
            tokens.insert(region.id, pseudonymiser.token(region.value, region.type));
    return tokens;
}

PictureRecipe WorkspaceModel::paintRecipe() const
{
    PictureRecipe recipe;
    recipe.style = d->m_look.redactionStyle();
    recipe.fill = d->m_look.solidColor();
    recipe.gradientColors = std::pair { d->m_look.gradientStart(), d->m_look.gradientEnd() };
    return recipe;
}

PictureRecipe WorkspaceModel::finishRecipe() const
{
    PictureRecipe recipe;
    recipe.frame = PictureRecipe::Frame { d->m_look.background(), d->m_look.paddingRatio(), d->m_look.cornerRatio(),
        d->m_look.windowMockup(), Shadow::soft() };
    // The user's watermark comes from the settings' watermark store; without
    // one there is nothing to stamp. A finished redaction is not stamped again.
    if (!isFinalized())
        recipe.watermark = d->m_env.watermark ? d->m_env.watermark() : Watermark::Content {};
    return recipe;
}

// Only the finish is redone, without a scan or a repaint. A withheld picture has no painted
// bitmap, so nothing is brought back for it.
void WorkspaceModel::watermarkChanged()
{
    if (d->m_image.input() && d->m_image.redactedBitmap())
        renderRedactedImage();
}

void WorkspaceModel::setRedactedOutput(std::optional<QImage> image)
{
    if (!d->m_image.setOutput(std::move(image)))
        return;
    emit redactedImageChanged();
    refreshHasOutput();
}

void WorkspaceModel::withholdImageOutput()
{
    // The painting goes along with the output; if it stayed, the next watermarkChanged would
    // render it into an output again.
    d->m_image.setRedactedBitmap(std::nullopt);
    setRedactedOutput(std::nullopt);
}

void WorkspaceModel::setImageScanStage(const std::optional<QString>& stage)
{
    if (d->m_image.setScanStage(stage))
        emit imageScanStageChanged();
}

void WorkspaceModel::setDetectionFailureReason(const std::optional<QString>& reason)
{
    if (d->m_image.setFailureReason(reason))
        emit detectionFailureReasonChanged();
}

std::optional<QSize> WorkspaceModel::sourcePixelSize() const
{
    return d->m_image.sourcePixelSize();
}

int WorkspaceModel::paddingPixels() const
{
    return d->m_image.paddingPixels(d->m_look.background(), d->m_look.paddingRatio());
}

void WorkspaceModel::toggleImageRegion(const QUuid& id)
{
    assertOwnThread(this);
    const auto found = std::find_if(
        d->m_image.regions().begin(), d->m_image.regions().end(), [&](const DetectedEntity& r) { return r.id == id; });
    if (found == d->m_image.regions().end())
        return;
    // While a clip is pending only regions drawn by hand can be switched; a call for a detected
    // one does nothing.
    if (d->m_clip->isVideoPending() && found->source != DetectionSource::manual)
        return;
    // Kept as an index because the flip is made on a copy of the list, into which the iterator
    // does not point.
    const auto index = static_cast<std::size_t>(found - d->m_image.regions().begin());
    pushUndo();
    auto regions = d->m_image.regions();
    regions[index].isEnabled = !regions[index].isEnabled;
    setImageRegions(std::move(regions));
    reflattenImage();
}

} // namespace veilbrook
