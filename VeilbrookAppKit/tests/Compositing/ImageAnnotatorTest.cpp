/*
 * Draws marks onto small synthetic images and reads single pixels back, which fixes the geometry,
 * defaults and blending of ImageAnnotator and the blur of ImageEffects without stored reference
 * pictures. Marks come from a helper that leaves sizes unset, and a test then sets what it is
 * about. Where the extent of the drawing matters, it is measured as the rectangle of changed
 * pixels. The wide blur is instead compared pixel by pixel with a Gaussian of the whole image.
 */
#include "VeilbrookAppKit/ImageAnnotator.h"

#include "VeilbrookAppKit/ImageEffects.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;
using veilbrook::testing::changedArea;
using veilbrook::testing::checkerboard;
using veilbrook::testing::colorNear;
using veilbrook::testing::filledImage;
using Kind = Annotation::Kind;

namespace {

const RGBA red(1, 0, 0, 1);
const RGBA blue(0, 0, 1, 1);

// Stroke width, font size, text and points stay unset, so the defaults apply until a test sets
// them. The id is random because no test here compares annotations.
Annotation mark(Kind kind, QPointF start, QPointF end = {}, RGBA color = red)
{
    Annotation a;
    a.id = QUuid::createUuid();
    a.kind = kind;
    a.start = start;
    a.end = end;
    a.color = color;
    a.fontName = QStringLiteral("Helvetica");
    return a;
}

bool isRedish(const QColor& c)
{
    return c.red() > 200 && c.green() < 80 && c.blue() < 80;
}
bool isWhite(const QColor& c)
{
    return c == QColor(Qt::white);
}
// Pixel n covers n up to n + 1, so the floor finds it: 144.65 falls in pixel 144.
QColor pixelUnder(const QImage& image, QPointF p)
{
    return image.pixelColor(int(std::floor(p.x())), int(std::floor(p.y())));
}

} // namespace

TEST(ImageAnnotator, EmptyListGivesTheVeryInputImage)
{
    const QImage image = filledImage(40, 30);
    // An equal cache key means the result shares the input's pixel data; a repainted copy would
    // have a new key.
    const QImage out = ImageAnnotator::draw({}, image);
    EXPECT_EQ(out.cacheKey(), image.cacheKey());
}

TEST(ImageAnnotator, DefaultSizesFollowTheShorterSideWithFloors)
{
    struct Case {
        int side;
        double line, text;
    };
    // The cases fit 0.6 percent of the side for lines and 3 percent for text. For 200 that would
    // be 1.2 and 6, which the floors raise to 2 and 12.
    for (const Case c : { Case { 500, 3.0, 15.0 }, Case { 200, 2.0, 12.0 }, Case { 1000, 6.0, 30.0 } }) {
        EXPECT_DOUBLE_EQ(ImageAnnotator::defaultLineWidth(c.side), c.line) << c.side;
        EXPECT_DOUBLE_EQ(ImageAnnotator::defaultTextSize(c.side), c.text) << c.side;
    }
    auto a = mark(Kind::box, {}, {});
    EXPECT_DOUBLE_EQ(ImageAnnotator::lineWidth(a, 500), 3.0);
    // A width that is set, even to zero or below, does not fall back to the default of 3 but is
    // raised to 1.
    a.strokeWidth = 0;
    EXPECT_DOUBLE_EQ(ImageAnnotator::lineWidth(a, 500), 1.0);
    a.strokeWidth = -4;
    EXPECT_DOUBLE_EQ(ImageAnnotator::lineWidth(a, 500), 1.0);
    a.strokeWidth = 7;
    EXPECT_DOUBLE_EQ(ImageAnnotator::lineWidth(a, 500), 7.0);
}

TEST(ImageAnnotator, ArrowBarbsAreTwentySevenDegreesOffTheShaftWithAFloorOnTheirLength)
{
    // A barb is four times the line width but at least 12: width 5 gives 20, while width 2 would
    // give 8 and is raised.
    for (const auto& [width, length] : { std::pair { 2.0, 12.0 }, std::pair { 5.0, 20.0 }, std::pair { 1.0, 12.0 } }) {
        const auto barbs = ImageAnnotator::arrowBarbs({ 0, 0 }, { 100, 0 }, width);
        for (const QLineF& barb : barbs) {
            EXPECT_EQ(barb.p1(), QPointF(100, 0));
            EXPECT_NEAR(barb.length(), length, 1e-9);
            // Back along the shaft, 27 degrees off it.
            EXPECT_NEAR(barb.p2().x(), 100 - length * std::cos(27 * M_PI / 180), 1e-9);
            EXPECT_NEAR(std::abs(barb.p2().y()), length * std::sin(27 * M_PI / 180), 1e-9);
        }
        EXPECT_NEAR(barbs[0].p2().y(), -barbs[1].p2().y(), 1e-9);
    }
}

