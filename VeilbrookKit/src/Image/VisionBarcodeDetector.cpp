#include "VeilbrookKit/VisionBarcodeDetector.h"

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
    std::vector<DetectedEntity> found;
    for (const auto& strip : strips) {
        auto more = barcodes(strip.image.cgImage(), strip);
        found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return ImageTiling::dedupedRegions(found);
}

} // namespace veilbrook
