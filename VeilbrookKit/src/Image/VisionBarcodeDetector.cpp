/*
 * Finds the barcodes in a picture and returns one entity for each, holding the code's box and
 * confidence but not its content. A picture that yields fewer than two strips goes to the backend
 * whole; a taller one is searched strip by strip in parallel. Boxes found in a strip are turned
 * into the picture's coordinates before the results are joined.
 */
#include "VeilbrookKit/VisionBarcodeDetector.h"

#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/ZXingBarcodeReader.h"

namespace veilbrook {

VisionBarcodeDetector::VisionBarcodeDetector(
    DetectionSource source, std::shared_ptr<const BarcodeDetectionBackend> backend)
    : m_source(source)
    , m_backend(backend ? std::move(backend) : std::make_shared<ZXingBarcodeReader>())
{
}

std::vector<DetectedEntity> VisionBarcodeDetector::barcodes(
    const QImage& image, const std::optional<ImageTiling::Tile>& tile) const
{
    std::vector<DetectedEntity> found;
    for (const ImageDetection& code : m_backend->detectBarcodes(image)) {
        const QRectF box = tile ? tile->inSource(code.box) : code.box;
        found.push_back(DetectedEntity::make(EntityType::other(QStringLiteral("BARCODE")), QStringLiteral("barcode"),
            code.confidence, m_source, Locus::region(box)));
    }
    return found;
}

std::vector<DetectedEntity> VisionBarcodeDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const auto* image = input.imageValue();
    if (!image)
        return {};
    throwIfStopped(stop);
    const QImage& picture = image->image.cgImage();
    const auto strips = ImageTiling::strips(picture, ImageTiling::textStripHeight, ImageTiling::textStripOverlap);
    if (strips.size() < 2)
        return barcodes(picture, std::nullopt);
    // The strips are looked through at once, as the text recogniser reads
    // them (a 4K page's two strips took as long one after the other as its
    // text); their findings join in strip order.
    std::vector<std::vector<DetectedEntity>> byStrip(strips.size());
    // Each part writes to its own slot of a vector sized beforehand, so the threads need no lock.
    inParallelParts(strips.size(), std::min(strips.size(), static_cast<std::size_t>(usableCores())),
        [&](std::size_t i) { byStrip[i] = barcodes(strips[i].image.cgImage(), strips[i]); });
    std::vector<DetectedEntity> found;
    for (auto& more : byStrip)
        found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    // Neighbouring strips overlap, so a code lying in the shared rows can be found twice.
    return ImageTiling::dedupedRegions(found);
}

} // namespace veilbrook
