/*
 * Composes plain images onto a backdrop and checks the canvas by its size and by single pixels.
 * The layers are told apart by colour: the backdrop, mostly a flat green, then the shadow, then
 * the card with its optional title bar and the image in it. Expected positions follow from two
 * lengths: the padding, a ratio of the image's shorter side, and the title bar height, which grows
 * with the image's width. A shadow's offset and blur are in turn fractions of the padding.
 */
#include "VeilbrookAppKit/ImageComposer.h"

#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;
using veilbrook::testing::colorNear;
using veilbrook::testing::filledImage;

namespace {

const GradientBackdrop& preset(const char* id)
{
    const GradientBackdrop* backdrop = Backgrounds::preset(QString::fromLatin1(id));
    EXPECT_TRUE(backdrop) << id;
    return *backdrop;
}

// One colour everywhere: what differs from it is the card or its shadow.
const GradientBackdrop plainGreen { QStringLiteral("test"), QStringLiteral("Test"), { RGBA(0, 0.8, 0, 1) }, 0 };

} // namespace

TEST(ImageComposer, BackdropWithoutStopsGivesTheVeryInputImage)
{
    const QImage image = filledImage(50, 40, Qt::red);
    // A backdrop without stops switches the whole composition off, so the frame, padding and
    // shadow asked for here have no effect.
    const auto none = ImageComposer::compose(image, Backgrounds::none(), 0.08, 0.025, true, Shadow::soft());
    ASSERT_TRUE(none);
    EXPECT_EQ(none->cacheKey(), image.cacheKey());
    const GradientBackdrop empty { QStringLiteral("x"), QStringLiteral("X"), {}, 135 };
    EXPECT_EQ(ImageComposer::compose(image, empty, 0.5, 0, false, Shadow::none())->cacheKey(), image.cacheKey());
}

TEST(ImageComposer, CanvasGrowsByThePaddingAndTheTitleBar)
{
    struct Case {
        QSize image;
        double ratio;
        bool frame;
        QSize canvas;
    };
    // The first case adds 2 × 64 to both sides, 64 being 0.08 × 800. With a frame the height also
    // gains 1000 × 0.032 = 32.
    const Case cases[] = {
        { { 1000, 800 }, 0.08, false, { 1128, 928 } }, // p = 64
        { { 1000, 800 }, 0.08, true, { 1128, 960 } }, // T = 32
        { { 500, 400 }, 0.08, true, { 564, 488 } }, // T = 24, the floor (500 × 0.032 = 16)
        { { 60, 40 }, 0, false, { 62, 42 } }, // padding never below 1
        { { 10, 20 }, 0.25, false, { 16, 26 } }, // 2.5 rounds up to 3
    };
    for (const Case& c : cases) {
        const auto out = ImageComposer::compose(
            filledImage(c.image.width(), c.image.height()), preset("ocean"), c.ratio, 0.025, c.frame, Shadow::none());
        ASSERT_TRUE(out);
        EXPECT_EQ(out->size(), c.canvas) << c.image.width() << "x" << c.image.height() << " frame " << c.frame;
        EXPECT_EQ(out->format(), QImage::Format_RGBA8888_Premultiplied);
    }
    EXPECT_EQ(ImageComposer::padding(0.08, 800), 64);
    EXPECT_EQ(ImageComposer::titleBarHeight(1000, true), 32);
    EXPECT_EQ(ImageComposer::titleBarHeight(1000, false), 0);
}