TEST(ImageAnnotator, ArrowHasAHeadUnlessItsHeadIsNone)
{
    // Tail at the left, tip at (150, 50), width 2: barbs 12 long.
    auto arrow = mark(Kind::arrow, { 20, 50 }, { 150, 50 });
    arrow.strokeWidth = 2;
    const auto barbs = ImageAnnotator::arrowBarbs(arrow.start, arrow.end, 2);
    // Halfway along a barb is 6 pixels from the tip, or about 5.3 back and 2.7 to the side, which
    // is clear of the shaft that reaches 1 pixel to each side. The point at 1.6 lies 19.2 from the
    // tip, past the barb's end.
    const QPointF barbMiddle = (barbs[0].p1() + barbs[0].p2()) / 2;
    const QPointF beyondBarb = barbs[0].pointAt(1.6);

    const QImage headed = ImageAnnotator::draw({ arrow }, filledImage(200, 100));
    EXPECT_TRUE(isRedish(headed.pixelColor(80, 50)));
    EXPECT_TRUE(isRedish(pixelUnder(headed, barbMiddle)));
    EXPECT_TRUE(isWhite(pixelUnder(headed, beyondBarb)));

    arrow.arrowHead = Annotation::ArrowHead::none;
    const QImage bare = ImageAnnotator::draw({ arrow }, filledImage(200, 100));
    EXPECT_TRUE(isRedish(bare.pixelColor(80, 50)));
    EXPECT_TRUE(isWhite(pixelUnder(bare, barbMiddle)));
    // The shaft of width 2 is centred on 50 and covers 49 to 51, so pixel rows 49 and 50 are all
    // that remains.
    EXPECT_EQ(changedArea(bare).top(), 49);
    EXPECT_EQ(changedArea(bare).bottom(), 50);
}

TEST(ImageAnnotator, BoxIsFilledOnlyWhenAskedAndOutlinedWithItsLineWidth)
{
    auto box = mark(Kind::box, { 20, 20 }, { 80, 80 });
    // The outline is centred on the edge: around 20 it covers 18 to 22, so pixels 18 and 21 are
    // painted and 23 is not. Around 80 it reaches 82, making 81 the last changed pixel.
    box.strokeWidth = 4;
    const QImage outlined = ImageAnnotator::draw({ box }, filledImage(100, 100));
    EXPECT_TRUE(isWhite(outlined.pixelColor(50, 50)));
    EXPECT_TRUE(isRedish(outlined.pixelColor(50, 20)));
    EXPECT_TRUE(isRedish(outlined.pixelColor(21, 50)));
    EXPECT_TRUE(isRedish(outlined.pixelColor(18, 50)));
    EXPECT_TRUE(isWhite(outlined.pixelColor(23, 50)));
    EXPECT_EQ(changedArea(outlined), QRect(QPoint(18, 18), QPoint(81, 81)));

    box.filled = false;
    EXPECT_EQ(ImageAnnotator::draw({ box }, filledImage(100, 100)), outlined);

    // A filled box has no outline, so its area is the bare rectangle from 20 to 80 and the width
    // of 4 adds nothing.
    box.filled = true;
    const QImage solid = ImageAnnotator::draw({ box }, filledImage(100, 100));
    EXPECT_TRUE(isRedish(solid.pixelColor(50, 50)));
    EXPECT_EQ(changedArea(solid), QRect(20, 20, 60, 60));
}

TEST(ImageAnnotator, TextHangsFromItsStartAndEmptyTextDrawsNothing)
{
    auto text = mark(Kind::text, { 10, 30 }, {}, RGBA(0, 0, 0, 1));
    text.text = QStringLiteral("Hello");
    text.fontSize = 20;
    const QImage drawn = ImageAnnotator::draw({ text }, filledImage(200, 100));
    const QRect ink = changedArea(drawn);
    ASSERT_FALSE(ink.isNull());
    EXPECT_GE(ink.top(), 30); // nothing above the start
    EXPECT_LE(ink.top(), 36); // the capital's top lies near the ascent line
    EXPECT_LE(ink.bottom(), 30 + 20);
    EXPECT_GE(ink.left(), 10);
    EXPECT_LE(ink.left(), 13);

    text.text.clear();
    EXPECT_TRUE(changedArea(ImageAnnotator::draw({ text }, filledImage(200, 100))).isNull());

    // "Family-Style" names pick the style: bold text carries more ink.
    auto inkOf = [&](const char* fontName) {
        // The text was cleared above, so it is set again here. Both it and the font name are
        // changed in the shared annotation, and each call sets them before drawing, so the order
        // of calls does not matter.
        text.text = QStringLiteral("Hello");
        text.fontName = QString::fromLatin1(fontName);
        const QImage out = ImageAnnotator::draw({ text }, filledImage(200, 100));
        int dark = 0;
        // Black ink on white: each pixel adds how far it falls from 255, so half-covered edge
        // pixels count in part.
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                dark += 255 - out.pixelColor(x, y).red();
        return dark;
    };
    EXPECT_GT(inkOf("Helvetica-Bold"), inkOf("Helvetica") * 1.15);
    EXPECT_EQ(inkOf("Helvetica-SemiBold"), inkOf("Helvetica-DemiBold"));

    // An unknown font still draws, in the stand-in family.
    text.text = QStringLiteral("Hello");
    text.fontName = QStringLiteral("NoSuchFont-Bold");
    EXPECT_FALSE(changedArea(ImageAnnotator::draw({ text }, filledImage(200, 100))).isNull());
}

