/*
 * Turns a loaded image into a plain bitmap, scans it for regions, and keeps the picture, its
 * output and its marks as the workspace's state. The static functions touch no members, so a scan
 * can run apart from that state. A caller notes the token when it starts a scan and checks it with
 * isLoaded before taking the result, since load moves the token on.
 */
#include "Workspace/ImageRoad.h"

#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "Workspace/AssignChanged.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace veilbrook {

QImage ImageRoad::bitmapOf(const QImage& image)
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
    // `bare` only borrows the pixels of `converted`, which is freed on return, so the result needs
    // its own deep copy.
    return bare.copy();
}

ImageRoad::Scan ImageRoad::scan(
    const ImageRedactionPipeline& pipeline, const QImage& bitmap, const ImageRedactionPipeline::StageCallback& onStage)
{
    ImageRegionScan found = PictureRecipe::scan(pipeline, bitmap, onStage);
    Scan scan;
    // A scan with skipped checks still hands over its regions here, with the names of what was
    // skipped; checkedRegions gives up the whole result instead.
    for (const SkippedImageCheck& check : found.notChecked)
        scan.notChecked << check.name();
    scan.regions = std::move(found.regions);
    return scan;
}

std::optional<std::vector<DetectedEntity>> ImageRoad::checkedRegions(
    const ImageRedactionPipeline& pipeline, const QImage& bitmap)
{
    ImageRegionScan scan = PictureRecipe::scan(pipeline, bitmap);
    if (!scan.notChecked.empty())
        return std::nullopt;
    return std::move(scan.regions);
}

QString ImageRoad::describe(ImageScanStage stage, DetectionTier tier)
{
    switch (stage) {
    case ImageScanStage::reading:
        return QStringLiteral("Reading the picture…");
    case ImageScanStage::findingIdentifiers:
        return tier == DetectionTier::foundationModel
            ? QStringLiteral("Looking for personal details (on-device model)…")
            : QStringLiteral("Looking for personal details…");
    case ImageScanStage::checkingFacesAndCodes:
        return QStringLiteral("Checking faces and codes…");
    }
    return {};
}

void ImageRoad::load(const QImage& image)
{
    ++m_token;
    m_input = image;
}

bool ImageRoad::dropInput()
{
    // Drops the input alone: the bitmap, the marks and the token stay, so scans under way still
    // count as current until load or forgetScans.
    if (!m_input)
        return false;
    m_input.reset();
    return true;
}

bool ImageRoad::dropOutput()
{
    if (!m_output)
        return false;
    m_output.reset();
    return true;
}

bool ImageRoad::setOutput(std::optional<QImage> image)
{
    // Pictures are not compared, so replacing one with an equal one also counts as a change.
    if (!image && !m_output)
        return false;
    m_output = std::move(image);
    return true;
}

std::optional<QSize> ImageRoad::sourcePixelSize() const
{
    if (!m_inputBitmap)
        return std::nullopt;
    return m_inputBitmap->size();
}

int ImageRoad::paddingPixels(const GradientBackdrop& background, double paddingRatio) const
{
    if (!m_inputBitmap || background.isNone() || m_composeFailed)
        return 0;
    if (!std::isfinite(paddingRatio) || paddingRatio < 0)
        return 0; // the composer frames nothing then
    // The ratio applies to the shorter side: a 1600 by 900 bitmap passes 900.
    return ImageComposer::padding(paddingRatio, std::min(m_inputBitmap->width(), m_inputBitmap->height()));
}

bool ImageRoad::setScanStage(const std::optional<QString>& stage)
{
    return assignChanged(m_scanStage, stage);
}

bool ImageRoad::setFailureReason(const std::optional<QString>& reason)
{
    return assignChanged(m_failureReason, reason);
}

bool ImageRoad::setAnnotations(std::vector<Annotation> annotations)
{
    return assignChanged(m_annotations, std::move(annotations));
}

bool ImageRoad::setSelection(const QSet<QUuid>& ids)
{
    return assignChanged(m_selection, ids);
}

QSet<QUuid> ImageRoad::selectionStillPresent() const
{
    QSet<QUuid> kept;
    // An id stays if either list still has it; the result is only returned, and m_selection
    // changes when it is passed to setSelection.
    for (const auto& id : m_selection) {
        const bool isRegion
            = std::any_of(m_regions.begin(), m_regions.end(), [&](const DetectedEntity& r) { return r.id == id; });
        const bool isMark
            = std::any_of(m_annotations.begin(), m_annotations.end(), [&](const Annotation& a) { return a.id == id; });
        if (isRegion || isMark)
            kept.insert(id);
    }
    return kept;
}

} // namespace veilbrook
