/*
 * Checks the state kept for one picture between loading and output: its bitmap, regions, marks,
 * selection, output and running scans. Loading issues a token that ties a scan's result to that
 * picture, while beginScan issues a number that ties progress stages to the newest scan. Setters
 * and drops answer whether there is a change to announce. The merge of a repeated scan into the
 * existing boxes is tested through a free function, without an ImageRoad.
 */
#include "Workspace/ImageRoad.h"

#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookAppKit/RedetectMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace veilbrook;

namespace {

QImage picture(int width, int height, QImage::Format format = QImage::Format_ARGB32)
{
    // QImage leaves new pixels uninitialised, so they are filled. A size of 0 by 0 gives a null
    // image, on which fill does nothing.
    QImage image(width, height, format);
    image.fill(Qt::white);
    return image;
}

DetectedEntity region(DetectionSource source, bool on = true)
{
    // Type, text and rectangle are the same for each box, so the tests tell boxes apart by id,
    // source and switch.
    DetectedEntity found = DetectedEntity::make(EntityType::other(QStringLiteral("REGION")), QStringLiteral("box"), 1,
        source, Locus::region(QRectF(1, 1, 2, 2)), Disposition::redact);
    found.isEnabled = on;
    return found;
}

} // namespace

TEST(ImageRoad, TheBitmapOfAPictureIsItsPixelsAlonePremultipliedOrNothing)
{
    struct Case {
        std::string name;
        QImage image;
        bool hasBitmap;
    };
    // Text set on a QImage travels with it and can be written into a saved file. The bitmap must
    // come out with no text keys, whatever the source carried.
    QImage withText = picture(4, 3);
    withText.setText(QStringLiteral("Author"), QStringLiteral("Alice"));
    const std::vector<Case> cases {
        { "null", QImage(), false },
        { "no pixels", picture(0, 0), false },
        { "ARGB", picture(4, 3), true },
        { "with text chunks", withText, true },
        { "grey", picture(4, 3, QImage::Format_Grayscale8), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage bitmap = ImageRoad::bitmapOf(c.image);
        EXPECT_EQ(!bitmap.isNull(), c.hasBitmap);
        if (!c.hasBitmap)
            continue;
        EXPECT_EQ(bitmap.format(), QImage::Format_RGBA8888_Premultiplied);
        EXPECT_EQ(bitmap.size(), c.image.size());
        EXPECT_TRUE(bitmap.textKeys().isEmpty());
    }
}

TEST(ImageRoad, AScanAgainKeepsTheHandDrawnBoxesAndSwitchesWhatItFoundByThePolicy)
{
    // Of these three only the face box is dropped: the two manual ones keep their order and the
    // two new finds follow, which makes four.
    const std::vector<DetectedEntity> before { region(DetectionSource::manual, false), region(DetectionSource::face),
        region(DetectionSource::manual) };
    const std::vector<DetectedEntity> found { region(DetectionSource::vision, false), region(DetectionSource::face) };
    int asked = 0;
    // The policy says yes on its first call only. The first find arrives off and must end on, the
    // second arrives on and must end off, so the policy overrides the switch they came with.
    // Asking it about a hand-drawn box too would shift the count and fail the test.
    const auto merged = mergedAfterRedetect(before, found, [&](const EntityType&) { return ++asked == 1; });
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0].id, before[0].id);
    EXPECT_FALSE(merged[0].isEnabled) << "a hand-drawn box keeps its switch";
    EXPECT_EQ(merged[1].id, before[2].id);
    EXPECT_EQ(merged[2].id, found[0].id);
    EXPECT_TRUE(merged[2].isEnabled);
    EXPECT_EQ(merged[3].id, found[1].id);
    EXPECT_FALSE(merged[3].isEnabled);
}

TEST(ImageRoad, AScansResultAppliesWhileItsPictureIsLoadedAndItsStagesWhileItIsTheLatest)
{
    ImageRoad road;
    road.load(picture(4, 3));
    const quint64 token = road.token();
    EXPECT_TRUE(road.isLoaded(token));
    // Size and pixels match the first picture, yet the old token must expire: it stands for the
    // load, not for the content.
    road.load(picture(4, 3));
    EXPECT_FALSE(road.isLoaded(token)) << "another picture object";
    const quint64 second = road.token();
    // forgetScans expires the current token without a new picture being loaded.
    road.forgetScans();
    EXPECT_FALSE(road.isLoaded(second));

    const qint64 first = road.beginScan();
    const qint64 latest = road.beginScan();
    EXPECT_FALSE(road.isLatestScan(first));
    EXPECT_TRUE(road.isLatestScan(latest));
    // Once the latest scan has ended no number counts as latest, so a stage reported late is not
    // taken for current progress.
    road.endLatestScan();
    EXPECT_FALSE(road.isLatestScan(latest));
}

