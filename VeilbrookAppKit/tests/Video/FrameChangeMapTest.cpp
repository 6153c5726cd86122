#include "Video/FrameChangeMap.h"

#include "VeilbrookPlatform/VideoFrameReader.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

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
    EXPECT_LE(level, 30 + FrameChangeMap::noiseCellLuma + 10);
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

namespace {

// A 960 × 540 chat window of invented notes in light and dim text, encoded
// with a key frame every half second, with a line at rows 330 to 352 showing
// `before` until 1 s (a key frame) and `after` from then on, in `colour`.
bool makeNotesClip(const QString& path, int crf, const QString& before, const QString& after, const QString& colour)
{
    const QString font = QStringLiteral("fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const char* lines[] = {
        "pt seen in clinic, c/o dizziness x3 days",
        "MRN 0073-5521  dob 11/02/1961",
        "call daughter Ysolde Marrick 612-555-0148",
        "WARD 4 BED 19 - ORTHO FOLLOW UP",
        "allergies: sulfa, latex",
        "dr hennessy to review labs tmrw",
    };
    QStringList filters { QStringLiteral("drawbox=x=0:y=0:w=220:h=540:color=0x2b2d31:t=fill"),
        QStringLiteral("drawtext=%1:text='Inbox':x=20:y=20:fontsize=20:fontcolor=0x80848e").arg(font) };
    for (int i = 0; i < 6; ++i)
        filters << QStringLiteral("drawtext=%1:text='%2':x=250:y=%3:fontsize=20:fontcolor=%4")
                       .arg(font, QString::fromLatin1(lines[i]).replace(QLatin1Char(':'), QStringLiteral("\\:")))
                       .arg(40 + 44 * i)
                       .arg(i % 2 == 0 ? QStringLiteral("0xdbdee1") : QStringLiteral("0x949ba4"));
    const auto text = [&](const QString& words, const char* when) {
        return QStringLiteral("drawtext=%1:text='%2':x=250:y=330:fontsize=20:fontcolor=%3:enable='%4'")
            .arg(font, words, colour, QLatin1String(when));
    };
    if (!before.isEmpty())
        filters << text(before, "lt(t,1)");
    if (!after.isEmpty())
        filters << text(after, "gte(t,1)");
    return makeClip(path,
        { "-f", "lavfi", "-i", "color=c=0x1e1f22:s=960x540:r=30:d=2", "-vf", filters.join(QLatin1Char(',')), "-c:v",
            "libx264", "-preset", "veryfast", "-crf", QString::number(crf), "-g", "15", "-keyint_min", "15",
            "-sc_threshold", "0", "-pix_fmt", "yuv420p" });
}

// The bands the change map asks to read at each frame a scan keeps (the first
// at or after every quarter second), after the first.
std::vector<std::pair<double, FrameDelta>> changesOf(const QString& clip)
{
    VideoFrameReader reader(clip);
    FrameChangeMap map;
    std::vector<std::pair<double, FrameDelta>> out;
    double next = 0;
    bool first = true;
    while (reader.readNext()) {
        const double t = reader.frameSeconds();
        if (t < next)
            continue;
        while (next <= t)
            next += 0.25;
        FrameDelta delta = map.next(reader.frameImage());
        if (!first)
            out.emplace_back(t, std::move(delta));
        first = false;
    }
    return out;
}

} // namespace

