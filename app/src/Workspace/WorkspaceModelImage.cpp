// The image road of the workspace: loading a picture, scanning it off the GUI
// thread, scanning it again, and painting and framing its redaction.

#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/ImageAnnotator.h"
#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookAppKit/Shadow.h"
#include "VeilbrookAppKit/Watermark.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/VisionBarcodeDetector.h"
#include "VeilbrookKit/VisionFaceDetector.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelLifeline.h"

#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// What a scan that ran hands back to the GUI thread.
struct ScanOutcome {
    std::vector<DetectedEntity> regions;
    // The checks that could not run, in words.
    QStringList notChecked;
};

ScanOutcome runScan(
    const ImageRedactionPipeline& pipeline, const QImage& bitmap, const ImageRedactionPipeline::StageCallback& onStage)
{
    ImageRegionScan scan = pipeline.detectRegions(bitmap, onStage);
    ScanOutcome outcome;
    for (const SkippedImageCheck& check : scan.notChecked)
        outcome.notChecked << check.name();
    outcome.regions = std::move(scan.regions);
    return outcome;
}

// The bitmap a scan reads and regions are painted on; null when there is none.
QImage bitmapOf(const QImage& image)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return {};
    QImage converted = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (converted.isNull())
        return {};
    // The pixels alone: no text chunks, profile or other data of the source
    // ride along into what is shown, saved or copied.
    QImage bare(converted.constBits(), converted.width(), converted.height(), converted.bytesPerLine(),
        QImage::Format_RGBA8888_Premultiplied);
    return bare.copy();
}

bool sameColor(const RGBA& a, const RGBA& b)
{
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

} // namespace

ImageRedactionPipeline WorkspaceModel::imagePipeline() const
{
    if (!m_env.textRecognition && !m_env.faceDetector && !m_env.barcodeDetector)
        return ImageRedactionPipeline(m_engine, m_userRuleDiagnostics);
    EntityDetectorPtr faces = m_env.faceDetector;
    if (!faces)
        faces = std::make_shared<VisionFaceDetector>(DetectionSource::face);
    EntityDetectorPtr codes = m_env.barcodeDetector;
    if (!codes)
        codes = std::make_shared<VisionBarcodeDetector>(DetectionSource::vision);
    return ImageRedactionPipeline(
        m_engine, m_userRuleDiagnostics, VisionTextRecognizer(m_env.textRecognition), faces, codes);
}

// MARK: - Loading and scanning

void WorkspaceModel::setImage(const QImage& image, const std::optional<QString>& name,
    const std::optional<QUuid>& sessionID, const std::optional<RedactionSource>& source)
{
    assertOwnThread(this);
    // The previous content's last edits reach its history entry first.
    flushPendingHistory();
    exitDocumentMode();
    setSingleImageFinal(false);
    setSingleTextFinal(false);
    clearPendingVideo();

    if (m_debounceTask)
        m_debounceTask->cancel();
    setEntities({});
    setRedactedText({});
    setTokensByID({});
    setProcessedInput({});
    m_suppressNextDetection = true;
    setInputText({});

    setInputImage(image);
    setImageEpoch(m_imageEpoch + 1);
    WorkspaceSession session;
    session.id = sessionID;
    session.date = now();
    session.name = name;
    session.source = source;
    session.epoch = m_imageEpoch;
    setCurrent(std::move(session));

    // The scan's first steps run at once, so the previous picture's output is
    // never offered for this one, not even until the event loop turns.
    detectImage(m_inputImageToken, image);
}

void WorkspaceModel::setInputImage(const QImage& image)
{
    ++m_inputImageToken;
    m_inputImage = image;
    emit inputImageChanged();
    refreshHasOutput();
}

