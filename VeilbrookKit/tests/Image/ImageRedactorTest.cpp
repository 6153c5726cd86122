/*
 * Checks that flattening an image paints the wanted rectangles and leaves the rest alone, and that
 * the result encodes to repeatable PNG bytes. The drawing tests build findings with regionAt, hand
 * them to flattened with a blank or patterned image, and read the answer pixel by pixel or through
 * changedArea. The expected numbers rest on one rule: a rectangle grows by two pixels on each side
 * and is then cut to the image. Labels find their boxes through a map keyed by finding id.
 */
#include "VeilbrookKit/ImageRedactor.h"

#include "Support/DetectorSupport.h"
#include "Support/ImageFakesSupport.h"
#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace veilbrook;
using veilbrook::testing::blankImage;
using veilbrook::testing::changedArea;
using veilbrook::testing::checkerboard;

namespace {

DetectedEntity regionAt(QRectF rect, bool enabled = true)
{
    auto e = DetectedEntity::make(EntityType::Kind::name, "Jane", 0.9, DetectionSource::regex, Locus::region(rect));
    e.isEnabled = enabled;
    return e;
}

} // namespace

TEST(ImageRedactor, SolidBoxCoversTheRegionPaddedAndCutToTheImage)
{
    const ImageRedactor redactor;
    const auto inside
        = redactor.flattened(blankImage(100, 100), { regionAt({ 10, 20, 30, 10 }) }, RedactionStyle::solid);
    ASSERT_TRUE(inside);
    // 30 by 10 at (10, 20) grows to x 8 to 42 and y 18 to 32, far edges excluded. The last painted
    // pixel is therefore (41, 31), and QRect built from two points includes both.
    EXPECT_EQ(changedArea(*inside), QRect(QPoint(8, 18), QPoint(41, 31)));
    EXPECT_EQ(inside->pixelColor(8, 18), QColor(Qt::black));

    // The padded box would start at -2; the cut brings that to 0, while the far sides still gain
    // their two pixels.
    const auto corner = redactor.flattened(blankImage(100, 100), { regionAt({ 0, 0, 30, 10 }) }, RedactionStyle::solid);
    EXPECT_EQ(changedArea(*corner), QRect(QPoint(0, 0), QPoint(31, 11)));

    const auto outside
        = redactor.flattened(blankImage(100, 100), { regionAt({ 300, 300, 30, 10 }) }, RedactionStyle::solid);
    // A region wholly off the image still gives a result, just an unchanged one.
    EXPECT_TRUE(changedArea(*outside).isNull());

    const auto red = redactor.flattened(
        blankImage(50, 50), { regionAt({ 10, 10, 10, 10 }) }, RedactionStyle::solid, RGBA(1, 0, 0, 1));
    EXPECT_EQ(red->pixelColor(15, 15), QColor(Qt::red));
}

TEST(ImageRedactor, PaintsOnlyEnabledRegions)
{
    const QImage input = blankImage(60, 60);
    // This finding marks characters of a text, not a rectangle, so it has no place on the image to
    // paint.
    const auto text = veilbrook::testing::finding(QStringLiteral("Jane"), 0, 4);
    const auto result
        = ImageRedactor().flattened(input, { regionAt({ 10, 10, 10, 10 }, false), text }, RedactionStyle::solid);
    ASSERT_TRUE(result);
    EXPECT_TRUE(changedArea(*result).isNull());
    EXPECT_TRUE(changedArea(*ImageRedactor().flattened(input, {}, RedactionStyle::blur)).isNull());
    // A null image gives no result at all, unlike the empty list above, which gives the picture
    // back unchanged.
    EXPECT_FALSE(ImageRedactor().flattened(QImage(), { regionAt({ 0, 0, 5, 5 }) }, RedactionStyle::solid));
}

TEST(ImageRedactor, GradientRunsFromLowerLeftToUpperRight)
{
    const auto result
        = ImageRedactor().flattened(blankImage(200, 200), { regionAt({ 52, 52, 96, 96 }) }, RedactionStyle::gradient);
    ASSERT_TRUE(result);
    // The padded box spans 50…149 in both directions.
    const QColor lowerLeft = result->pixelColor(50, 149);
    const QColor upperRight = result->pixelColor(149, 50);
    // The sampled pixels have their centres half a pixel inside the corners and hold rounded
    // channels, hence the tolerance. Red and blue both rise by 0.30, so a gradient run the wrong
    // way would fail.
    EXPECT_NEAR(lowerLeft.redF(), 0.58, 0.02);
    EXPECT_NEAR(lowerLeft.blueF(), 0.61, 0.02);
    EXPECT_NEAR(upperRight.redF(), 0.88, 0.02);
    EXPECT_NEAR(upperRight.blueF(), 0.91, 0.02);
}

