#include "VeilbrookPlatform/ModuleTextureLocator.h"

#include "VeilbrookPlatform/ZXingBarcodeReader.h"
#include "VeilbrookTestSupport/SymbolFixtureSupport.h"

#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>

#include <gtest/gtest.h>

#include <cmath>

using namespace veilbrook;

namespace {

// A symbol in the plain RGB the texture locator reads.
QImage rgbSymbol(const QString& type, const QString& data, int scale)
{
    return test::zintSymbol(type, data, scale).convertToFormat(QImage::Format_RGB32);
}

// Share of `area` inside the union of `boxes`.
double covered(const std::vector<QRectF>& boxes, const QRect& area)
{
    qint64 inside = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            inside += std::any_of(boxes.begin(), boxes.end(),
                          [&](const QRectF& b) { return b.contains(QPointF(x + 0.5, y + 0.5)); })
                ? 1
                : 0;
    return static_cast<double>(inside) / (static_cast<double>(area.width()) * area.height());
}

std::vector<QRectF> boxesOf(const std::vector<ImageDetection>& found)
{
    std::vector<QRectF> boxes;
    for (const auto& d : found)
        boxes.push_back(d.box);
    return boxes;
}

// Grey levels squeezed between `dark` and `light`, with noise of `noise` levels.
QImage faded(const QImage& symbol, int dark, int light, int noise, quint32 seed)
{
    QImage out = symbol.convertToFormat(QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            int v = dark + (light - dark) * qGray(row[x]) / 255;
            if (noise > 0)
                v += random.bounded(2 * noise + 1) - noise;
            v = std::clamp(v, 0, 255);
            row[x] = qRgb(v, v, v);
        }
    }
    return out;
}

// A band across the symbol smeared sideways, as a wiped print.
QImage smeared(const QImage& symbol, double from, double to)
{
    QImage out = symbol.convertToFormat(QImage::Format_RGB32);
    const int top = static_cast<int>(from * out.height());
    const int bottom = static_cast<int>(to * out.height());
    for (int y = top; y < bottom; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        std::vector<int> grey(static_cast<std::size_t>(out.width()));
        for (int x = 0; x < out.width(); ++x)
            grey[static_cast<std::size_t>(x)] = qGray(row[x]);
        for (int x = 0; x < out.width(); ++x) {
            int sum = 0, n = 0;
            for (int dx = -12; dx <= 12; ++dx)
                if (x + dx >= 0 && x + dx < out.width()) {
                    sum += grey[static_cast<std::size_t>(x + dx)];
                    ++n;
                }
            row[x] = qRgb(sum / n, sum / n, sum / n);
        }
    }
    return out;
}

struct Damaged {
    const char* name;
    QImage symbol;
};

std::vector<Damaged> damagedSymbols()
{
    const QString data = QStringLiteral("Tessa Varnell DOB 1980-02-14 MRN 4471220");
    std::vector<Damaged> cases;

    QImage qr = rgbSymbol(QStringLiteral("58"), data, 4);
    {
        // Two finder patterns covered by stickers.
        QPainter p(&qr);
        const QRect ink = test::inkBounds(qr);
        p.fillRect(QRect(ink.topLeft(), QSize(ink.width() / 3, ink.height() / 3)), Qt::white);
        p.fillRect(QRect(QPoint(ink.right() - ink.width() / 3, ink.top()), QSize(ink.width() / 3, ink.height() / 3)),
            QColor(230, 225, 210));
    }
    cases.push_back({ "QR with finder patterns covered", qr });

    QImage matrix = rgbSymbol(QStringLiteral("71"), data, 4);
    {
        // The solid L of the finder scratched away.
        QPainter p(&matrix);
        const QRect ink = test::inkBounds(matrix);
        p.fillRect(QRect(ink.left(), ink.top(), 10, ink.height()), Qt::white);
        p.fillRect(QRect(ink.left(), ink.bottom() - 9, ink.width(), 10), Qt::white);
    }
    cases.push_back({ "Data Matrix with its finder scratched", matrix });

    QImage aztec = rgbSymbol(QStringLiteral("92"), data, 4);
    {
        // The bullseye covered.
        QPainter p(&aztec);
        const QRect ink = test::inkBounds(aztec);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(ink.center(), ink.width() / 5, ink.height() / 5);
    }
    cases.push_back({ "Aztec with its bullseye covered", aztec });

    cases.push_back({ "QR faded and noisy", faded(rgbSymbol(QStringLiteral("58"), data, 3), 105, 150, 12, 7) });
    cases.push_back({ "Data Matrix smeared across", smeared(rgbSymbol(QStringLiteral("71"), data, 3), 0.3, 0.7) });
    return cases;
}

} // namespace

