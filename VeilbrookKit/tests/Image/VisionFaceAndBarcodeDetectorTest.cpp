/*
 * Checks how face and barcode detection cut an image into reads, move what a read finds back to
 * the place it holds in the whole image, and merge boxes that overlap. Fake backends answer with
 * scripted boxes and note the size of each picture they are handed, so no real model runs. The
 * test and the detector share the backend, which is why the recorded calls can be compared once
 * detect has returned. Text input and failing backends are covered too.
 */
#include "Support/ImageFakesSupport.h"
#include "VeilbrookKit/VisionBarcodeDetector.h"
#include "VeilbrookKit/VisionFaceDetector.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

DetectionInput imageInput(int width, int height)
{
    return DetectionInput::image(SendableImage(blankImage(width, height)));
}

} // namespace

TEST(VisionFaceDetector, SmallImageIsScannedOnceWhole)
{
    auto backend = std::make_shared<FakeFaceBackend>([](const QImage&) {
        return std::vector<ImageDetection> { { QRectF(100, 50, 100, 50), 0.8 } };
    });
    const VisionFaceDetector detector(DetectionSource::face, backend);
    const auto faces = detector.detect(imageInput(640, 480), {});
    EXPECT_EQ(backend->seen(), std::vector<QSize> { QSize(640, 480) });
    // With no tiles to share the work, the one scan is asked with 0 for both limits, unlike the
    // tiled case below.
    EXPECT_EQ(backend->sizesAskedFor(), (std::vector<std::pair<int, int>> { { 0, 0 } }));
    ASSERT_EQ(faces.size(), 1u);
    const DetectedEntity& face = faces[0];
    EXPECT_EQ(face.type, EntityType(EntityType::Kind::face));
    EXPECT_EQ(face.value, QStringLiteral("face"));
    EXPECT_DOUBLE_EQ(face.confidence, 0.8);
    EXPECT_EQ(face.source, DetectionSource::face);
    EXPECT_EQ(face.locus.rect(), QRectF(100, 50, 100, 50));
    EXPECT_EQ(face.disposition, Disposition::redact);
    EXPECT_TRUE(face.isEnabled);
}

TEST(VisionFaceDetector, LargerImageIsAlsoScannedInTilesAndDuplicatesMerge)
{
    // The whole image shows a face at 460, 50; the second tile (origin 360, 0)
    // finds it again slightly larger at its own 95, 45.
    auto calls = std::make_shared<int>(0);
    auto tiled = std::make_shared<FakeFaceBackend>([calls](const QImage& image) {
        ++*calls;
        // Tiles are 640 wide, so a width of 1000 can only be the whole image.
        if (image.width() == 1000)
            return std::vector<ImageDetection> { { QRectF(460, 50, 100, 50), 0.7 } };
        // The whole image is call 1 and the tile at x 0 is call 2, so call 3 is the tile at x 360,
        // which is 1000 - 640.
        if (*calls == 3) // second tile
            return std::vector<ImageDetection> { { QRectF(95, 45, 110, 60), 0.9 } };
        return std::vector<ImageDetection> {};
    });
    const auto faces = VisionFaceDetector(DetectionSource::face, tiled).detect(imageInput(1000, 500), {});
    EXPECT_EQ(tiled->seen(), (std::vector<QSize> { QSize(1000, 500), QSize(640, 500), QSize(640, 500) }));
    // Small faces are left to the tiles, large ones to the whole image, with an overlap of sizes.
    EXPECT_EQ(tiled->sizesAskedFor(), (std::vector<std::pair<int, int>> { { 32, 0 }, { 0, 44 }, { 0, 44 } }));
    ASSERT_EQ(faces.size(), 1u);
    // The tile's box is shifted by its origin, 95 + 360 = 455, and takes in the whole image's box
    // at 460. The higher confidence, 0.9, is the one kept.
    EXPECT_EQ(faces[0].locus.rect(), QRectF(455, 45, 110, 60));
    EXPECT_DOUBLE_EQ(faces[0].confidence, 0.9);
}

TEST(VisionFaceDetector, TextInputGivesNothingAndFailuresArePassedOn)
{
    auto failing = std::make_shared<FakeFaceBackend>(
        [](const QImage&) -> std::vector<ImageDetection> { throw RecognitionError("face model missing"); });
    const VisionFaceDetector detector(DetectionSource::face, failing);
    // The backend would throw if it were called, so an empty result shows that text input never
    // reaches it.
    EXPECT_TRUE(detector.detect(DetectionInput::text("Jane"), {}).empty());
    EXPECT_THROW(detector.detect(imageInput(100, 100), {}), RecognitionError);
}

TEST(VisionBarcodeDetector, ReadsSmallImagesWholeAndTallOnesInStrips)
{
    auto backend = std::make_shared<FakeBarcodeBackend>([](const QImage&) {
        return std::vector<ImageDetection> { { QRectF(10, 10, 50, 50), 1.0 }, { QRectF(12, 12, 50, 50), 1.0 } };
    });
    const VisionBarcodeDetector detector(DetectionSource::vision, backend);
    // Whole: both readings come back unmerged.
    const auto whole = detector.detect(imageInput(3000, 2000), {});
    ASSERT_EQ(whole.size(), 2u);
    EXPECT_EQ(whole[0].type, EntityType::other("BARCODE"));
    EXPECT_EQ(whole[0].value, QStringLiteral("barcode"));
    EXPECT_EQ(whole[0].source, DetectionSource::vision);

    // In strips (at y 0 and 452) the codes are moved into place and merged.
    const auto strips = detector.detect(imageInput(3000, 2500), {});
    // The count runs over both calls: one whole read before, then two strips.
    EXPECT_EQ(backend->seen().size(), 3u);
    ASSERT_EQ(strips.size(), 2u);
    // Each strip gives two boxes, from 10 to 60 and from 12 to 62. Merging joins them into one
    // from 10 to 62, hence the side of 52.
    EXPECT_EQ(strips[0].locus.rect(), QRectF(10, 10, 52, 52));
    EXPECT_EQ(strips[1].locus.rect(), QRectF(10, 462, 52, 52));
    EXPECT_TRUE(detector.detect(DetectionInput::text("x"), {}).empty());
}