TEST(ImageRedactor, FilterSizesFollowTheShorterSide)
{
    // The expected values fit a share of the side with a lower limit: 18 is 3 percent of 600, but
    // for 100 that would be 3 and 6 is expected. Likewise 21 is 3.5 percent of 600, while 100
    // gives 8 instead of 3.5.
    EXPECT_DOUBLE_EQ(ImageRedactor::blurRadius(600), 18.0);
    EXPECT_DOUBLE_EQ(ImageRedactor::blurRadius(100), 6.0);
    EXPECT_DOUBLE_EQ(ImageRedactor::pixelateScale(600), 21.0);
    EXPECT_DOUBLE_EQ(ImageRedactor::pixelateScale(100), 8.0);
}

TEST(ImageRedactor, BlurAndPixelateChangeOnlyThePaddedBoxAndEraseDetail)
{
    // A pattern over the whole image shows both a change outside the box and detail left inside
    // it; a blank image would hide both.
    const QImage input = checkerboard(120, 100);
    for (RedactionStyle style : { RedactionStyle::blur, RedactionStyle::pixelate }) {
        const auto result = ImageRedactor().flattened(input, { regionAt({ 40, 40, 30, 20 }) }, style);
        ASSERT_TRUE(result);
        for (int y = 0; y < input.height(); ++y) {
            for (int x = 0; x < input.width(); ++x) {
                const bool inBox = x >= 38 && x < 72 && y >= 38 && y < 62;
                if (!inBox) {
                    ASSERT_EQ(result->pixel(x, y), input.pixel(x, y)) << rawValue(style).toStdString() << x << "," << y;
                }
            }
        }
        // Inside, the black-and-white pattern is gone: every pixel is a mid grey.
        for (int y = 40; y < 60; ++y)
            for (int x = 40; x < 70; ++x) {
                // Black is 0 and white 255, so the two limits fail on any pixel that kept its
                // input colour.
                const int level = qGray(result->pixel(x, y));
                EXPECT_GT(level, 60) << rawValue(style).toStdString();
                EXPECT_LT(level, 200) << rawValue(style).toStdString();
            }
    }
}

TEST(ImageRedactor, PixelateCellsAreUniform)
{
    // 100 by 100: cells of 8 pixels, edges at 150 - 4 from the lower edge (y = -46 from the top) and
    // x = 146 to the left, so x and y cell edges fall on multiples of 8 plus 2.
    QImage input = blankImage(100, 100);
    // Red rises with x and green with y, so no two input pixels are alike and equal output pixels
    // must come from one cell.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            input.setPixelColor(x, y, QColor(x * 2, y * 2, 100));
    const auto result = ImageRedactor().flattened(input, { regionAt({ 20, 20, 60, 60 }) }, RedactionStyle::pixelate);
    ASSERT_TRUE(result);
    // One cell runs from 26 to 33 and the next starts at 34, so this compares opposite corners of
    // a cell and then steps over its edge.
    EXPECT_EQ(result->pixel(26, 26), result->pixel(33, 33));
    EXPECT_NE(result->pixel(33, 33), result->pixel(34, 34));
}

TEST(ImageRedactor, TokenSizeFollowsThePaddedBoxHeight)
{
    struct Case {
        double regionHeight, size;
    };
    // The sizes fit half the padded height, held between 7 and 30: 16 + 4 = 20 gives 10, 96 + 4 =
    // 100 would give 50 and is cut to 30, and 4 + 4 = 8 would give 4 and is raised to 7.
    for (const auto& c : std::vector<Case> { { 16, 10 }, { 96, 30 }, { 10, 7 }, { 4, 7 } })
        EXPECT_DOUBLE_EQ(ImageRedactor::tokenFontSize(c.regionHeight + 4), c.size) << c.regionHeight;
}

TEST(ImageRedactor, TokensGoOnLightGreyBoxesInBoxStylesOnly)
{
    const auto wide = regionAt({ 10, 10, 200, 26 });
    const auto narrow = regionAt({ 10, 60, 8, 26 });
    const auto plain = regionAt({ 10, 110, 100, 26 });
    const QHash<QUuid, QString> tokens { { wide.id, QStringLiteral("[NAME_1]") },
        { narrow.id, QStringLiteral("[NAME_2]") } };
    const auto result = ImageRedactor().flattened(
        blankImage(260, 160), { wide, narrow, plain }, RedactionStyle::solid, std::nullopt, std::nullopt, tokens);
    ASSERT_TRUE(result);
    // The limit of 100 separates dark lettering from the light grey box, whose level is about 247.
    // QRect's bottom and right are inclusive, hence <=.
    auto darkPixels = [&](QRect area) {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += qGray(result->pixel(x, y)) < 100;
        return count;
    };
    EXPECT_EQ(qGray(result->pixel(9, 9)), qGray(QColor::fromRgbF(0.97f, 0.97f, 0.97f).rgb()));
    EXPECT_GT(darkPixels(QRect(8, 8, 204, 30)), 20) << "the token is written";
    // Zero also shows that leaving out the token does not turn the box back to black.
    EXPECT_EQ(darkPixels(QRect(8, 58, 12, 30)), 0) << "a token too wide for its box is left out";
    EXPECT_EQ(result->pixelColor(50, 120), QColor(Qt::black)) << "a finding without a token keeps its box";

    const auto blurred = ImageRedactor().flattened(
        blankImage(260, 160), { wide }, RedactionStyle::blur, std::nullopt, std::nullopt, tokens);
    EXPECT_TRUE(changedArea(*blurred).isNull()) << "no grey box and no text when blurring a white image";
}

