/*
 * Checks where a watermark goes and what it paints. The layout tests take an image size and a
 * content and compare the returned capsule, logo and text positions with numbers worked out by
 * hand, so no pixels are needed. The stamping tests then draw on a real image and use that same
 * layout to find the pixels to sample. Content that is blank or does not fit must yield no layout
 * and leave the image untouched.
 */
#include "VeilbrookAppKit/Watermark.h"

#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using veilbrook::testing::changedArea;
using veilbrook::testing::colorNear;
using veilbrook::testing::filledImage;
using Content = Watermark::Content;

namespace {

Content textOnly(const QString& text)
{
    return Content { std::nullopt, text };
}

Content logoOnly(int width, int height)
{
    return Content { filledImage(width, height, Qt::red), QString() };
}

} // namespace

TEST(Watermark, ContentIsEmptyWithoutLogoAndWithOnlyBlankText)
{
    EXPECT_TRUE(textOnly(QString()).isEmpty());
    EXPECT_TRUE(textOnly(QStringLiteral(" \n\t \r\n")).isEmpty());
    EXPECT_FALSE(textOnly(QStringLiteral(" a ")).isEmpty());
    // Trimming stops at the ends: the two inner spaces survive, since they are part of what gets
    // drawn.
    EXPECT_EQ(textOnly(QStringLiteral("  two  words\n")).trimmedText(), QStringLiteral("two  words"));
    EXPECT_FALSE(logoOnly(4, 4).isEmpty());
    EXPECT_EQ(logoOnly(4, 4), logoOnly(4, 4));
    EXPECT_NE(logoOnly(4, 4), logoOnly(4, 5));
    EXPECT_NE(logoOnly(4, 4), textOnly(QString()));
}

TEST(Watermark, NothingToDrawGivesTheVeryInputImage)
{
    // Equal cache keys mean that both QImage objects share the same pixel data. This is stricter
    // than comparing pixels: a repainted or deep-copied image would fail even if it looked
    // identical.
    const QImage image = filledImage(400, 300);
    EXPECT_EQ(Watermark::stamp(image, textOnly(QStringLiteral("  \n "))).cacheKey(), image.cacheKey());
    EXPECT_FALSE(Watermark::layout(image.size(), textOnly(QString())));
}

TEST(Watermark, SizesFollowTheShorterSideWithCapAndFloor)
{
    struct Case {
        QSize image;
        double font, height, margin;
    };
    // Font size is 0.026 of the shorter side, held between 11 and 32: 800 gives 20.8, 3000 would
    // give 78 and is capped, 200 would give 5.2 and is raised. The capsule is twice the font size
    // high. The margin is 0.022 of the shorter side with a floor of 8 but no cap at these sizes:
    // 3000 gives 66, while 200 would give 4.4.
    const Case cases[] = {
        { { 1000, 800 }, 20.8, 41.6, 17.6 },
        { { 4000, 3000 }, 32, 64, 66 },
        { { 300, 200 }, 11, 22, 8 },
    };
    for (const Case& c : cases) {
        const auto layout = Watermark::layout(c.image, textOnly(QStringLiteral("Ab")));
        ASSERT_TRUE(layout) << c.image.width();
        EXPECT_NEAR(layout->fontSize, c.font, 1e-9);
        EXPECT_NEAR(layout->capsule.height(), c.height, 1e-9);
        EXPECT_NEAR(layout->margin, c.margin, 1e-9);
        // m pixels in from the right and bottom edges.
        EXPECT_NEAR(layout->capsule.right(), c.image.width() - c.margin, 1e-9);
        EXPECT_NEAR(layout->capsule.bottom(), c.image.height() - c.margin, 1e-9);
    }
}

TEST(Watermark, TextCapsuleIsTheTextWidthPlusTwoInsets)
{
    const auto layout = Watermark::layout({ 1000, 800 }, textOnly(QStringLiteral("  veilbrook  ")));
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->text, QStringLiteral("veilbrook"));
    EXPECT_TRUE(layout->logo.isEmpty());
    // The inset is 0.7 of the font size, 0.7 × 20.8 = 14.56, and both sides together take 29.12.
    // The text width itself depends on the installed font, so it is only bounded loosely.
    EXPECT_NEAR(layout->textOrigin.x(), layout->capsule.left() + 14.56, 1e-9);
    const double textWidth = layout->capsule.width() - 29.12;
    EXPECT_GT(textWidth, 40);
    EXPECT_LT(textWidth, 150);
    // Leading and trailing spaces take no room; inner ones do.
    const auto inner = Watermark::layout({ 1000, 800 }, textOnly(QStringLiteral("veil  brook")));
    EXPECT_GT(inner->capsule.width(), layout->capsule.width());
}