TEST(ImageComposer, ImageSitsInTheCardBelowTheTitleBarWithItsThreeDots)
{
    const auto out
        = ImageComposer::compose(filledImage(1000, 800, Qt::blue), plainGreen, 0.08, 0.025, true, Shadow::none());
    ASSERT_TRUE(out);
    // The card starts at 64, 64 and the image at 64, 96, so row 95 is the last of the bar and row
    // 896 the first below the image.
    const int p = 64, t = 32;
    // Title bar in light grey, the image right below it.
    EXPECT_TRUE(colorNear(out->pixelColor(p + 500, p + t / 2), 0.94, 0.94, 0.94));
    EXPECT_TRUE(colorNear(out->pixelColor(p + 500, p + t - 1), 0.94, 0.94, 0.94));
    EXPECT_TRUE(colorNear(out->pixelColor(p + 500, p + t), 0, 0, 1));
    EXPECT_TRUE(colorNear(out->pixelColor(p + 999, p + t + 400), 0, 0, 1));
    EXPECT_TRUE(colorNear(out->pixelColor(p + 500, p + t + 799), 0, 0, 1));
    EXPECT_TRUE(colorNear(out->pixelColor(p + 500, p + t + 800), 0, 0.8, 0));
    EXPECT_TRUE(colorNear(out->pixelColor(p - 1, p + t + 400), 0, 0.8, 0));
    // Rounded corners (radius 20): the card's outer corner pixels show the backdrop.
    EXPECT_TRUE(colorNear(out->pixelColor(p, p), 0, 0.8, 0));
    EXPECT_TRUE(colorNear(out->pixelColor(p + 999, p + t + 799), 0, 0.8, 0));

    // Dots of radius 5.12 on the title bar's middle line, 17.408 apart.
    const double r = t * 0.16;
    const double colours[3][3] = { { 0.99, 0.37, 0.34 }, { 1.0, 0.74, 0.18 }, { 0.24, 0.79, 0.25 } };
    for (int i = 0; i < 3; ++i) {
        // The first centre lies 0.7 × 32 = 22.4 into the card, at x = 86.4, so its pixel is 86;
        // the next ones are at 103.8 and 121.2.
        const double x = p + 0.7 * t + i * 3.4 * r;
        const QColor centre = out->pixelColor(int(std::floor(x)), p + t / 2);
        EXPECT_TRUE(colorNear(centre, colours[i][0], colours[i][1], colours[i][2])) << i;
        EXPECT_TRUE(colorNear(out->pixelColor(int(std::floor(x)), p + t / 2 - 7), 0.94, 0.94, 0.94)) << i;
    }
}

TEST(ImageComposer, CardWithoutFrameIsBlackBehindATranslucentImage)
{
    const auto out
        = ImageComposer::compose(filledImage(100, 100, Qt::transparent), plainGreen, 0.1, 0, false, Shadow::none());
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), QSize(120, 120));
    // The image lets everything through, so this is the card's own fill, opaque black rather than
    // the green backdrop.
    EXPECT_TRUE(colorNear(out->pixelColor(60, 60), 0, 0, 0));
    EXPECT_EQ(out->pixelColor(60, 60).alpha(), 255);
    // No corner radius: the corner pixel is the card's.
    EXPECT_TRUE(colorNear(out->pixelColor(10, 10), 0, 0, 0));
}

TEST(ImageComposer, SoftShadowFallsBelowTheCardAndNoShadowLeavesTheBackdrop)
{
    const QImage image = filledImage(400, 400, Qt::white);
    // p = 40: the shadow is 8 pixels lower and blurred with radius 24.
    const auto plain = ImageComposer::compose(image, plainGreen, 0.1, 0, false, Shadow::none());
    const auto soft = ImageComposer::compose(image, plainGreen, 0.1, 0, false, Shadow::soft());
    ASSERT_TRUE(plain && soft);
    for (int y = 0; y < plain->height(); ++y)
        for (int x : { 0, 20, 39, 440 - 30 }) {
            // The card covers 40 to 439 both ways. Of the sampled columns only 410 enters it, and
            // there the rows above and below are still compared.
            if (x >= 40 && x < 440 && y >= 40 && y < 440)
                continue;
            ASSERT_TRUE(colorNear(plain->pixelColor(x, y), 0, 0.8, 0, 0)) << x << "," << y;
        }
    // All three samples lie about 5 pixels outside the card, but the shadow sits 8 lower. The one
    // below is therefore some 3 pixels within the shadow's unblurred outline, the one at the side
    // 5 outside it and the one above about 14 outside. Less green means darker, against 204 for
    // the bare backdrop.
    const int below = soft->pixelColor(240, 445).green();
    const int above = soft->pixelColor(240, 34).green();
    const int side = soft->pixelColor(445, 240).green();
    EXPECT_LT(below, 190);
    EXPECT_LT(below, above);
    EXPECT_LT(side, 204);
    EXPECT_LT(below, side);
    // Far from the card the backdrop is untouched.
    EXPECT_TRUE(colorNear(soft->pixelColor(2, 2), 0, 0.8, 0, 1));
}

