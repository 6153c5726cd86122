/*
 * Checks the canvas's arithmetic without a window, with numbers small enough to follow by hand. A
 * layout fits a picture into the visible area and yields a scale and a frame; the geometry uses
 * these to map between picture and canvas coordinates, and from the same mapping come cut
 * rectangles, counter sizes and the handles of a selection. The editor tools' identifiers and
 * texts are checked as well.
 */
#include "Canvas/CanvasGeometry.h"

#include "Canvas/EditorTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace veilbrook;

TEST(EditorTool, RawValuesOrderAndTexts)
{
    EXPECT_EQ(allEditorTools.front(), EditorTool::move);
    EXPECT_EQ(allEditorTools.back(), EditorTool::blur);
    std::set<QString> ids;
    for (EditorTool tool : allEditorTools) {
        // Each identifier must lead back to its own tool, and the set below catches two tools
        // sharing one.
        EXPECT_EQ(fromRawValue<EditorTool>(rawValue(tool)), tool);
        ids.insert(rawValue(tool));
    }
    EXPECT_EQ(ids.size(), allEditorTools.size());
    // Matching is exact: other capitals, separators or an empty string give no tool instead of a
    // near match.
    for (const char* wrong : { "FilledBox", "filled_box", "filledbox", "", "Move", "filled box" })
        EXPECT_FALSE(fromRawValue<EditorTool>(QString::fromLatin1(wrong))) << wrong;
    EXPECT_EQ(fromRawValue<EditorTool>(QStringLiteral("filledBox")), EditorTool::filledBox);

    EXPECT_TRUE(toolHelp(EditorTool::filledBox).contains(QChar(0x2014)));
    EXPECT_TRUE(toolHelp(EditorTool::blur).contains(QChar(0x2014)));
    EXPECT_FALSE(toolHelp(EditorTool::blur).contains(QLatin1Char('-')));
    EXPECT_EQ(toolLabel(EditorTool::freehand), QStringLiteral("Draw"));
    EXPECT_EQ(toolLabel(EditorTool::counter), QStringLiteral("Step"));
    int taps = 0;
    for (EditorTool tool : allEditorTools)
        taps += isTapTool(tool) ? 1 : 0;
    EXPECT_EQ(taps, 3);
    EXPECT_TRUE(isTapTool(EditorTool::counter));
}

TEST(CanvasGeometry, LayoutFitsCentresAndScrolls)
{
    // An image without pixels lays out at fit scale 1.
    EXPECT_EQ(CanvasGeometry::layout({ 800, 600 }, { 0, 100 }, 1, 60, 164).fitScale, 1);
    // A visible area narrower than the margins still gives a positive scale.
    const auto narrow = CanvasGeometry::layout({ 30, 600 }, { 100, 10 }, 1, 60, 164);
    // Two margins of 20 leave 30 - 40 = -10 points across; the scale is held at 0.01 instead of
    // turning negative.
    EXPECT_DOUBLE_EQ(narrow.fitScale, 0.01);

    // 800 × 600 visible, 60/164 insets: 760 across, 336 down for a 1000 × 500 image.
    const auto fit = CanvasGeometry::layout({ 800, 600 }, { 1000, 500 }, 1, 60, 164);
    // The tighter direction wins: 336 / 500 = 0.672 is below 760 / 1000 = 0.76. The image is then
    // 672 wide, which puts its left edge at (800 - 672) / 2 = 64, and its top at 60 + 20 = 80.
    EXPECT_DOUBLE_EQ(fit.fitScale, 336.0 / 500);
    EXPECT_EQ(fit.contentSize, QSizeF(800, 600));
    EXPECT_DOUBLE_EQ(fit.frame.left(), (800 - fit.scale * 1000) / 2);
    EXPECT_DOUBLE_EQ(fit.frame.top(), 80);

    // Zoomed past the width: the content grows and the image starts 20 in.
    const auto zoomed = CanvasGeometry::layout({ 800, 600 }, { 1000, 500 }, 3, 60, 164);
    EXPECT_DOUBLE_EQ(zoomed.contentSize.width(), zoomed.scale * 1000 + 40);
    EXPECT_DOUBLE_EQ(zoomed.frame.left(), 20);
    EXPECT_DOUBLE_EQ(zoomed.contentSize.height(), 60 + zoomed.scale * 500 + 40 + 164);
}