TEST(Watermark, LogoKeepsItsProportionsUpToFourTimesItsHeight)
{
    // 1000 × 800: f = 20.8, logo height 23.92.
    const double lh = 1.15 * 20.8;
    const auto square = Watermark::layout({ 1000, 800 }, logoOnly(50, 50));
    ASSERT_TRUE(square);
    EXPECT_NEAR(square->logo.height(), lh, 1e-9);
    EXPECT_NEAR(square->logo.width(), lh, 1e-9);
    EXPECT_NEAR(square->capsule.width(), lh + 1.4 * 20.8, 1e-9); // no gap without text
    EXPECT_NEAR(square->logo.left(), square->capsule.left() + 0.7 * 20.8, 1e-9);
    EXPECT_NEAR(square->logo.center().y(), square->capsule.center().y(), 1e-9);

    // A 10:1 logo would be ten times as wide as high and is held at four; a 3:1 logo stays below
    // the limit and keeps its ratio.
    EXPECT_NEAR(Watermark::layout({ 1000, 800 }, logoOnly(100, 10))->logo.width(), 4 * lh, 1e-9);
    EXPECT_NEAR(Watermark::layout({ 1000, 800 }, logoOnly(30, 10))->logo.width(), 3 * lh, 1e-9);

    Content both = logoOnly(50, 50);
    both.text = QStringLiteral("Ann");
    const auto mixed = Watermark::layout({ 1000, 800 }, both);
    EXPECT_NEAR(mixed->textOrigin.x(), mixed->logo.right() + 0.45 * 20.8, 1e-9);
}

TEST(Watermark, CapsuleThatDoesNotFitIsNotDrawnAtAll)
{
    // A square logo alone at f = 11 is 28.05 wide and 22 high.
    const Content logo = logoOnly(20, 20);
    // Both limits are inclusive. Half of 56 is 28, just under 28.05, while half of 57 is 28.5. A
    // quarter of 87 is 21.75, under 22, while a quarter of 88 is exactly 22 and still fits.
    EXPECT_FALSE(Watermark::layout({ 56, 88 }, logo)); // wider than half of 56
    EXPECT_TRUE(Watermark::layout({ 57, 88 }, logo));
    EXPECT_FALSE(Watermark::layout({ 200, 87 }, logo)); // taller than a quarter of 87
    EXPECT_TRUE(Watermark::layout({ 200, 88 }, logo));

    const QImage narrow = filledImage(56, 88);
    EXPECT_EQ(Watermark::stamp(narrow, logo).cacheKey(), narrow.cacheKey());
    // Long text is never cut or shrunk: no watermark at all.
    const QImage wide = filledImage(400, 300);
    EXPECT_EQ(Watermark::stamp(wide, textOnly(QString(60, QLatin1Char('W')))).cacheKey(), wide.cacheKey());
}

TEST(Watermark, StampDrawsTheCapsuleLogoAndLightTextInTheCorner)
{
    const QImage image = filledImage(1000, 800);
    Content content = logoOnly(40, 40);
    content.text = QStringLiteral("Confidential");
    const QImage out = Watermark::stamp(image, content);
    ASSERT_EQ(out.size(), image.size());
    const auto layout = Watermark::layout(image.size(), content);
    ASSERT_TRUE(layout);

    // Nothing outside the capsule changes.
    EXPECT_TRUE(layout->capsule.adjusted(-1, -1, 1, 1).contains(QRectF(changedArea(out))));
    // Dark translucent fill over white: 0.05 × 0.78 + 0.22.
    const QPointF beforeLogo(layout->capsule.left() + 6, layout->capsule.center().y());
    EXPECT_TRUE(colorNear(out.pixelColor(beforeLogo.toPoint()), 0.259, 0.259, 0.259));
    EXPECT_TRUE(colorNear(out.pixelColor(layout->logo.center().toPoint()), 1, 0, 0));
    // Light grey glyph pixels appear to the right of the logo.
    int light = 0;
    // The scan starts at the text origin because the red logo also has a red channel above 200 and
    // would be counted.
    for (int y = int(layout->capsule.top()); y < int(layout->capsule.bottom()); ++y)
        for (int x = int(layout->textOrigin.x()); x < int(layout->capsule.right()); ++x)
            if (out.pixelColor(x, y).red() > 200)
                ++light;
    EXPECT_GT(light, 30);
}
