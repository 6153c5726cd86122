#include "VeilbrookKit/VisionFaceDetector.h"

#include "VeilbrookPlatform/OpenCVFaceDetector.h"

namespace veilbrook {

VisionFaceDetector::VisionFaceDetector(DetectionSource source, std::shared_ptr<const FaceDetectionBackend> backend)
    : m_source(source)
    , m_backend(backend ? std::move(backend) : std::make_shared<OpenCVFaceDetector>())
{
}

std::vector<DetectedEntity> VisionFaceDetector::faces(
    const QImage& image, const std::optional<ImageTiling::Tile>& tile, FaceSizeRange sizes) const
{
    std::vector<DetectedEntity> found;
    for (const ImageDetection& face : m_backend->detectFaces(image, sizes)) {
        const QRectF box = tile ? tile->inSource(face.box) : face.box;
        found.push_back(DetectedEntity::make(
            EntityType::Kind::face, QStringLiteral("face"), face.confidence, m_source, Locus::region(box)));
    }
    return found;
}

std::vector<DetectedEntity> VisionFaceDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const auto* image = input.imageValue();
    if (!image)
        return {};
    throwIfStopped(stop);
    const QImage& picture = image->image.cgImage();
    const auto tiles = ImageTiling::grid(picture, ImageTiling::faceTileSide, ImageTiling::faceTileOverlap);
    // Any face no wider than the tiles' overlap lies wholly inside one tile, so
    // when the image is tiled the whole-image scan leaves the small faces to
    // the tiles and the tiles leave the large ones to it; the two ranges
    // overlap so that no size falls between them. The scans cost a little
    // over one full scan instead of two.
    const bool tiled = tiles.size() > 1;
    std::vector<DetectedEntity> found = faces(
        picture, std::nullopt, tiled ? FaceSizeRange { ImageTiling::faceTileOverlap / 2, 0 } : FaceSizeRange {});
    if (tiled) {
        for (const auto& tile : tiles) {
            auto more = faces(tile.image.cgImage(), tile, FaceSizeRange { 0, ImageTiling::faceTileOverlap });
            found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
    }
    return ImageTiling::dedupedRegions(found);
}

} // namespace veilbrook
