#include "Video/FrameChangeMap.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// A 640 × 480 dark screen with a fixed 40-pixel title bar and a text-like
// pattern of light strokes in a column, shifted up by `scroll` rows.
QImage screen(int scroll, QColor stroke = QColor(220, 220, 220))
{
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 30, 34));
    QPainter painter(&image);
    for (int line = 0; line < 40; ++line) {
        const int y = 60 + line * 28 - scroll;
        for (int word = 0; word < 6; ++word)
            painter.fillRect(QRect(200 + word * 60 + (line * 7) % 13, y, 20 + (line * word) % 30, 14), stroke);
    }
    painter.fillRect(QRect(0, 0, 640, 40), QColor(60, 60, 66));
    painter.fillRect(QRect(10, 10, 120, 20), QColor(200, 200, 200));
    return image;
}

DetectedEntity box(const QRectF& rect)
{
    return DetectedEntity::make(EntityType::Kind::date, QString(), 0.9, DetectionSource::vision, Locus::region(rect));
}

std::vector<QRectF> rects(const std::vector<DetectedEntity>& regions)
{
    std::vector<QRectF> out;
    for (const DetectedEntity& r : regions)
        out.push_back(r.locus.rect());
    return out;
}

} // namespace

TEST(FrameChangeMap, ReadsOnlyTheBandsThatChanged)
{
    FrameChangeMap map;
    EXPECT_TRUE(map.next(screen(0)).whole) << "the first frame is read whole";
    EXPECT_TRUE(map.next(screen(0)).unchanged());

    // One word changes: one full-width band around its rows.
    QImage edited = screen(0);
    QPainter(&edited).fillRect(QRect(420, 230, 30, 14), QColor(250, 120, 120));
    const FrameDelta delta = map.next(edited);
    ASSERT_FALSE(delta.whole);
    ASSERT_EQ(delta.bands.size(), 1u);
    const QRect band = delta.bands.front();
    EXPECT_EQ(band.left(), 0);
    EXPECT_EQ(band.width(), 640);
    EXPECT_LE(band.top(), 230 - FrameChangeMap::bandMargin + FrameChangeMap::tileSide);
    EXPECT_GE(band.bottom(), 244 + FrameChangeMap::bandMargin - FrameChangeMap::tileSide);
    EXPECT_TRUE(delta.moved.isEmpty());

    // What lies wholly inside the band is replaced by the fresh reading;
    // what reaches outside it, or lies elsewhere, is kept.
    const QRectF inside(300, 228, 160, 18);
    const QRectF elsewhere(200, 400, 80, 14);
    const QRectF across(200, band.top() - 10, 80, 30);
    const QRectF fresh(410, 229, 50, 16);
    // In the band's rows but on tiles that did not change: the reading before
    // stands, whatever the band's reading makes of it with less around it.
    const QRectF stillInBand(40, 232, 60, 12);
    const auto carried = FrameChangeMap::carried(
        { box(inside), box(elsewhere), box(across), box(stillInBand) }, delta, { box(fresh) });
    EXPECT_EQ(rects(carried), (std::vector<QRectF> { elsewhere, across, stillInBand, fresh }));

    // A whole reading keeps nothing of the frame before.
    EXPECT_EQ(
        rects(FrameChangeMap::carried({ box(inside) }, FrameDelta {}, { box(fresh) })), std::vector<QRectF> { fresh });
    // Against the read picture, the same frame again is unchanged.
    EXPECT_TRUE(map.next(edited).unchanged());
}

TEST(FrameChangeMap, SmallChangesAddUpUntilTheyAreRead)
{
    FrameChangeMap map;
    ASSERT_TRUE(map.next(screen(0, QColor(30, 30, 34))).whole);
    // Text fading in, 10 levels a frame: each step alone is below notice,
    // but the picture read is kept, so the fade is read before it is legible.
    bool read = false;
    int level = 30;
    while (!read && level < 120) {
        level += 10;
        read = !map.next(screen(0, QColor(level, level, level))).unchanged();
    }
    EXPECT_TRUE(read);
    EXPECT_LE(level, 30 + FrameChangeMap::changedLuma + 10);
}

