/*
 * Paints barcodes, look-alike textures and degenerate images, passes them to barTextureRegions and
 * judges the returned boxes by the share of an area they cover, not by exact position. For a
 * barcode, the transform that places the symbol also yields the expected area, so the same numbers
 * drive drawing and checking. Coverage is tested from both sides: the bars must be almost wholly
 * covered, while the boxes may take up only a limited part of the picture.
 */
#include "VeilbrookPlatform/BarTextureLocator.h"

#include "VeilbrookTestSupport/SymbolFixtureSupport.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;

namespace {

// Share of `area` inside the union of `boxes`.
double covered(const std::vector<QRectF>& boxes, const QRectF& area)
{
    // Counts sample points at pixel centres, so a point under several overlapping boxes counts
    // once. An area 2 wide starting at 0 is sampled at x 0.5 and 1.5.
    qint64 inside = 0, all = 0;
    for (double y = area.top() + 0.5; y < area.bottom(); y += 1)
        for (double x = area.left() + 0.5; x < area.right(); x += 1) {
            ++all;
            inside
                += std::any_of(boxes.begin(), boxes.end(), [&](const QRectF& b) { return b.contains(x, y); }) ? 1 : 0;
        }
    // An empty area yields no samples and gives 0 instead of dividing by zero.
    return all ? static_cast<double>(inside) / static_cast<double>(all) : 0;
}

double areaShare(const std::vector<QRectF>& boxes, QSize size)
{
    return covered(boxes, QRectF(QPointF(0, 0), QSizeF(size)));
}

// `symbol` drawn turned by `degrees` on a label on a grey table; `where` takes
// the bounds of the symbol's bars in the picture.
QImage onTable(const QImage& symbol, double degrees, QRectF& where)
{
    QImage picture(1000, 700, QImage::Format_RGB32);
    picture.fill(QColor(128, 122, 110));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QTransform applies the last call first: the symbol's centre moves to the origin, is turned
    // there, then lands at the picture's middle.
    const QTransform place
        = QTransform().translate(500, 350).rotate(degrees).translate(-symbol.width() / 2.0, -symbol.height() / 2.0);
    painter.setTransform(place);
    // Painted under the same transform, so the label turns with the symbol, and before it, or it
    // would hide the bars.
    painter.fillRect(QRect(-30, -30, symbol.width() + 60, symbol.height() + 60), Qt::white);
    painter.drawImage(0, 0, symbol);
    painter.end();
    where = place.mapRect(QRectF(test::inkBounds(symbol)));
    return picture;
}

} // namespace

TEST(BarTextureLocator, CoversTheBarsOfLinearCodesWholeWithTheirQuietZones)
{
    struct Case {
        const char* name;
        const char* type;
        const char* data;
        double degrees;
    };
    const Case cases[] = {
        { "EAN-13", "13", "590123412345", 0 },
        { "Code 128 at a slant", "20", "MRN-00472915", 23 },
        { "interleaved 2 of 5 upright", "3", "0047291533", 90 },
        { "UPC-A", "34", "03600029145", -8 },
    };
    for (const Case& c : cases) {
        // Without the printed digits, the ink bounds are those of the bars alone.
        QImage symbol = test::zintSymbol(c.type, c.data, 2, { QStringLiteral("--notext") });
        ASSERT_FALSE(symbol.isNull()) << c.name;
        QRectF bars;
        const QImage picture = onTable(symbol, c.degrees, bars);
        const auto found = barTextureRegions(picture.convertToFormat(QImage::Format_Grayscale8));
        EXPECT_GE(covered(found, bars), 0.97) << c.name;
        // The cover reaches past the end bars, over the quiet zone.
        const QRectF straight = QTransform().rotate(c.degrees).mapRect(QRectF(0, 0, 1, 0));
        // A unit step along the symbol shows which way the bars follow one another: at 23 degrees
        // it spans 0.92 by 0.39, so the ends are left and right; at 90 degrees it spans 0 by 1, so
        // they are top and bottom.
        const bool acrossRows = straight.width() >= straight.height();
        const QRectF quiet = acrossRows ? bars.adjusted(-0.05 * bars.width(), 0, 0.05 * bars.width(), 0)
                                        : bars.adjusted(0, -0.05 * bars.height(), 0, 0.05 * bars.height());
        EXPECT_GE(covered(found, quiet), 0.97) << c.name;
        // No more than the code's own bounds (which a slant makes larger than
        // the code) and its quiet zone.
        const double bounds = quiet.width() * quiet.height() / (picture.width() * picture.height());
        // Both sides are fractions of the picture: a quiet area of 350 by 100 is 0.05 of 700000
        // pixels, so the boxes must stay below 0.125.
        EXPECT_LT(areaShare(found, picture.size()), 2.5 * bounds) << c.name;
    }
}