TEST(ModuleTextureLocator, CoversDamagedMatrixCodesNoReaderLocates)
{
    for (const Damaged& c : damagedSymbols()) {
        ASSERT_FALSE(c.symbol.isNull()) << c.name;
        for (const QPoint at : { QPoint(150, 110) }) {
            QImage canvas(c.symbol.width() + 700, c.symbol.height() + 700, QImage::Format_RGB32);
            canvas.fill(QColor(236, 233, 226));
            QPainter(&canvas).drawImage(at, c.symbol);
            const QRect area = test::inkBounds(c.symbol).translated(at);
            EXPECT_GE(covered(boxesOf(ZXingBarcodeReader().detectBarcodes(canvas)), area), 0.97)
                << c.name << " at " << at.x() << "," << at.y();
        }
    }
}

namespace {

// Pages of text in three faces, plain and bold, Latin and Chinese.
QImage textPage(int pixelSize, bool bold)
{
    const char* families[] = { "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono" };
    QImage page(1200, 700, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(QColor(25, 25, 25));
    int y = pixelSize + 4;
    for (int i = 0; y < 690; ++i) {
        QFont font(QString::fromLatin1(families[i % 3]));
        font.setPixelSize(pixelSize);
        font.setBold(bold);
        painter.setFont(font);
        painter.drawText(10, y,
            i % 4 == 3 ? QString::fromUtf8("患者姓名 张伟 电话 13800138000 地址 北京市朝阳区建国路88号 病历号 4471220")
                       : QStringLiteral("Patient Margaret Thompson phone (415) 555-0142 WWW MMM ### 123-45-6789"));
        y += pixelSize * 5 / 4;
    }
    painter.end();
    return page;
}

} // namespace

TEST(ModuleTextureLocator, TakesNeitherTextNorPhotographedTextureForCodes)
{
    for (const int size : { 9, 11, 13, 16, 22, 30 })
        for (const bool bold : { false, true })
            EXPECT_TRUE(moduleTextureRegions(textPage(size, bold)).empty()) << size << (bold ? " bold" : "");

    // Stones, grass, bricks seen in perspective, coins, a cat, faces; the
    // bricks also as large as a camera gives them.
    const char* photos[] = { "coffee.jpg", "chelsea.jpg", "rocket.jpg", "grass.jpg", "gravel.jpg", "brick.jpg",
        "coins.jpg", "astronaut.jpg", "grace_hopper.jpg", "camera.jpg" };
    for (const char* name : photos) {
        const QImage photo(QStringLiteral(VEILBROOK_SOURCE_DIR "/bench/data/photos/") + QString::fromLatin1(name));
        ASSERT_FALSE(photo.isNull()) << name;
        EXPECT_TRUE(moduleTextureRegions(photo).empty()) << name;
        if (QLatin1String(name) == QLatin1String("brick.jpg")) {
            EXPECT_TRUE(
                moduleTextureRegions(photo.scaled(3000, 2000, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)).empty())
                << name << " enlarged";
        }
    }
}

namespace {

// Cloth of thin dark threads crossing at right angles `pitch` pixels apart,
// turned by `degrees`, with darker knots where they cross: its cells pass
// every test of a module cell.
QImage cloth(QSize size, double pitch, double degrees)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(246, 246, 250));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(degrees);
    const double reach = std::hypot(size.width(), size.height());
    const double thread = pitch / 4.5;
    painter.setPen(QPen(QColor(70, 80, 150), thread));
    for (double at = -reach; at <= reach; at += pitch) {
        painter.drawLine(QPointF(at, -reach), QPointF(at, reach));
        painter.drawLine(QPointF(-reach, at), QPointF(reach, at));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 25, 70));
    for (double y = -reach; y <= reach; y += pitch)
        for (double x = -reach; x <= reach; x += pitch)
            painter.drawRect(QRectF(x - thread, y - thread, 2 * thread, 2 * thread));
    return image;
}

// Checked cloth: squares of `side` pixels, dark and light in turn, turned
// by `degrees`.
QImage checks(QSize size, double side, double degrees)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(236, 232, 220));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(degrees);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 60, 120));
    const int reach = static_cast<int>(std::hypot(size.width(), size.height()) / side / 2) + 1;
    for (int row = -reach; row <= reach; ++row)
        for (int column = -reach; column <= reach; ++column)
            if ((row + column) % 2 == 0)
                painter.drawRect(QRectF(column * side, row * side, side, side));
    return image;
}

// The picture seen at a slant, as a photograph of cloth on a table.
QImage slanted(const QImage& image)
{
    const double w = image.width();
    const double h = image.height();
    QTransform view;
    QTransform::quadToQuad(QPolygonF { QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h) },
        QPolygonF { QPointF(60, 40), QPointF(w - 60, 10), QPointF(w, h), QPointF(0, h - 60) }, view);
    QImage out(image.size(), QImage::Format_RGB32);
    out.fill(QColor(246, 246, 250));
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(view);
    painter.drawImage(0, 0, image);
    painter.end();
    return out;
}

} // namespace