TEST(CanvasGeometry, SourceAndCanvasMapsRoundTrip)
{
    CanvasGeometry g;
    g.frame = QRectF(50, 80, 400, 300);
    g.scale = 2;
    EXPECT_EQ(g.canvasPoint({ 0, 0 }), QPointF(50, 80));
    g.padding = 10;
    // Padding counts in picture units and is scaled too: 50 + 10 × 2 = 70 and 80 + 10 × 2 = 100.
    EXPECT_EQ(g.canvasPoint({ 0, 0 }), QPointF(70, 100));
    EXPECT_EQ(g.canvasRect({ 5, 5, 10, 20 }), QRectF(80, 110, 20, 40));

    // Points outside the picture are not clamped: (10 - 70) / 2 = -30 and (20 - 100) / 2 = -40,
    // which map back exactly.
    const QPointF outside(10, 20);
    const QPointF src = g.toSource(outside);
    EXPECT_LT(src.x(), 0);
    EXPECT_LT(src.y(), 0);
    EXPECT_EQ(g.canvasPoint(src), outside);

    // A scale of zero must not turn into a division by zero.
    g.scale = 0;
    EXPECT_TRUE(std::isfinite(g.toSource({ 100, 100 }).x()));
}

TEST(CanvasGeometry, ClampedRectsAndCounterRadius)
{
    CanvasGeometry g;
    EXPECT_EQ(g.clampedRect({ 50, 40 }, { -10, 5 }), QRectF(-10, 5, 60, 35)) << "uncut without a known size";
    EXPECT_EQ(g.defaultCounterRadius(), 22);

    g.sourceSize = QSize(400, 300);
    // A rectangle wholly beside the picture gives nothing, while one that overlaps it is cut to
    // the overlap, as in the two checks below.
    EXPECT_FALSE(g.clampedRect({ 500, 10 }, { 600, 50 }));
    EXPECT_EQ(g.clampedRect({ -5, -5 }, { 900, 900 }), QRectF(0, 0, 400, 300));
    EXPECT_EQ(g.clampedRect({ -20, 100 }, { 30, 50 }), QRectF(0, 50, 30, 50));
    // The expected radii fit 3% of the shorter side with a floor of 18: 300 gives 9 and so 18,
    // 1200 gives 36, 3000 gives 90.
    EXPECT_EQ(g.defaultCounterRadius(), 18);
    g.sourceSize = QSize(1600, 1200);
    EXPECT_EQ(g.defaultCounterRadius(), 36);
    g.sourceSize = QSize(1000, 400);
    EXPECT_EQ(g.defaultCounterRadius(), 18);
    g.sourceSize = QSize(4000, 3000);
    EXPECT_EQ(g.defaultCounterRadius(), 90);
}

TEST(CanvasGeometry, HandlesByKind)
{
    CanvasGeometry g;
    g.frame = QRectF(0, 0, 100, 100);
    const QUuid id = QUuid::createUuid();
    const SingleSelection arrow { id, SelectionKind::arrow, { 10, 20 }, { 5, 1 } };
    EXPECT_EQ(handleCanvasPoints(arrow, 0, g), (std::vector<QPointF> { { 10, 20 }, { 5, 1 } }));
    EXPECT_TRUE(handleCanvasPoints({ id, SelectionKind::freehand, { 1, 1 }, { 9, 9 } }, 0, g).empty());
    // A text label's corners are pushed out by its inset; start and end in any order.
    const SingleSelection text { id, SelectionKind::text, { 40, 30 }, { 10, 10 } };
    // An inset of 4 turns 10 into 6, 40 into 44 and 30 into 34. The order is top left, top right,
    // bottom left, bottom right, whichever corner the label was started from.
    EXPECT_EQ(handleCanvasPoints(text, 4, g), (std::vector<QPointF> { { 6, 6 }, { 44, 6 }, { 6, 34 }, { 44, 34 } }));
}