TEST(ImageAnnotator, CounterIsAFilledCircleWithItsLabelInWhite)
{
    auto counter = mark(Kind::counter, { 50, 50 }, {}, blue);
    const QImage plain = ImageAnnotator::draw({ counter }, filledImage(100, 100));
    // Radius 18 without a size; no label drawn for empty text.
    EXPECT_EQ(changedArea(plain), QRect(32, 32, 36, 36));
    EXPECT_TRUE(colorNear(plain.pixelColor(50, 50), 0, 0, 1));
    EXPECT_TRUE(colorNear(plain.pixelColor(50, 34), 0, 0, 1));

    counter.text = QStringLiteral("7");
    const QImage labelled = ImageAnnotator::draw({ counter }, filledImage(100, 100));
    EXPECT_EQ(changedArea(labelled), QRect(32, 32, 36, 36));
    // The label's white ink sits around the centre.
    QRect white;
    for (int y = 32; y < 68; ++y)
        for (int x = 32; x < 68; ++x)
            if (labelled.pixelColor(x, y).red() > 200)
                white = white.united(QRect(x, y, 1, 1));
    ASSERT_FALSE(white.isNull());
    EXPECT_NEAR(white.center().x(), 50, 2);
    EXPECT_NEAR(white.center().y(), 50, 2);
}

TEST(ImageAnnotator, HighlightMultipliesTheColourBeneath)
{
    const auto highlight = mark(Kind::highlight, { 0, 0 }, { 10, 10 }, RGBA(1, 1, 0, 1));
    const QImage onWhite = ImageAnnotator::draw({ highlight }, filledImage(20, 20));
    EXPECT_TRUE(colorNear(onWhite.pixelColor(5, 5), 1, 1, 0));
    EXPECT_TRUE(isWhite(onWhite.pixelColor(15, 15)));

    // Grey tells multiplying from plain painting: 128 × 1 stays 128 and 200 × 0 becomes 0, where
    // painting over would give full yellow.
    const QImage onGrey = ImageAnnotator::draw({ highlight }, filledImage(20, 20, QColor(128, 128, 200)));
    EXPECT_TRUE(colorNear(onGrey.pixelColor(5, 5), 128 / 255.0, 128 / 255.0, 0));

    // Half transparent: halfway between the pixel and the multiplied colour.
    const auto faint = mark(Kind::highlight, { 0, 0 }, { 10, 10 }, RGBA(1, 1, 0, 0.5));
    EXPECT_TRUE(colorNear(ImageAnnotator::draw({ faint }, filledImage(20, 20)).pixelColor(5, 5), 1, 1, 0.5));
}

TEST(ImageAnnotator, EllipseAndFreehandAreStrokes)
{
    const auto ellipse = mark(Kind::ellipse, { 10, 10 }, { 90, 50 });
    const QImage e = ImageAnnotator::draw({ ellipse }, filledImage(100, 60));
    EXPECT_TRUE(isWhite(e.pixelColor(50, 30)));
    EXPECT_TRUE(isRedish(e.pixelColor(50, 10)));
    EXPECT_TRUE(isRedish(e.pixelColor(10, 30)));
    EXPECT_TRUE(isWhite(e.pixelColor(12, 12))); // the rectangle's corner is outside the ellipse

    auto freehand = mark(Kind::freehand, {}, {});
    // One point makes no line, so nothing is drawn.
    freehand.points = std::vector<QPointF> { { 10, 10 } };
    EXPECT_TRUE(changedArea(ImageAnnotator::draw({ freehand }, filledImage(60, 60))).isNull());
    freehand.points = std::vector<QPointF> { { 10, 10 }, { 50, 10 }, { 50, 50 } };
    const QImage f = ImageAnnotator::draw({ freehand }, filledImage(60, 60));
    EXPECT_TRUE(isRedish(f.pixelColor(30, 10)));
    EXPECT_TRUE(isRedish(f.pixelColor(50, 30)));
    // This pixel lies on the straight way from the last point back to the first, so white means
    // the path is neither closed nor filled.
    EXPECT_TRUE(isWhite(f.pixelColor(30, 30)));
}