TEST(BarTextureLocator, LeavesTextStripesAndGrainAlone)
{
    // The fixed seed repeats the same pictures on each run. Grain and noise draw from it in turn,
    // so changing the grain's draws changes the noise too.
    QRandomGenerator random(5);
    auto canvas = [](QColor ground) {
        QImage image(900, 600, QImage::Format_RGB32);
        image.fill(ground);
        return image;
    };
    // Regular stripes of cloth, turned a little.
    QImage stripes = canvas(QColor(230, 225, 215));
    {
        QPainter p(&stripes);
        // Turning is about the top left corner, which puts the top right corner near y -63 in
        // stripe coordinates; starting at -100 keeps it covered.
        p.rotate(4);
        for (int x = -100; x < 1000; x += 14)
            p.fillRect(QRect(x, -100, 6, 900), QColor(60, 50, 110));
    }
    // A plaid: stripes of several widths each way.
    QImage plaid = canvas(QColor(120, 30, 30));
    {
        QPainter p(&plaid);
        // The step uses i before it is incremented: stripes start at 0, 22, 55, 99 and 121, with
        // widths 4, 10, 16, 22 and 4.
        for (int x = 0, i = 0; x < 900; x += 22 + 11 * (i % 3), ++i)
            p.fillRect(QRect(x, 0, 4 + 6 * (i % 4), 600), QColor(20, 40, 90, 140));
        for (int y = 0, i = 0; y < 600; y += 20 + 13 * (i % 3), ++i)
            p.fillRect(QRect(0, y, 900, 4 + 6 * (i % 4)), QColor(230, 200, 60, 110));
    }
    // Grain: long wavy dark lines of random widths and spacing over the
    // whole picture, as in wood or pinstripes that run off the edges.
    QImage grain = canvas(QColor(170, 120, 80));
    {
        QPainter p(&grain);
        p.setRenderHint(QPainter::Antialiasing);
        // Steps run from 6 to 19 pixels and pen widths from 1 to 4.
        for (int x = -50; x < 950; x += 6 + static_cast<int>(random.bounded(14))) {
            QPainterPath path(QPointF(x, 0));
            for (int y = 0; y <= 600; y += 50)
                path.lineTo(x + 8 * std::sin((x + y) / 90.0), y);
            p.setPen(QPen(QColor(100, 60, 30), 1 + random.bounded(4)));
            p.drawPath(path);
        }
    }
    // Noise.
    QImage noise = canvas(Qt::white);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x) {
            const int v = static_cast<int>(random.bounded(256));
            noise.setPixel(x, y, qRgb(v, v, v));
        }
    // A page of text, upright and bold.
    QImage page = canvas(Qt::white);
    {
        QPainter p(&page);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        font.setBold(true);
        p.setFont(font);
        for (int y = 40; y < 600; y += 30)
            p.drawText(20, y, QStringLiteral("IIll1|| Hill illicit lilt MRN 4471 220 Illinois ||| 1111"));
    }
    const std::pair<const char*, const QImage*> pictures[]
        = { { "stripes", &stripes }, { "plaid", &plaid }, { "grain", &grain }, { "noise", &noise }, { "text", &page } };
    // One percent of 900 by 600 leaves room for stray boxes of under 5400 pixels in total.
    for (const auto& [name, picture] : pictures)
        EXPECT_LT(
            areaShare(barTextureRegions(picture->convertToFormat(QImage::Format_Grayscale8)), picture->size()), 0.01)
            << name;
}

TEST(BarTextureLocator, TakesPicturesOfAnySize)
{
    for (const QSize size : { QSize(1, 1), QSize(2, 2), QSize(300, 3), QSize(3, 300), QSize(47, 47) }) {
        QImage picture(size, QImage::Format_Grayscale8);
        picture.fill(0);
        EXPECT_TRUE(barTextureRegions(picture).empty()) << size.width() << "x" << size.height();
    }
    EXPECT_TRUE(barTextureRegions(QImage()).empty());
}
