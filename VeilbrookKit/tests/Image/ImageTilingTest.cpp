/*
 * Checks how a large picture is cut into overlapping tiles and how findings made on separate tiles
 * are brought together again. starts gives the tile positions along one side, and the origins
 * expected from strips and grid follow the same spacing. inSource moves a rectangle from a tile
 * back to the picture, and the two deduping functions merge what neighbouring tiles both saw.
 * Findings and lines are built by hand, so no detector takes part.
 */
#include "VeilbrookKit/ImageTiling.h"

#include "Support/ImageFakesSupport.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using veilbrook::testing::blankImage;

namespace {

DetectedEntity region(EntityType type, QRectF rect)
{
    return DetectedEntity::make(std::move(type), QStringLiteral("x"), 0.9, DetectionSource::face, Locus::region(rect));
}

OCRObservation line(const QString& text, QRectF box, std::vector<OCRObservation::WordBox> words = {})
{
    return OCRObservation { text, box, std::move(words) };
}

} // namespace

TEST(ImageTiling, StartsSpreadTilesEvenlyToTheEdge)
{
    struct Case {
        qint64 total, size, overlap;
        std::vector<qint64> expected;
    };
    // The stride is at most size minus overlap, and the starts are spread so that the last tile
    // ends at the edge. For 10000, 2048 and 384, a distance of 7952 in strides of up to 1664 takes
    // five steps of 1590.4, each start being rounded. A total no larger than the tile, or a tile
    // size of zero, gives the single start 0.
    const std::vector<Case> cases {
        { 10000, 2048, 384, { 0, 1590, 3181, 4771, 6362, 7952 } },
        { 2500, 2048, 384, { 0, 452 } },
        { 500, 640, 160, { 0 } },
        { 1000, 640, 160, { 0, 360 } },
        { 1920, 640, 160, { 0, 427, 853, 1280 } },
        { 1280, 640, 160, { 0, 320, 640 } },
        { 1000, 300, -5, { 0, 233, 467, 700 } },
        { 640, 640, 160, { 0 } },
        { 100, 0, 10, { 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageTiling::starts(c.total, c.size, c.overlap), c.expected) << c.total << " " << c.size;

    // An overlap above half the tile is cut to half.
    const auto halved = ImageTiling::starts(1000, 100, 80);
    // With the overlap cut to 50, a distance of 900 takes 18 strides of 50, hence 19 starts. An
    // overlap of 80 would have needed 45 strides.
    ASSERT_EQ(halved.size(), 19u);
    for (size_t i = 0; i < halved.size(); ++i)
        EXPECT_EQ(halved[i], static_cast<qint64>(i) * 50);
}

TEST(ImageTiling, StripsFollowTheShapeOfTheImage)
{
    struct Case {
        int width, height;
        QSize tile;
        std::vector<QPointF> origins;
    };
    // The longer side alone does not decide the cut: 3000 by 2500 is cut down its height, 10000 by
    // 1000 across its width, and 3000 by 2000 not at all. Thin pictures get shorter strips: 300
    // wide gives 1200, four times the width, while 100 high gives 512, more than four times the
    // height.
    const std::vector<Case> cases {
        { 3000, 2000, { 3000, 2000 }, { { 0, 0 } } },
        { 3000, 2500, { 3000, 2048 }, { { 0, 0 }, { 0, 452 } } },
        { 1000, 10000, { 1000, 2048 }, { { 0, 0 }, { 0, 1590 }, { 0, 3181 }, { 0, 4771 }, { 0, 6362 }, { 0, 7952 } } },
        { 300, 5000, { 300, 1200 }, { { 0, 0 }, { 0, 760 }, { 0, 1520 }, { 0, 2280 }, { 0, 3040 }, { 0, 3800 } } },
        { 10000, 1000, { 2048, 1000 }, { { 0, 0 }, { 1590, 0 }, { 3181, 0 }, { 4771, 0 }, { 6362, 0 }, { 7952, 0 } } },
        { 2000, 100, { 512, 100 },
            { { 0, 0 }, { 248, 0 }, { 496, 0 }, { 744, 0 }, { 992, 0 }, { 1240, 0 }, { 1488, 0 } } },
        { 100, 50, { 100, 50 }, { { 0, 0 } } },
    };
    for (const auto& c : cases) {
        const auto strips = ImageTiling::strips(blankImage(c.width, c.height), 2048, 384);
        ASSERT_EQ(strips.size(), c.origins.size()) << c.width << "x" << c.height;
        for (size_t i = 0; i < strips.size(); ++i) {
            EXPECT_EQ(strips[i].origin, c.origins[i]) << c.width << "x" << c.height << " #" << i;
            EXPECT_EQ(strips[i].image.cgImage().size(), c.tile) << c.width << "x" << c.height << " #" << i;
        }
    }
}

TEST(ImageTiling, GridCutsRowByRowAndKeepsThePixels)
{
    QImage image = blankImage(1920, 1080);
    image.setPixelColor(900, 700, Qt::red);
    // Across, 1280 pixels remain after the first tile and take three steps; down, the remaining
    // 440 take one. That makes four columns and two rows.
    const auto tiles = ImageTiling::grid(image, 640, 160);
    const std::vector<QPointF> origins { { 0, 0 }, { 427, 0 }, { 853, 0 }, { 1280, 0 }, { 0, 440 }, { 427, 440 },
        { 853, 440 }, { 1280, 440 } };
    ASSERT_EQ(tiles.size(), origins.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(tiles[i].origin, origins[i]);
        EXPECT_EQ(tiles[i].image.cgImage().size(), QSize(640, 640));
    }
    // The red pixel lies in tile 6 (origin 853, 440) at 47, 260.
    EXPECT_EQ(tiles[6].image.cgImage().pixelColor(47, 260), QColor(Qt::red));
    EXPECT_EQ(tiles[6].inSource(QRectF(47, 260, 1, 1)), QRectF(900, 700, 1, 1));
}

// Tiles share the picture's pixels rather than copy them; whatever the
// pixel format, a tile holds the pixels its place had when it was cut, after
// the picture is painted over or gone, and painting a tile leaves the
// picture as it was.
TEST(ImageTiling, TilesKeepTheirPixelsWhateverBecomesOfThePicture)
{
    // Mono packs eight pixels into a byte, and column 331, where tile 4 starts, falls three bits
    // into one, so that tile cannot simply begin at a byte address.
    const QImage::Format formats[] = { QImage::Format_ARGB32, QImage::Format_RGBA8888_Premultiplied,
        QImage::Format_RGB888, QImage::Format_Grayscale8, QImage::Format_Indexed8, QImage::Format_Mono };
    for (const QImage::Format format : formats) {
        SCOPED_TRACE(::testing::Message() << "format " << format);
        std::vector<ImageTiling::Tile> tiles;
        QImage kept;
        {
            QImage picture = blankImage(1301, 997).convertToFormat(format);
            // A dark pixel in tile 4 (origin 331, 357) at 9, 11, one
            // column off a four-byte row start in most formats.
            picture.setPixelColor(340, 368, Qt::black);
            // A deep copy, so the reference shares no pixels with the picture that is painted over
            // below.
            kept = picture.copy();
            tiles = ImageTiling::grid(picture, 640, 160);
            ASSERT_EQ(tiles.size(), 6u);
            ASSERT_EQ(tiles[4].origin, QPointF(331, 357));
            picture.fill(Qt::gray);
        }
        for (const ImageTiling::Tile& tile : tiles) {
            const QImage& image = tile.image.cgImage();
            ASSERT_EQ(image.size(), QSize(640, 640));
            EXPECT_EQ(image.format(), format);
            // In tile 4, (9, 11) maps to the dark pixel at (340, 368) and so tells a shifted tile
            // from a right one; the corners lie on blank ground.
            for (const QPoint at : { QPoint(0, 0), QPoint(9, 11), QPoint(639, 639) })
                EXPECT_EQ(image.pixel(at), kept.pixel(at + tile.origin.toPoint()))
                    << "at " << at.x() << "," << at.y() << " of the tile at " << tile.origin.x() << ","
                    << tile.origin.y();
        }

        QImage picture = kept.copy();
        auto shared = ImageTiling::grid(picture, 640, 160);
        // This image shares its pixels until it is written to. Filling it must split it off,
        // leaving both the picture and the tile as they were.
        QImage painted = shared[4].image.cgImage();
        painted.fill(Qt::white);
        EXPECT_EQ(picture, kept);
        EXPECT_EQ(shared[4].image.cgImage().pixel(9, 11), kept.pixel(340, 368));
    }
}

TEST(ImageTiling, RegionsOfOneTypeCoveringHalfOfTheSmallerMerge)
{
    // They share 50 by 50 = 2500 pixels, about 69 percent of the smaller one's 3600 but only a
    // quarter of the larger one's 10000.
    const auto merged = ImageTiling::dedupedRegions(
        { region(EntityType::Kind::face, { 0, 0, 100, 100 }), region(EntityType::Kind::face, { 50, 50, 60, 60 }) });
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].locus.rect(), QRectF(0, 0, 110, 110));

    // Different types, or rectangles that only touch, stay apart.
    EXPECT_EQ(ImageTiling::dedupedRegions({ region(EntityType::Kind::face, { 0, 0, 100, 100 }),
                                              region(EntityType::other("BARCODE"), { 50, 50, 60, 60 }) })
                  .size(),
        2u);
    EXPECT_EQ(ImageTiling::dedupedRegions({ region(EntityType::Kind::face, { 0, 0, 100, 100 }),
                                              region(EntityType::Kind::face, { 100, 0, 100, 100 }) })
                  .size(),
        2u);
}