void WorkspaceModel::detectImage(quint64 imageToken, const QImage& image)
{
    const QImage bitmap = bitmapOf(image);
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
    setRunningDetections(m_runningDetections + 1);
    const qint64 generation = ++m_imageScanGeneration;
    setImageScanStage(std::nullopt);
    setRedactedOutput(std::nullopt);
    m_redactedBitmap.reset();

    std::shared_ptr<WorkspaceLifeline> lifeline = m_lifeline;
    ImageRedactionPipeline::StageCallback onStage = [lifeline, generation](ImageScanStage stage) {
        lifeline->post([generation, stage](WorkspaceModel& model) {
            if (model.m_imageScanGeneration == generation)
                model.setImageScanStage(model.describe(static_cast<int>(stage)));
        });
    };
    runInBackground(
        this,
        [pipeline = imagePipeline(), bitmap, onStage = std::move(onStage)] {
            return runScan(pipeline, bitmap, onStage);
        },
        [this, imageToken, generation, bitmap](const Outcome<ScanOutcome>& scan) {
            const auto finished = qScopeGuard([this, generation] {
                setRunningDetections(m_runningDetections - 1);
                if (m_imageScanGeneration == generation) {
                    ++m_imageScanGeneration;
                    setImageScanStage(std::nullopt);
                }
            });
            if (imageToken != m_inputImageToken)
                return; // overtaken by another picture
            // Any failure, whatever its kind, and a cancelled scan withhold the output.
            if (!scan.succeeded() || !scan.value().notChecked.isEmpty()) {
                if (scan.succeeded()) {
                    // A picture whose faces or codes could not be looked for
                    // is not known to be clean: its output is withheld.
                    setDetectionFailureReason(
                        QStringLiteral("Couldn't check this picture for %1, so its redaction is withheld.")
                            .arg(scan.value().notChecked.join(QStringLiteral(" or "))));
                }
                setDetectionError(true);
                m_inputBitmap.reset();
                withholdImageOutput();
                setImageRegions({});
                return;
            }
            if (!m_current.id) {
                WorkspaceSession session = m_current;
                session.id = QUuid::createUuid();
                setCurrent(std::move(session));
            }
            setAnnotations({});
            setSelectedIDs({});
            resetUndo();
            m_inputBitmap = bitmap;
            std::vector<DetectedEntity> regions = scan.value().regions;
            for (auto& region : regions)
                region.isEnabled = policyAllows(region.type);
            setImageRegions(std::move(regions));
            reflattenImage();
            recordAudit(AuditAction::redact);
        },
        QThread::HighPriority);
}

void WorkspaceModel::reattemptDetection()
{
    assertOwnThread(this);
    if (!m_inputImage || isFinalized() || m_document.isOpen())
        return;
    redetectImage(m_inputImageToken, *m_inputImage);
}

void WorkspaceModel::redetectImage(quint64 imageToken, const QImage& image)
{
    const QImage bitmap = bitmapOf(image);
    if (bitmap.isNull())
        return;
    setRunningDetections(m_runningDetections + 1);
    runInBackground(
        this, [pipeline = imagePipeline(), bitmap] { return runScan(pipeline, bitmap, {}); },
        [this, imageToken, bitmap](const Outcome<ScanOutcome>& scan) {
            const auto finished = qScopeGuard([this] { setRunningDetections(m_runningDetections - 1); });
            // A failed or cancelled re-detection leaves the previous result in place.
            if (imageToken != m_inputImageToken || !scan.succeeded() || !scan.value().notChecked.isEmpty())
                return;
            pushUndo();
            setDetectionFailureReason(std::nullopt);
            setDetectionError(false);
            m_inputBitmap = bitmap;
            std::vector<DetectedEntity> merged;
            for (const auto& region : m_imageRegions)
                if (region.source == DetectionSource::manual)
                    merged.push_back(region);
            for (DetectedEntity region : scan.value().regions) {
                region.isEnabled = policyAllows(region.type);
                merged.push_back(std::move(region));
            }
            setImageRegions(std::move(merged));
            QSet<QUuid> kept;
            for (const auto& id : m_selectedIDs) {
                const bool isRegion = std::any_of(
                    m_imageRegions.begin(), m_imageRegions.end(), [&](const DetectedEntity& r) { return r.id == id; });
                const bool isMark = std::any_of(
                    m_annotations.begin(), m_annotations.end(), [&](const Annotation& a) { return a.id == id; });
                if (isRegion || isMark)
                    kept.insert(id);
            }
            setSelectedIDs(kept);
            reflattenImage();
            recordAudit(AuditAction::redact);
        },
        QThread::HighPriority);
}