// Encoded for real: a key frame redraws the unchanged screen with the
// encoder's noise all over its text, which is not read again, while a small
// edit to one line that lands on a key frame is read.
// Each threshold of the change test at every place a tile holds its cells:
// the four cells across a tile, a tile cut short by the frame's right or
// bottom edge (100 × 390: the last column of tiles is 4 pixels wide, the
// last row 6 high), and a tile of the frame's left or top.
TEST(FrameChangeMap, EachNoiseLimitHoldsInEveryCellOfATile)
{
    struct Edit {
        const char* what;
        QRect area;
        int step; // added to the area's luma
        bool changed;
        QColor colour = {}; // instead of the step, when given
    };
    const Edit edits[] = {
        { "a cell's mean at the limit", QRect(0, 0, 8, 8), FrameChangeMap::noiseCellLuma, false },
        { "a cell's mean past the limit, first cell", QRect(0, 0, 8, 8), FrameChangeMap::noiseCellLuma + 1, true },
        { "second cell across", QRect(40, 32, 8, 8), FrameChangeMap::noiseCellLuma + 1, true },
        { "third cell across", QRect(48, 8, 8, 8), FrameChangeMap::noiseCellLuma + 1, true },
        { "fourth cell across", QRect(88, 56, 8, 8), FrameChangeMap::noiseCellLuma + 1, true },
        { "fourth cell across, at the limit", QRect(88, 56, 8, 8), FrameChangeMap::noiseCellLuma, false },
        { "a narrow tile at the right edge", QRect(96, 16, 4, 8), FrameChangeMap::noiseCellLuma + 1, true },
        { "a low tile at the bottom edge", QRect(40, 384, 8, 6), FrameChangeMap::noiseCellLuma + 1, true },
        { "a low tile at the limit", QRect(40, 384, 8, 6), FrameChangeMap::noiseCellLuma, false },
        // One pixel: only a peak past noisePeakLuma counts; four faint
        // pixels on plain ground count, three do not.
        { "one pixel at the peak limit", QRect(77, 45, 1, 1), FrameChangeMap::noisePeakLuma, false },
        { "one pixel past the peak limit", QRect(77, 45, 1, 1), FrameChangeMap::noisePeakLuma + 1, true },
        { "one pixel past the peak limit, last column", QRect(99, 3, 1, 1), FrameChangeMap::noisePeakLuma + 1, true },
        { "four faint pixels", QRect(60, 36, 4, 1), FrameChangeMap::faintLuma + 1, true },
        { "three faint pixels", QRect(60, 36, 3, 1), FrameChangeMap::faintLuma + 1, false },
        { "four pixels at the faint limit", QRect(60, 36, 4, 1), FrameChangeMap::faintLuma, false },
        // Luma weighs red more than twice blue: four pixels turned red pass
        // the faint limit, four turned as blue do not.
        { "four pixels turned red", QRect(60, 36, 4, 1), 0, true, QColor(255, 90, 90) },
        { "four pixels turned blue", QRect(60, 36, 4, 1), 0, false, QColor(90, 90, 255) },
        { "four pixels turned red, in the last column", QRect(96, 36, 4, 1), 0, true, QColor(255, 90, 90) },
    };
    QImage ground(100, 390, QImage::Format_ARGB32_Premultiplied);
    ground.fill(QColor(90, 90, 90));
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        FrameChangeMap map;
        ASSERT_TRUE(map.next(ground).whole);
        QImage edited = ground;
        const int level = 90 + e.step;
        QPainter(&edited).fillRect(e.area, e.colour.isValid() ? e.colour : QColor(level, level, level));
        const FrameDelta delta = map.next(edited);
        EXPECT_FALSE(delta.whole);
        EXPECT_EQ(!delta.unchanged(), e.changed);
        if (e.changed) {
            const bool onItsTile = std::any_of(
                delta.changed.begin(), delta.changed.end(), [&](const QRect& tile) { return tile.contains(e.area); });
            EXPECT_TRUE(onItsTile);
        }
    }
}

TEST(FrameChangeMap, TellsTheEncodersNoiseAtAKeyFrameFromASmallEdit)
{
    struct Case {
        const char* what;
        int crf;
        QString before;
        QString after;
        QString colour = QStringLiteral("0xdbdee1");
    };
    const Case cases[] = {
        { "nothing changes", 18, {}, {} },
        { "nothing changes, encoded coarser", 26, {}, {} },
        { "a line that stays", 18, QStringLiteral("bp 132/84 hr 71"), QStringLiteral("bp 132/84 hr 71") },
        { "one digit of a reading", 18, QStringLiteral("bp 132/84 hr 71"), QStringLiteral("bp 132/84 hr 77") },
        { "one digit, encoded coarser", 26, QStringLiteral("bp 132/84 hr 71"), QStringLiteral("bp 132/84 hr 77") },
        { "a full stop", 18, QStringLiteral("seen by dr okafor"), QStringLiteral("seen by dr okafor.") },
        { "a short line appears", 18, {}, QStringLiteral("ok") },
        { "a line goes", 18, QStringLiteral("ext 4471"), {} },
        // Grey on the dark background, 70 levels of luma apart.
        { "one digit of a dim line", 18, QStringLiteral("rm 214"), QStringLiteral("rm 218"),
            QStringLiteral("0x6a6c70") },
        // Faint grey, about 35 levels of luma from the background: less than
        // the encoder's noise at a stroke's edge, but drawn on plain ground.
        { "one digit of a faint line", 18, QStringLiteral("rm 211"), QStringLiteral("rm 217"),
            QStringLiteral("0x434548") },
        { "one digit of a faint line, encoded coarser", 26, QStringLiteral("bed 41"), QStringLiteral("bed 47"),
            QStringLiteral("0x434548") },
        { "a faint full stop", 18, QStringLiteral("seen by dr okafor"), QStringLiteral("seen by dr okafor."),
            QStringLiteral("0x434548") },
        { "one digit of a fainter line", 18, QStringLiteral("ext 1101"), QStringLiteral("ext 1171"),
            QStringLiteral("0x3a3c3f") },
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString clip = dir.filePath(QStringLiteral("notes.mp4"));
        ASSERT_TRUE(makeNotesClip(clip, c.crf, c.before, c.after, c.colour));
        const auto changes = changesOf(clip);
        ASSERT_GE(changes.size(), 6u);
        const bool edited = c.before != c.after;
        for (const auto& [time, delta] : changes) {
            SCOPED_TRACE(time);
            EXPECT_FALSE(delta.whole);
            // The edited line lies at rows 330 to about 352.
            const bool readsEdit = std::any_of(delta.bands.begin(), delta.bands.end(),
                [](const QRect& band) { return band.top() <= 330 && band.bottom() >= 352; });
            if (edited && std::abs(time - 1.0) < 0.01)
                EXPECT_TRUE(readsEdit);
            else
                EXPECT_TRUE(delta.bands.empty());
        }
    }
}