TEST(FrameChangeMap, ScrolledContentTakesItsBoxesAlong)
{
    FrameChangeMap map;
    ASSERT_TRUE(map.next(screen(0)).whole);
    const FrameDelta delta = map.next(screen(12));
    ASSERT_FALSE(delta.whole);
    EXPECT_EQ(delta.shift, 12);
    ASSERT_FALSE(delta.moved.isEmpty());
    // The fixed title bar is not part of what moved.
    EXPECT_GE(delta.moved.top(), 32);
    // The rows that came in at the bottom, and those that slid under the
    // title bar, are read again.
    ASSERT_FALSE(delta.bands.empty());
    EXPECT_GE(delta.bands.back().bottom(), 470);

    // A box in the middle moves up with its line; one reaching under the
    // title bar is cut to what is still shown of it.
    const QRectF middle(200, 200, 140, 14);
    const QRectF top(200, delta.moved.top() + 4, 140, 14);
    const auto carried = FrameChangeMap::carried({ box(middle), box(top) }, delta, {});
    const std::vector<QRectF> placed = rects(carried);
    EXPECT_NE(std::find(placed.begin(), placed.end(), middle.translated(0, -12)), placed.end());
    const QRectF topNow = top.translated(0, -12).intersected(QRectF(delta.moved));
    const bool topCovered
        = std::any_of(placed.begin(), placed.end(), [&](const QRectF& r) { return r.contains(topNow); });
    EXPECT_TRUE(topCovered || QRectF(delta.bands.front()).contains(topNow));
}

TEST(FrameChangeMap, LargeChangesAndNewSizesAreReadWhole)
{
    FrameChangeMap map;
    ASSERT_TRUE(map.next(screen(0)).whole);
    QImage other(640, 480, QImage::Format_ARGB32_Premultiplied);
    other.fill(Qt::white);
    EXPECT_TRUE(map.next(other).whole);
    EXPECT_TRUE(map.next(screen(0).scaled(320, 240)).whole);
    EXPECT_TRUE(map.next(QImage()).whole);
}

TEST(FrameChangeMap, ALineCutByTheEdgeContentComesInFromIsCoveredWhole)
{
    // The lines of `screen` lie at 60 + 28 n − scroll, 14 rows high.
    const auto wordsOfLine = [](int line, int scroll) {
        std::vector<QRect> words;
        for (int word = 0; word < 6; ++word)
            words.emplace_back(200 + word * 60 + (line * 7) % 13, 60 + line * 28 - scroll, 20 + (line * word) % 30, 14);
        return words;
    };
    FrameChangeMap map;
    ASSERT_TRUE(map.next(screen(0)).whole);

    // Scrolled up 12 rows: line 15 shows its top 12 rows at the bottom edge.
    const FrameDelta cut = map.next(screen(12));
    ASSERT_EQ(cut.shift, 12);
    ASSERT_EQ(cut.cutAtEdge.size(), 1u);
    const QRect line = cut.cutAtEdge.front();
    EXPECT_EQ(line.bottom(), 479);
    EXPECT_GE(line.top(), 479 - FrameChangeMap::cutLineRows - 3);
    for (const QRect& word : wordsOfLine(15, 12))
        EXPECT_TRUE(line.contains(word.intersected(QRect(0, 0, 640, 480))));
    // Only the cut line: the whole line above it is left to the reading.
    EXPECT_GT(line.top(), wordsOfLine(14, 12).front().bottom());

    // A scroll that leaves the edge between two lines covers nothing, nor
    // does a still frame or a frame read whole.
    EXPECT_TRUE(map.next(screen(26)).cutAtEdge.empty());
    EXPECT_TRUE(map.next(screen(26)).cutAtEdge.empty());
    FrameChangeMap fresh;
    EXPECT_TRUE(fresh.next(screen(12)).cutAtEdge.empty());
}