void WorkspaceModel::swapImageWithinSession()
{
    setImageEpoch(m_imageEpoch + 1);
    WorkspaceSession session = m_current;
    session.epoch = m_imageEpoch;
    setCurrent(std::move(session));
}

QString WorkspaceModel::describe(int stage) const
{
    switch (static_cast<ImageScanStage>(stage)) {
    case ImageScanStage::reading:
        return QStringLiteral("Reading the picture…");
    case ImageScanStage::findingIdentifiers:
        return m_activeTier == DetectionTier::foundationModel
            ? QStringLiteral("Looking for personal details (on-device model)…")
            : QStringLiteral("Looking for personal details…");
    case ImageScanStage::checkingFacesAndCodes:
        return QStringLiteral("Checking faces and codes…");
    }
    return {};
}

// MARK: - Painting and framing

void WorkspaceModel::reflattenImage()
{
    if (!m_inputBitmap) {
        m_redactedBitmap.reset();
        setRedactedOutput(std::nullopt);
        return;
    }
    if (m_mode == OutputMode::pseudonymise && m_awaitingKeys) {
        // The labels need the stored key; until it arrives nothing is shown.
        m_redactedBitmap.reset();
        setRedactedOutput(std::nullopt);
        return;
    }
    const std::optional<QImage> painted = ImageRedactor().flattened(*m_inputBitmap, m_imageRegions, m_redactionStyle,
        m_solidColor, std::pair { m_gradientStart, m_gradientEnd }, imageTokens());
    if (!painted) {
        setDetectionError(true);
        m_redactedBitmap.reset();
        setRedactedOutput(std::nullopt);
        return;
    }
    m_redactedBitmap = m_annotations.empty() ? *painted : ImageAnnotator::draw(m_annotations, *painted);
    renderRedactedImage();
}

void WorkspaceModel::renderRedactedImage()
{
    if (!m_redactedBitmap) {
        setRedactedOutput(std::nullopt);
        return;
    }
    const std::optional<QImage> composed = ImageComposer::compose(
        *m_redactedBitmap, m_background, m_paddingRatio, m_cornerRatio, m_windowMockup, Shadow::soft());
    m_composeFailed = !composed;
    setRedactedOutput(marked(composed ? *composed : *m_redactedBitmap));
    scheduleHistorySync();
}

std::optional<QHash<QUuid, QString>> WorkspaceModel::imageTokens()
{
    if (m_mode != OutputMode::pseudonymise || !m_inputImage)
        return std::nullopt;
    const Pseudonymiser& pseudonymiser = pseudonymiserIfNeeded();
    QHash<QUuid, QString> tokens;
    for (const auto& region : m_imageRegions)
        if (region.isEnabled)
            tokens.insert(region.id, pseudonymiser.token(region.value, region.type));
    return tokens;
}

QImage WorkspaceModel::marked(const QImage& image) const
{
    if (isFinalized())
        return image;
    // The user's watermark comes from the settings' watermark store; without
    // one there is nothing to stamp.
    return Watermark::stamp(image, m_env.watermark ? m_env.watermark() : Watermark::Content {});
}

void WorkspaceModel::watermarkChanged()
{
    if (m_inputImage && m_redactedBitmap)
        renderRedactedImage();
}

void WorkspaceModel::setRedactedOutput(std::optional<QImage> image)
{
    if (!image && !m_redactedImage)
        return;
    m_redactedImage = std::move(image);
    emit redactedImageChanged();
    refreshHasOutput();
}

void WorkspaceModel::withholdImageOutput()
{
    m_redactedBitmap.reset();
    setRedactedOutput(std::nullopt);
}

void WorkspaceModel::setImageScanStage(const std::optional<QString>& stage)
{
    assignAndNotify(this, &WorkspaceModel::imageScanStageChanged, m_imageScanStage, stage);
}