TEST(ImageRoad, AnOutputIsAnnouncedUnlessItStaysNone)
{
    ImageRoad road;
    // Going from none to none is the one setOutput call here that returns false. Clearing an
    // output that exists returns true, whether through dropOutput or through an empty optional.
    EXPECT_FALSE(road.setOutput(std::nullopt));
    EXPECT_TRUE(road.setOutput(picture(2, 2)));
    EXPECT_TRUE(road.setOutput(picture(2, 2))) << "every picture is announced, equal or not";
    EXPECT_TRUE(road.dropOutput());
    EXPECT_FALSE(road.dropOutput());
    EXPECT_TRUE(road.setOutput(picture(2, 2)));
    EXPECT_TRUE(road.setOutput(std::nullopt));
    road.load(picture(2, 2));
    EXPECT_TRUE(road.dropInput());
    EXPECT_FALSE(road.dropInput());
}

TEST(ImageRoad, ThePaddingIsThatOfTheFramingOfTheBitmapOrNone)
{
    const GradientBackdrop backdrop = Backgrounds::presets().at(1);
    struct Case {
        std::string name;
        bool bitmap;
        GradientBackdrop background;
        double ratio;
        bool composeFailed;
        int expected;
    };
    // The 100 is the height, and the shorter side, of the 200 by 100 bitmap set below. NaN has its
    // own row because it compares false with everything, so a test for ratio <= 0 alone would let
    // it through.
    const std::vector<Case> cases {
        { "framed", true, backdrop, 0.08, false, ImageComposer::padding(0.08, 100) },
        { "no bitmap", false, backdrop, 0.08, false, 0 },
        { "no backdrop", true, Backgrounds::none(), 0.08, false, 0 },
        { "the framing failed", true, backdrop, 0.08, true, 0 },
        { "not a number", true, backdrop, std::numeric_limits<double>::quiet_NaN(), false, 0 },
        { "negative", true, backdrop, -0.1, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRoad road;
        // Without this call sourcePixelSize stays empty and there is nothing to pad.
        if (c.bitmap)
            road.setInputBitmap(picture(200, 100));
        road.setComposeFailed(c.composeFailed);
        EXPECT_EQ(road.paddingPixels(c.background, c.ratio), c.expected);
        EXPECT_EQ(road.sourcePixelSize().has_value(), c.bitmap);
    }
}

TEST(ImageRoad, TheSelectionStillPresentIsOfRegionsAndMarksThatRemain)
{
    ImageRoad road;
    const DetectedEntity kept = region(DetectionSource::manual);
    Annotation mark;
    mark.id = QUuid::createUuid();
    road.setRegions({ kept });
    EXPECT_TRUE(road.setAnnotations({ mark }));
    EXPECT_FALSE(road.setAnnotations({ mark }));
    // This id belongs to no region and no mark. Three ids are selected and two must remain, one
    // from each list, so a lookup in the regions alone would lose the mark.
    const QUuid gone = QUuid::createUuid();
    EXPECT_TRUE(road.setSelection({ kept.id, mark.id, gone }));
    EXPECT_FALSE(road.setSelection({ kept.id, mark.id, gone }));
    EXPECT_EQ(road.selectionStillPresent(), (QSet<QUuid> { kept.id, mark.id }));
}

TEST(ImageRoad, SaysWhatEachScanStageDoesNamingTheOnDeviceModelWhenItIsUsed)
{
    EXPECT_EQ(ImageRoad::describe(ImageScanStage::reading, DetectionTier::deterministic),
        QStringLiteral("Reading the picture…"));
    EXPECT_EQ(ImageRoad::describe(ImageScanStage::findingIdentifiers, DetectionTier::deterministic),
        QStringLiteral("Looking for personal details…"));
    // Same stage as above with the other tier: the text differs only by the model named in
    // brackets.
    EXPECT_EQ(ImageRoad::describe(ImageScanStage::findingIdentifiers, DetectionTier::foundationModel),
        QStringLiteral("Looking for personal details (on-device model)…"));
    EXPECT_EQ(ImageRoad::describe(ImageScanStage::checkingFacesAndCodes, DetectionTier::deterministic),
        QStringLiteral("Checking faces and codes…"));
}