TEST(ImageRedactor, OverlappingLabelledBoxesNeverCutALabel)
{
    // Two findings on one line whose padded boxes overlap: the first label
    // stays whole, and the second is written only where it does not run
    // into the first.
    const auto first = regionAt({ 10, 10, 200, 40 });
    // Padded, the boxes span x 8 to 212, 128 to 332 and 38 to 202, so the second and third both
    // overlap the first.
    const auto second = regionAt({ 130, 10, 200, 40 });
    const auto third = regionAt({ 40, 12, 160, 36 });
    const QHash<QUuid, QString> tokens { { first.id, QStringLiteral("[NAME_1]") },
        { second.id, QStringLiteral("[NAME_2]") }, { third.id, QStringLiteral("[PHONE_1]") } };
    const auto alone = ImageRedactor().flattened(
        blankImage(360, 70), { first }, RedactionStyle::solid, std::nullopt, std::nullopt, tokens);
    const auto both = ImageRedactor().flattened(
        blankImage(360, 70), { first, second, third }, RedactionStyle::solid, std::nullopt, std::nullopt, tokens);
    ASSERT_TRUE(alone && both);
    int ink = 0;
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 360; ++x)
            if (qGray(alone->pixel(x, y)) < 100) {
                ++ink;
                EXPECT_LT(qGray(both->pixel(x, y)), 100) << x << "," << y;
            }
    // Without this the loop would also pass if no label had been drawn.
    EXPECT_GT(ink, 20);
    // Nothing dark where no label was drawn whole: the third box's label
    // would have crossed the first's and is left out.
    int elsewhere = 0;
    // The columns stop where the second region begins, since its own label may be written further
    // right.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 130; ++x)
            elsewhere += qGray(both->pixel(x, y)) < 100 && qGray(alone->pixel(x, y)) >= 100;
    EXPECT_EQ(elsewhere, 0);
}

TEST(ImageRedactor, EncodesTheSamePixelsToTheSameBytes)
{
    QImage image = checkerboard(64, 48);
    image.setText(QStringLiteral("Author"), QStringLiteral("Jane Doe"));
    const auto first = ImageRedactor::encodePNG(image);
    // copy() puts the same pixels in another buffer, so equal bytes must come from the content
    // alone.
    const auto second = ImageRedactor::encodePNG(image.copy());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, *second);
    EXPECT_FALSE(first->contains("Jane Doe"));
    QBuffer buffer(const_cast<QByteArray*>(&*first));
    const QImage decoded = QImageReader(&buffer, "png").read();
    // QImage treats pictures of different formats as unequal, so the decoded one is converted
    // before comparing.
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGBA8888_Premultiplied), image);

    const auto png = ImageRedactor().redact(blankImage(400, 400), { regionAt({ 5, 5, 10, 10 }) });
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->startsWith("\x89PNG"));
    EXPECT_LT(png->size(), 10000) << "the pixels are compressed";
    EXPECT_FALSE(ImageRedactor::encodePNG(QImage()));
}

TEST(RedactionStyle, RawValuesLabelsAndReversibility)
{
    EXPECT_EQ(fromRawValue<RedactionStyle>(QStringLiteral("solid")), RedactionStyle::solid);
    // Raw values match by exact case. A wrong one gives an empty result here, but throws when read
    // from JSON.
    EXPECT_FALSE(fromRawValue<RedactionStyle>(QStringLiteral("Solid")));
    const std::array<RedactionStyle, 4> order { RedactionStyle::solid, RedactionStyle::gradient, RedactionStyle::blur,
        RedactionStyle::pixelate };
    EXPECT_EQ(allRedactionStyles(), order);
    EXPECT_EQ(label(RedactionStyle::solid), QStringLiteral("Colored box"));
    EXPECT_FALSE(isReversible(RedactionStyle::gradient));
    EXPECT_TRUE(isReversible(RedactionStyle::pixelate));
    EXPECT_EQ(nlohmann::json(RedactionStyle::blur).dump(), "\"blur\"");
    EXPECT_THROW(nlohmann::json("Blur").get<RedactionStyle>(), std::exception);
}