TEST(ImageComposer, PresetGradientRunsFromTheLowerLeftAtAHundredAndThirtyFiveDegrees)
{
    const GradientBackdrop& dusk = preset("dusk");
    const auto out = ImageComposer::compose(filledImage(200, 200), dusk, 0.25, 0, false, Shadow::none());
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), QSize(300, 300));
    const RGBA first = dusk.stops[0];
    const RGBA second = dusk.stops[1];
    // Below the diagonal from the lower-left to the upper-right corner: the first stop.
    EXPECT_TRUE(colorNear(out->pixelColor(299, 299), first.red, first.green, first.blue));
    EXPECT_TRUE(colorNear(out->pixelColor(150, 298), first.red, first.green, first.blue));
    // The top-left corner lies 70.7 % of the way to the second stop.
    const double k = std::sqrt(0.5);
    // The left side is 300 pixels long, and 300 × 0.707 = 212 of it points along the 135-degree
    // direction. On a gradient line of length 300 that is the fraction k.
    EXPECT_TRUE(colorNear(out->pixelColor(0, 0), first.red + k * (second.red - first.red),
        first.green + k * (second.green - first.green), first.blue + k * (second.blue - first.blue), 3));
}

TEST(ImageComposer, SingleStopPaintsTheWholeCanvas)
{
    // Padding is 0.5 × 20 = 10, so the canvas is 40 wide and 39 is its last pixel.
    const auto out = ImageComposer::compose(filledImage(20, 20, Qt::blue), plainGreen, 0.5, 0, false, Shadow::none());
    ASSERT_TRUE(out);
    for (QPoint corner : { QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39) })
        EXPECT_TRUE(colorNear(out->pixelColor(corner), 0, 0.8, 0, 0));
}

TEST(ImageComposer, RatiosThatAreNotFiniteGiveNothing)
{
    const QImage image = filledImage(20, 20);
    // Each call has one ratio out of bounds: not a number, a negative corner radius, and a padding
    // of 2e13 pixels. The result is an empty optional instead of an image.
    EXPECT_FALSE(ImageComposer::compose(image, plainGreen, std::nan(""), 0, false, Shadow::none()));
    EXPECT_FALSE(ImageComposer::compose(image, plainGreen, 0.1, -1, false, Shadow::none()));
    EXPECT_FALSE(ImageComposer::compose(image, plainGreen, 1e12, 0, false, Shadow::none()));
}

TEST(Backgrounds, PresetsStartWithNoneAndWindowCapturesUseMist)
{
    const auto& presets = Backgrounds::presets();
    ASSERT_EQ(presets.size(), 12u);
    EXPECT_EQ(presets.front(), Backgrounds::none());
    EXPECT_TRUE(Backgrounds::none().isNone());
    EXPECT_EQ(Backgrounds::windowBackdrop().id, QStringLiteral("mist"));
    // Starts at 1 because the first preset is the one without stops.
    for (std::size_t i = 1; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].stops.size(), 2u);
        EXPECT_EQ(presets[i].angleDegrees, 135);
        EXPECT_EQ(presets[i].stops[0].alpha, 1);
    }
    // The values are the offset and the blur as fractions of the padding, then the opacity. With a
    // padding of 40 the soft shadow drops 0.2 × 40 = 8 and blurs by 0.6 × 40 = 24.
    EXPECT_EQ(Shadow::soft(), (Shadow { -0.2, 0.6, 0.35 }));
    EXPECT_NE(std::hash<Shadow> {}(Shadow::soft()), std::hash<Shadow> {}(Shadow::none()));
}

TEST(ImageComposer, ShadowOffsetIsAFractionOfThePaddingDownwards)
{
    // p = 40; an unblurred opaque shadow 0.2 × 40 = 8 pixels lower than the card.
    const Shadow hard { -0.2, 0, 1 };
    const auto out = ImageComposer::compose(filledImage(400, 400), plainGreen, 0.1, 0, false, hard);
    ASSERT_TRUE(out);
    EXPECT_TRUE(colorNear(out->pixelColor(240, 440), 0, 0, 0));
    // The card ends at row 439 and the hard shadow, 8 lower, at row 447, so 448 is backdrop again.
    EXPECT_TRUE(colorNear(out->pixelColor(240, 447), 0, 0, 0));
    EXPECT_TRUE(colorNear(out->pixelColor(240, 448), 0, 0.8, 0));
    EXPECT_TRUE(colorNear(out->pixelColor(240, 39), 0, 0.8, 0));
    EXPECT_TRUE(colorNear(out->pixelColor(240, 41), 1, 1, 1));
    // A positive ratio lifts it.
    const auto lifted = ImageComposer::compose(filledImage(400, 400), plainGreen, 0.1, 0, false, { 0.2, 0, 1 });
    // Lifted by 8, the shadow spans rows 32 to 431: it shows above the card and is gone below it.
    EXPECT_TRUE(colorNear(lifted->pixelColor(240, 32), 0, 0, 0));
    EXPECT_TRUE(colorNear(lifted->pixelColor(240, 440), 0, 0.8, 0));
}