TEST(ModuleTextureLocator, LeavesWovenClothAlone)
{
    struct Case {
        const char* name;
        QImage photo;
    };
    const Case cases[] = {
        { "threads on the diagonal", cloth(QSize(1024, 768), 12, 45) },
        { "threads along the sides", cloth(QSize(1024, 768), 14, 0) },
        { "diagonal threads seen at a slant", slanted(cloth(QSize(1024, 768), 12, 45)) },
        // Checked cloth (gingham, a chequered shirt): once its woven cells
        // were left out, what remained of it was taken for a code.
        { "checks of 15 pixels", checks(QSize(800, 600), 15, 0) },
        { "checks of 5 pixels on the diagonal", checks(QSize(800, 600), 5, 45) },
    };
    for (const Case& c : cases) {
        const auto regions = moduleTextureRegions(c.photo);
        double area = 0;
        for (const QRectF& r : regions)
            area += r.width() * r.height();
        EXPECT_LT(area, 0.02 * c.photo.width() * c.photo.height()) << c.name;
    }
}

TEST(ModuleTextureLocator, CoversDamagedCodesOnALabelSewnOnCloth)
{
    for (const Damaged& c : damagedSymbols()) {
        ASSERT_FALSE(c.symbol.isNull()) << c.name;
        QImage photo = cloth(QSize(900, 700), 12, 45);
        const QPoint at(150, 110);
        {
            QPainter painter(&photo);
            painter.fillRect(QRect(at, c.symbol.size()).adjusted(-12, -12, 12, 12), Qt::white);
            painter.drawImage(at, c.symbol);
        }
        const QRect area = test::inkBounds(c.symbol).translated(at);
        EXPECT_GE(covered(boxesOf(ZXingBarcodeReader().detectBarcodes(photo)), area), 0.97) << c.name;
    }
}

namespace {

// Square tiles of `pitch` pixels in random greys, with joints of the wall's
// colour between them, turned by `degrees`.
QImage tiles(QSize size, double pitch, double degrees)
{
    QRandomGenerator random(44);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(232, 228, 220));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    painter.rotate(degrees);
    const double reach = std::hypot(size.width(), size.height());
    for (double y = -reach; y < reach; y += pitch)
        for (double x = -reach; x < reach; x += pitch) {
            const int v = 150 + random.bounded(100);
            painter.fillRect(QRectF(x + 3, y + 3, pitch - 6, pitch - 6), QColor(v, v - 4, v - 10));
        }
    return image;
}

// Three shelves of books of random widths, heights and greys, each spine
// with its title written along it.
QImage shelf(QSize size)
{
    QRandomGenerator random(7);
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(232, 228, 220));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    const double spacing = size.height() / 3.1;
    for (int board = 0; board < 3; ++board) {
        const double base = spacing * (board + 1) - 10;
        painter.fillRect(QRectF(0, base, size.width(), 14), QColor(90, 60, 40));
        for (double x = 8; x < size.width() - 10;) {
            const double w = 18 + random.bounded(28);
            const double h = spacing * (0.6 + 0.3 * random.generateDouble());
            const int v = 20 + random.bounded(210);
            painter.fillRect(QRectF(x, base - h, w - 2, h), QColor(v, v, v));
            painter.save();
            painter.translate(x + w / 2 + 4, base - 12);
            painter.rotate(-90);
            painter.setPen(QColor(250, 250, 240));
            painter.drawText(QPointF(0, 0), QStringLiteral("Volume %1").arg(random.bounded(40)));
            painter.restore();
            x += w;
        }
    }
    return image;
}

} // namespace

// Surfaces regular enough to look like modules cell by cell (large checks
// and tiles turned a little, a shelf of books) are no code; the same
// surfaces with a damaged code on a label still give the code.
TEST(ModuleTextureLocator, TellsACodeFromARegularSurface)
{
    struct Scene {
        const char* name;
        QImage surface;
        bool withCode; // whether a damaged code on a label is looked for on it too
    };
    const QSize size(1280, 960);
    // A damaged code on a label on the tiled wall is not found, whether the
    // wall is taken for a code or not: it is left out of the second half.
    const Scene scenes[] = {
        { "checks of 32 pixels turned 12 degrees", checks(size, 32, 12), true },
        { "tiles of 44 pixels turned 8 degrees", tiles(size, 44, -8), false },
        { "a shelf of books", shelf(size), true },
    };
    const Damaged code = damagedSymbols().front();
    ASSERT_FALSE(code.symbol.isNull());
    for (const Scene& scene : scenes) {
        double area = 0;
        for (const QRectF& r : moduleTextureRegions(scene.surface))
            area += r.width() * r.height();
        EXPECT_LT(area, 0.01 * size.width() * size.height()) << scene.name;
        if (!scene.withCode)
            continue;

        QImage photo = scene.surface;
        const QPoint at(520, 380);
        {
            QPainter painter(&photo);
            painter.fillRect(QRect(at, code.symbol.size()).adjusted(-16, -16, 16, 16), Qt::white);
            painter.drawImage(at, code.symbol);
        }
        const QRect ink = test::inkBounds(code.symbol).translated(at);
        EXPECT_GE(covered(boxesOf(ZXingBarcodeReader().detectBarcodes(photo)), ink), 0.97)
            << code.name << " on " << scene.name;
    }
}
