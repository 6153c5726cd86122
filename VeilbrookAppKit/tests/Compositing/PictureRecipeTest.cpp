#include "VeilbrookAppKit/PictureRecipe.h"

#include "VeilbrookAppKit/ImageAnnotator.h"
#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace veilbrook;
using veilbrook::testing::colorNear;
using veilbrook::testing::filledImage;

namespace {

const QRectF regionRect(20, 20, 60, 20);

DetectedEntity region(bool enabled = true)
{
    DetectedEntity e = DetectedEntity::make(EntityType(EntityType::Kind::email), QStringLiteral("a@b.example"), 0.9,
        DetectionSource::regex, Locus::region(regionRect));
    e.isEnabled = enabled;
    return e;
}

Annotation redBox()
{
    Annotation a;
    a.id = QUuid::createUuid();
    a.kind = Annotation::Kind::box;
    a.start = QPointF(120, 60);
    a.end = QPointF(180, 100);
    a.color = RGBA(1, 0, 0, 1);
    a.filled = true;
    return a;
}

PictureRecipe::Frame framed(const char* preset, double padding = 0.08)
{
    const GradientBackdrop* backdrop = Backgrounds::preset(QString::fromLatin1(preset));
    EXPECT_TRUE(backdrop) << preset;
    return { backdrop ? *backdrop : Backgrounds::none(), padding, 0.025, true, Shadow::soft() };
}

// The steps written out one by one, as each road wrote them before they were
// gathered: flatten, annotate when there are marks, compose (the unframed
// painting when the frame cannot be made), stamp.
QImage stepByStep(const PictureRecipe& r, const QImage& bitmap, const std::vector<DetectedEntity>& regions)
{
    const std::optional<QImage> flat
        = ImageRedactor().flattened(bitmap, regions, r.style, r.fill, r.gradientColors, r.tokens);
    EXPECT_TRUE(flat);
    QImage picture = r.annotations.empty() ? *flat : ImageAnnotator::draw(r.annotations, *flat);
    if (r.frame) {
        const auto composed = ImageComposer::compose(picture, r.frame->backdrop, r.frame->paddingRatio,
            r.frame->cornerRadiusRatio, r.frame->windowFrame, r.frame->shadow);
        picture = composed ? *composed : picture;
    }
    return r.watermark ? Watermark::stamp(picture, *r.watermark) : picture;
}

} // namespace

// One row per road: the plain picture (folder batch, D-Bus action, bulk
// import, the command-line tool), its pseudonymised form, a window picture
// framed and stamped or finalised, a document page, a frame that cannot be
// made. Each gives exactly the pixels and PNG bytes of its steps written out,
// and the painted region shows as the road paints it.
TEST(PictureRecipe, EveryRoadGivesThePixelsAndBytesOfItsSteps)
{
    const QImage bitmap = filledImage(200, 120, Qt::white);
    const DetectedEntity found = region();
    const std::vector<DetectedEntity> regions { found, region(false) };
    const Watermark::Content stamp { std::nullopt, QStringLiteral("Clinic copy") };

    PictureRecipe pseudonymised;
    pseudonymised.tokens = QHash<QUuid, QString> { { found.id, QStringLiteral("EMAIL_1") } };

    PictureRecipe window;
    window.style = RedactionStyle::solid;
    window.fill = RGBA(0, 0, 0.5, 1);
    window.gradientColors = std::pair { RGBA(1, 0, 0, 1), RGBA(0, 1, 0, 1) };
    window.annotations = { redBox() };
    window.frame = framed("ocean");
    window.watermark = stamp;

    PictureRecipe finalised = window;
    finalised.watermark.reset();

    PictureRecipe gradient = window;
    gradient.style = RedactionStyle::gradient;
    gradient.frame = PictureRecipe::Frame {};

    PictureRecipe page;
    page.annotations = { redBox() };
    page.watermark = stamp;

    PictureRecipe unframeable = window;
    unframeable.frame = framed("ocean", std::numeric_limits<double>::quiet_NaN());

    struct Case {
        const char* name;
        PictureRecipe recipe;
        QSize size;
        bool frameFailed;
        bool regionBlack;
        bool boxRed;
    };
    const Case cases[] = {
        { "plain", PictureRecipe::plain(), { 200, 120 }, false, true, false },
        { "pseudonymised", pseudonymised, { 200, 120 }, false, false, false },
        { "window", window, { 220, 164 }, false, false, true }, // p = 10, title bar 24
        { "finalised", finalised, { 220, 164 }, false, false, true },
        { "gradient on no backdrop", gradient, { 200, 120 }, false, false, true },
        { "document page", page, { 200, 120 }, false, true, true },
        { "frame not made", unframeable, { 200, 120 }, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> painted = c.recipe.painted(bitmap, regions);
        ASSERT_TRUE(painted);
        const PictureRecipe::Finished done = c.recipe.finished(*painted);
        const QImage expected = stepByStep(c.recipe, bitmap, regions);
        EXPECT_EQ(done.image, expected);
        EXPECT_EQ(done.image.size(), c.size);
        EXPECT_EQ(done.frameFailed, c.frameFailed);
        EXPECT_EQ(c.recipe.png(*painted), ImageRedactor::encodePNG(expected));
        EXPECT_EQ(c.recipe.redactedPNG(bitmap, regions), ImageRedactor::encodePNG(expected));
        // In the painting's own pixels: the enabled region, the disabled one
        // (the same rectangle, so only the enabled one paints) and the mark.
        const QPoint inRegion = regionRect.center().toPoint();
        EXPECT_EQ(colorNear(painted->pixelColor(inRegion), 0, 0, 0), c.regionBlack);
        EXPECT_NE(painted->pixelColor(inRegion), QColor(Qt::white));
        EXPECT_EQ(colorNear(painted->pixelColor(150, 80), 1, 0, 0), c.boxRed);
    }
}

// A watermark is stamped only where the recipe carries one, framed or not,
// and the same recipe always gives the same bytes.
TEST(PictureRecipe, StampsOnlyWithAWatermarkAndRepeatsItsBytes)
{
    const QImage bitmap = filledImage(400, 300, Qt::white);
    PictureRecipe recipe;
    recipe.watermark = Watermark::Content { std::nullopt, QStringLiteral("Clinic copy") };
    const QImage painted = *recipe.painted(bitmap, { region() });
    EXPECT_NE(recipe.marked(painted), painted);
    EXPECT_EQ(recipe.finished(painted).image, recipe.marked(painted));
    EXPECT_EQ(PictureRecipe::plain().marked(painted), painted);
    EXPECT_EQ(recipe.png(painted), recipe.png(painted));
    EXPECT_NE(recipe.png(painted), PictureRecipe::plain().png(painted));
}

// Nothing comes out of a bitmap that cannot be painted, whatever the recipe.
TEST(PictureRecipe, FailsClosedOnABitmapThatCannotBePainted)
{
    PictureRecipe window;
    window.annotations = { redBox() };
    window.frame = framed("ocean");
    window.watermark = Watermark::Content { std::nullopt, QStringLiteral("Clinic copy") };
    for (const PictureRecipe& recipe : { PictureRecipe::plain(), window }) {
        for (const QImage& bitmap : { QImage(), QImage(0, 10, QImage::Format_RGBA8888_Premultiplied) }) {
            EXPECT_FALSE(recipe.painted(bitmap, { region() }));
            EXPECT_FALSE(recipe.redactedPNG(bitmap, { region() }));
        }
    }
}