namespace {

// The ink of line `line` of sparsePage, scrolled up by `scroll` rows.
QRect sparseLine(int line, int scroll)
{
    QRect ink;
    for (int word = 0; word < 5; ++word)
        ink |= QRect(60 + word * 90 + (line * 11) % 17, 70 + line * 60 - scroll, 30 + (line * word) % 40, 16);
    return ink;
}

// A 640 × 480 page of lines 16 rows high and 60 apart (text-like strokes on a
// plain background), scrolled up by `scroll` rows.
QImage sparsePage(int scroll)
{
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(250, 250, 248));
    QPainter painter(&image);
    for (int line = 0; line < 20; ++line)
        for (int word = 0; word < 5; ++word)
            painter.fillRect(
                QRect(60 + word * 90 + (line * 11) % 17, 70 + line * 60 - scroll, 30 + (line * word) % 40, 16),
                QColor(40, 40, 40));
    return image;
}

} // namespace

// A line coming in at the bottom edge is covered by its cut cover while it
// comes in and read once it has: reading it in part at every frame finds
// nothing the cover does not hide. Where anything else is to be read with it,
// or the scroll stops, it is read at once.
TEST(FrameChangeMap, ALineComingInIsReadOnceItHasComeIn)
{
    // Line 7 lies at 490 − scroll: it shows from scroll 11 on, has come in
    // whole from scroll 26, and counts as cut until a few blank rows lie
    // below it.
    const auto lineAt = [](int scroll) { return sparseLine(7, scroll); };
    FrameChangeMap map;
    ASSERT_TRUE(map.next(sparsePage(0)).whole);
    bool readWhole = false;
    for (int scroll = 6; scroll <= 60 && !readWhole; scroll += 6) {
        SCOPED_TRACE(scroll);
        const FrameDelta delta = map.next(sparsePage(scroll));
        ASSERT_FALSE(delta.whole);
        ASSERT_EQ(delta.shift, 6);
        const QRect shown = lineAt(scroll).intersected(QRect(0, 0, 640, 480));
        const bool read = std::any_of(
            delta.bands.begin(), delta.bands.end(), [&](const QRect& band) { return band.contains(shown); });
        if (!delta.cutAtEdge.empty()) {
            EXPECT_TRUE(delta.cutAtEdge.front().contains(shown));
            EXPECT_TRUE(delta.bands.empty()) << "a line still coming in is not read";
        } else if (shown.height() == 16) {
            EXPECT_TRUE(read) << "a line that has come in is read";
            readWhole = read;
        }
    }
    EXPECT_TRUE(readWhole);

    // Stopped while a line comes in: the next frame reads it.
    FrameChangeMap stopped;
    ASSERT_TRUE(stopped.next(sparsePage(0)).whole);
    ASSERT_TRUE(stopped.next(sparsePage(6)).bands.empty());
    const FrameDelta cut = stopped.next(sparsePage(12));
    ASSERT_EQ(cut.cutAtEdge.size(), 1u);
    ASSERT_TRUE(cut.bands.empty());
    const FrameDelta still = stopped.next(sparsePage(12));
    EXPECT_TRUE(std::any_of(still.bands.begin(), still.bands.end(),
        [&](const QRect& band) { return band.contains(lineAt(12).intersected(QRect(0, 0, 640, 480))); }));

    // Something else changing on the tiles of the line is read with it.
    FrameChangeMap edited;
    ASSERT_TRUE(edited.next(sparsePage(0)).whole);
    QImage marked = sparsePage(12);
    QPainter(&marked).fillRect(QRect(600, 452, 12, 10), QColor(200, 30, 30));
    const FrameDelta both = edited.next(marked);
    EXPECT_FALSE(both.bands.empty());

    // Lines packed closer than a tile share their tiles with the line
    // before, which moved: they are read as before.
    FrameChangeMap packed;
    ASSERT_TRUE(packed.next(screen(0)).whole);
    const FrameDelta dense = packed.next(screen(12));
    ASSERT_EQ(dense.cutAtEdge.size(), 1u);
    EXPECT_FALSE(dense.bands.empty());
}
