#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/GradientBackdrop.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageScanStage.h"

#include <QImage>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

// The image road of the workspace: the picture loaded with the bitmap its
// scans read, the marks on it (regions, hand-drawn marks, the selection),
// its painted bitmap and the output shown, and what tells a scan's result
// still applies; with the work that scans a picture on any thread.
//
// Its state announces nothing: each setter tells whether it changed, and the
// model that owns the road announces it. A scan applies only while the
// picture object it was started for is loaded (its token is current).
class ImageRoad {
public:
    // --- Work, on any thread -------------------------------------------------
    // What a scan that ran found: the regions, and the checks that could not
    // run, in words.
    struct Scan {
        std::vector<DetectedEntity> regions;
        QStringList notChecked;
    };
    // The bitmap a scan reads and regions are painted on: the pixels alone,
    // premultiplied RGBA; null when the image gives none.
    static QImage bitmapOf(const QImage& image);
    // Throws what the pipeline throws.
    static Scan scan(const ImageRedactionPipeline& pipeline, const QImage& bitmap,
        const ImageRedactionPipeline::StageCallback& onStage);
    // The regions of a scan that found nothing unchecked; nothing for one
    // that could not look for faces or codes (such a picture is not known to
    // be clean). Throws what the pipeline throws.
    static std::optional<std::vector<DetectedEntity>> checkedRegions(
        const ImageRedactionPipeline& pipeline, const QImage& bitmap);
    // What the window says while a scan is at `stage`.
    static QString describe(ImageScanStage stage, DetectionTier tier);

    // --- The picture loaded -----------------------------------------------------
    const std::optional<QImage>& input() const { return m_input; }
    const std::optional<QImage>& output() const { return m_output; }
    // The bitmap of the picture used for scans and painting.
    const std::optional<QImage>& inputBitmap() const { return m_inputBitmap; }
    // The painted redaction before it is framed.
    const std::optional<QImage>& redactedBitmap() const { return m_redactedBitmap; }

    // Loads another picture object: scans under way no longer apply.
    void load(const QImage& image);
    // Scans under way no longer apply, whatever is loaded.
    void forgetScans() { ++m_token; }
    quint64 token() const { return m_token; }
    bool isLoaded(quint64 token) const { return token == m_token; }
    // Whether there was an input, or an output, to drop.
    bool dropInput();
    bool dropOutput();
    void setInputBitmap(std::optional<QImage> bitmap) { m_inputBitmap = std::move(bitmap); }
    void setRedactedBitmap(std::optional<QImage> bitmap) { m_redactedBitmap = std::move(bitmap); }
    // Whether the output shown is to be announced: always, unless it stays none.
    bool setOutput(std::optional<QImage> image);

    // The last framing of the output could not be made (the bare bitmap is shown).
    bool composeFailed() const { return m_composeFailed; }
    void setComposeFailed(bool failed) { m_composeFailed = failed; }
    // The bitmap the marks are placed on, and the margin the framing puts
    // around it: 0 without a bitmap, a backdrop, a framing, or a usable ratio.
    std::optional<QSize> sourcePixelSize() const;
    int paddingPixels(const GradientBackdrop& background, double paddingRatio) const;

    // --- Scans under way ---------------------------------------------------------
    // A scan with stages begins; the one begun last reports them.
    qint64 beginScan() { return ++m_scanGeneration; }
    bool isLatestScan(qint64 scan) const { return scan == m_scanGeneration; }
    // The latest scan ended: its late stage reports no longer apply.
    void endLatestScan() { ++m_scanGeneration; }
    const std::optional<QString>& scanStage() const { return m_scanStage; }
    bool setScanStage(const std::optional<QString>& stage);
    // Why the last scan's output is withheld beyond the failure itself.
    const std::optional<QString>& failureReason() const { return m_failureReason; }
    bool setFailureReason(const std::optional<QString>& reason);

    // --- Marks -------------------------------------------------------------------
    const std::vector<DetectedEntity>& regions() const { return m_regions; }
    const std::vector<Annotation>& annotations() const { return m_annotations; }
    const QSet<QUuid>& selection() const { return m_selection; }
    void setRegions(std::vector<DetectedEntity> regions) { m_regions = std::move(regions); }
    bool setAnnotations(std::vector<Annotation> annotations);
    bool setSelection(const QSet<QUuid>& ids);
    // The selected objects that are still a region or a mark.
    QSet<QUuid> selectionStillPresent() const;

private:
    std::optional<QImage> m_input;
    std::optional<QImage> m_output;
    std::optional<QImage> m_inputBitmap;
    std::optional<QImage> m_redactedBitmap;
    bool m_composeFailed = false;
    quint64 m_token = 0;
    qint64 m_scanGeneration = 0;
    std::optional<QString> m_scanStage;
    std::optional<QString> m_failureReason;
    std::vector<DetectedEntity> m_regions;
    std::vector<Annotation> m_annotations;
    QSet<QUuid> m_selection;
};

} // namespace veilbrook