TEST(ImageAnnotator, BlurOnlyBlursItsPatches)
{
    const QImage board = checkerboard(120, 80);
    // The corners run right to left, so the patch has to be normalised to 20 to 60 both ways.
    const auto blur = mark(Kind::blur, { 60, 20 }, { 20, 60 });
    const QImage out = ImageAnnotator::draw({ blur }, board);
    ASSERT_EQ(out.size(), board.size());
    // Inside: the 2-pixel checks melt into grey; outside: untouched.
    const QColor middle = out.pixelColor(40, 40);
    EXPECT_NEAR(middle.red(), 128, 20);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            if (!QRect(20, 20, 40, 40).contains(x, y)) {
                // Exact equality right up to the patch's border; ASSERT stops at the first wrong
                // pixel instead of reporting thousands.
                ASSERT_EQ(out.pixelColor(x, y), board.pixelColor(x, y)) << x << "," << y;
            }
}

TEST(ImageAnnotator, LaterMarksCoverEarlierOnes)
{
    auto under = mark(Kind::box, { 0, 0 }, { 30, 30 }, red);
    auto over = mark(Kind::box, { 10, 10 }, { 40, 40 }, blue);
    // The boxes overlap from 10 to 30, so pixel 20 shows whichever came last in the list, while
    // pixel 5 is covered by the red one alone.
    under.filled = over.filled = true;
    const QImage out = ImageAnnotator::draw({ under, over }, filledImage(50, 50));
    EXPECT_TRUE(colorNear(out.pixelColor(20, 20), 0, 0, 1));
    EXPECT_TRUE(colorNear(out.pixelColor(5, 5), 1, 0, 0));
    const QImage reversed = ImageAnnotator::draw({ over, under }, filledImage(50, 50));
    EXPECT_TRUE(colorNear(reversed.pixelColor(20, 20), 1, 0, 0));
}

TEST(ImageEffects, BlurRadiusDefaultsToTwoPercentOfTheShorterSide)
{
    // A radius of zero or less asks for the default, 300 × 0.02 = 6; a positive one is used as it
    // stands.
    EXPECT_DOUBLE_EQ(ImageEffects::blurRadius(0, 300), 6.0);
    EXPECT_DOUBLE_EQ(ImageEffects::blurRadius(0, 800), 16.0);
    EXPECT_DOUBLE_EQ(ImageEffects::blurRadius(-1, 800), 16.0);
    EXPECT_DOUBLE_EQ(ImageEffects::blurRadius(4, 800), 4.0);

    const QImage image = filledImage(10, 10);
    EXPECT_EQ(ImageEffects::blur(image, {}, 0).cacheKey(), image.cacheKey());
    // Rectangles outside the image change nothing.
    EXPECT_EQ(ImageEffects::blur(checkerboard(10, 10), { QRectF(20, 20, 5, 5) }, 0), checkerboard(10, 10));
}

TEST(ImageEffects, WideBlurMatchesAGaussianOverTheWholeImage)
{
    // A hard edge and a bright square: any shift or wrong spread shows.
    QImage image = filledImage(300, 200, Qt::black);
    for (int y = 0; y < 200; ++y)
        for (int x = 150; x < 300; ++x)
            image.setPixelColor(x, y, Qt::white);
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 80; ++x)
            image.setPixelColor(x, y, QColor(255, 0, 0));
    const QRect patch(20, 10, 250, 180);
    // The small radius must match the reference exactly, while the wide one may stray by 6 of 255
    // levels in a channel.
    for (double radius : { 3.0, 20.0 }) {
        const QImage out = ImageEffects::blur(image, { QRectF(patch) }, radius);
        const QImage reference = *ImageRedactor::gaussianBlurred(image, radius);
        // The worst single channel counts, not an average, so an error confined to one edge cannot
        // be hidden.
        int worst = 0;
        for (int y = patch.top(); y <= patch.bottom(); ++y)
            for (int x = patch.left(); x <= patch.right(); ++x) {
                const QColor a = out.pixelColor(x, y), b = reference.pixelColor(x, y);
                worst = std::max({ worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                    std::abs(a.blue() - b.blue()) });
            }
        EXPECT_LE(worst, radius > 5 ? 6 : 0) << radius;
        EXPECT_EQ(out.pixelColor(10, 5), image.pixelColor(10, 5));
    }
}