void WorkspaceModel::setDetectionFailureReason(const std::optional<QString>& reason)
{
    assignAndNotify(this, &WorkspaceModel::detectionFailureReasonChanged, m_detectionFailureReason, reason);
}

std::optional<QSize> WorkspaceModel::sourcePixelSize() const
{
    if (!m_inputBitmap)
        return std::nullopt;
    return m_inputBitmap->size();
}

int WorkspaceModel::paddingPixels() const
{
    if (!m_inputBitmap || m_background.isNone() || m_composeFailed)
        return 0;
    if (!std::isfinite(m_paddingRatio) || m_paddingRatio < 0)
        return 0; // the composer frames nothing then
    return ImageComposer::padding(m_paddingRatio, std::min(m_inputBitmap->width(), m_inputBitmap->height()));
}

void WorkspaceModel::toggleImageRegion(const QUuid& id)
{
    assertOwnThread(this);
    const auto found = std::find_if(
        m_imageRegions.begin(), m_imageRegions.end(), [&](const DetectedEntity& r) { return r.id == id; });
    if (found == m_imageRegions.end())
        return;
    if (isVideoPending() && found->source != DetectionSource::manual)
        return;
    const auto index = static_cast<std::size_t>(found - m_imageRegions.begin());
    pushUndo();
    auto regions = m_imageRegions;
    regions[index].isEnabled = !regions[index].isEnabled;
    setImageRegions(std::move(regions));
    reflattenImage();
}

// MARK: - Composition settings

void WorkspaceModel::setRedactionStyle(RedactionStyle style)
{
    assignAndNotify(this, &WorkspaceModel::redactionStyleChanged, m_redactionStyle, style);
    reflattenImage();
}

void WorkspaceModel::setSolidColor(const RGBA& color)
{
    if (!sameColor(m_solidColor, color)) {
        m_solidColor = color;
        emit solidColorChanged();
    }
    reflattenImage();
}

void WorkspaceModel::setGradientStart(const RGBA& color)
{
    if (!sameColor(m_gradientStart, color)) {
        m_gradientStart = color;
        emit gradientStartChanged();
    }
    reflattenImage();
}

void WorkspaceModel::setGradientEnd(const RGBA& color)
{
    if (!sameColor(m_gradientEnd, color)) {
        m_gradientEnd = color;
        emit gradientEndChanged();
    }
    reflattenImage();
}

void WorkspaceModel::observePaint(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &WorkspaceModel::redactionStyleChanged, &WorkspaceModel::solidColorChanged,
             &WorkspaceModel::gradientStartChanged, &WorkspaceModel::gradientEndChanged })
        connect(this, signal, context, changed);
}

void WorkspaceModel::setBackground(const GradientBackdrop& backdrop)
{
    assignAndNotify(this, &WorkspaceModel::backgroundChanged, m_background, backdrop);
    renderRedactedImage();
}

void WorkspaceModel::setPaddingRatio(double ratio)
{
    // A number that is not finite could not be written to the history.
    if (!std::isfinite(ratio))
        return;
    assignAndNotify(this, &WorkspaceModel::paddingRatioChanged, m_paddingRatio, ratio);
    renderRedactedImage();
}

void WorkspaceModel::setCornerRatio(double ratio)
{
    if (!std::isfinite(ratio))
        return;
    assignAndNotify(this, &WorkspaceModel::cornerRatioChanged, m_cornerRatio, ratio);
    renderRedactedImage();
}

void WorkspaceModel::setWindowMockup(bool on)
{
    assignAndNotify(this, &WorkspaceModel::windowMockupChanged, m_windowMockup, on);
    renderRedactedImage();
}

void WorkspaceModel::observeFrame(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &WorkspaceModel::backgroundChanged, &WorkspaceModel::paddingRatioChanged,
             &WorkspaceModel::cornerRatioChanged, &WorkspaceModel::windowMockupChanged })
        connect(this, signal, context, changed);
}

} // namespace veilbrook