TEST(ImageTiling, RegionsComeBackLargestFirstAndKeepTheLargerFinding)
{
    const auto small = region(EntityType::Kind::face, { 500, 500, 10, 10 });
    const auto inner = region(EntityType::Kind::face, { 10, 10, 40, 40 });
    const auto large = region(EntityType::Kind::face, { 0, 0, 100, 100 });
    const auto result = ImageTiling::dedupedRegions({ small, inner, large });
    ASSERT_EQ(result.size(), 2u);
    // The merged rectangle equals that of large, since inner lies wholly within it, so the id is
    // what shows which finding was kept.
    EXPECT_EQ(result[0].id, large.id);
    EXPECT_EQ(result[0].locus.rect(), QRectF(0, 0, 100, 100));
    EXPECT_EQ(result[1].id, small.id);
}

TEST(ImageTiling, LineReadInTwoStripsMergesWithStretchedWordBoxes)
{
    // 2030 + 18 = 2048, the end of a first strip of that height: the first reading has only the
    // upper 18 of the line's 30 pixels.
    const std::vector<OCRObservation::WordBox> words { { 0, 4, QRectF(100, 2030, 90, 18) },
        { 5, 10, QRectF(200, 2030, 100, 18) } };
    const auto first = line(QStringLiteral("Jane Smith"), { 100, 2030, 200, 18 }, words);
    const auto second = line(QStringLiteral("Jane Smith"), { 100, 2030, 200, 30 });
    const auto merged = ImageTiling::dedupedObservations({ first, second });
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, QStringLiteral("Jane Smith"));
    EXPECT_EQ(merged[0].box, QRectF(100, 2030, 200, 30));
    ASSERT_EQ(merged[0].wordBoxes.size(), 2u);
    // Only the height follows the merged line; each word keeps its horizontal place and character
    // range.
    EXPECT_EQ(merged[0].wordBoxes[0].box, QRectF(100, 2030, 90, 30));
    EXPECT_EQ(merged[0].wordBoxes[1].box, QRectF(200, 2030, 100, 30));
    EXPECT_EQ(merged[0].wordBoxes[1].rangeStart, 5);

    // A second reading shifted by more than a pixel leaves only the line box.
    const auto shifted = line(QStringLiteral("Jane Smith"), { 103, 2030, 200, 30 });
    // The left edges are three pixels apart. The line box grows to cover both, 100 to 303, but the
    // word boxes are dropped instead of stretched.
    const auto loose = ImageTiling::dedupedObservations({ first, shifted });
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_EQ(loose[0].box, QRectF(100, 2030, 203, 30));
    EXPECT_TRUE(loose[0].wordBoxes.empty());
}

TEST(ImageTiling, LongerReadingWinsAndDifferentReadingsStayApart)
{
    const auto shortLine = line(QStringLiteral("Ward 7"), { 0, 0, 60, 20 }, { { 0, 4, QRectF(0, 0, 40, 20) } });
    const auto longLine = line(QStringLiteral("Ward 7 North"), { 0, 0, 120, 20 },
        { { 0, 4, QRectF(0, 0, 40, 20) }, { 5, 6, QRectF(50, 0, 10, 20) }, { 7, 12, QRectF(70, 0, 50, 20) } });
    const auto merged = ImageTiling::dedupedObservations({ shortLine, longLine });
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].text, QStringLiteral("Ward 7 North"));
    EXPECT_EQ(merged[0].box, QRectF(0, 0, 120, 20));
    // The right edges differ by 60 pixels, so no word boxes remain, although the longer reading
    // brought its own.
    EXPECT_TRUE(merged[0].wordBoxes.empty());

    const auto other = line(QStringLiteral("Bed 12"), { 0, 0, 60, 20 });
    EXPECT_EQ(ImageTiling::dedupedObservations({ shortLine, other }).size(), 2u);
}
