#include "VeilbrookKit/VisionFaceDetector.h"

#include "VeilbrookPlatform/OpenCVFaceDetector.h"
#include "VeilbrookPlatform/Parallel.h"

namespace veilbrook {

namespace {

// The face sizes, in pixels, looked for in the tiles of a tiled image and in
// the whole image. Turned faces are looked for only from a size above the
// tiles' range, so the tiles look for frontal faces alone.
constexpr int largestFaceOfATile = 44;
constexpr int smallestFaceOfTheWholeImage = 32;
static_assert(largestFaceOfATile <= ImageTiling::faceTileOverlap);

} // namespace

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
    // The tiles repeat the scan of the whole image, so when the image is
    // tiled each face size is looked for once: the small faces, which cost
    // most, in the tiles, the others in the whole image, with an overlap of
    // sizes so that none falls between the two. Any face up to the tiles'
    // overlap lies wholly inside one tile.
    // The whole image and the tiles are scanned at once, on at most as many
    // threads as there are cores (each thread reads the face models once);
    // their findings join in order, the whole image's first.
    const bool tiled = tiles.size() > 1;
    const std::size_t parts = tiled ? 1 + tiles.size() : 1;
    std::vector<std::vector<DetectedEntity>> found(parts);
    const auto threads = std::min(parts, static_cast<std::size_t>(usableCores()));
    inParallelParts(parts, threads, [&](std::size_t part) {
        found[part] = part == 0
            ? faces(picture, std::nullopt, tiled ? FaceSizeRange { smallestFaceOfTheWholeImage, 0 } : FaceSizeRange {})
            : faces(tiles[part - 1].image.cgImage(), tiles[part - 1], FaceSizeRange { 0, largestFaceOfATile });
    });
    std::vector<DetectedEntity> all;
    for (auto& more : found)
        all.insert(all.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    return ImageTiling::dedupedRegions(all);
}

} // namespace veilbrook
