/*
 * Checks the barcode reader by generating symbols of known content, placing them on larger
 * canvases and comparing the boxes from detectBarcodes with where the ink was drawn. Symbols come
 * from ZXing's own writer through code, or from zintSymbol in the shared test support. Most tests
 * score a result with coverage, the share of the expected rectangle that the best single box
 * covers, and set a lower bound on it. Others go the opposite way and require that blank, null or
 * text-only pictures give no box at all.
 */
#include "VeilbrookPlatform/ZXingBarcodeReader.h"

#include "VeilbrookTestSupport/SymbolFixtureSupport.h"

#include <QPainter>
#include <QTransform>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

using namespace veilbrook;
using veilbrook::test::inkBounds;
using veilbrook::test::zintSymbol;

namespace {

// Turns the writer's bit matrix into an opaque black and white picture. Its size is taken from the
// matrix and not from the request, so callers have to use the returned image's width and height.
QImage code(ZXing::BarcodeFormat format, const std::string& content, int width, int height)
{
    // With a margin of 0 the symbol brings no quiet zone of its own; the blank space around it has
    // to come from the canvas it is placed on.
    const ZXing::BitMatrix bits = ZXing::MultiFormatWriter(format).setMargin(0).encode(content, width, height);
    QImage image(bits.width(), bits.height(), QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            image.setPixelColor(x, y, bits.get(x, y) ? Qt::black : Qt::white);
    return image;
}

QImage onCanvas(const QImage& content, QPoint at, QSize size = { 500, 400 })
{
    QImage canvas(size, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so drawing is finished before the
    // canvas is returned.
    QPainter(&canvas).drawImage(at, content);
    return canvas;
}

} // namespace

TEST(ZXingBarcodeReader, LocatesAQrCode)
{
    const QImage qr = code(ZXing::BarcodeFormat::QRCode, "MRN 4471-220 Jane Doe", 150, 150);
    const auto found = ZXingBarcodeReader().detectBarcodes(onCanvas(qr, { 300, 200 }));
    ASSERT_EQ(found.size(), 1u);
    // The rectangle uses the size of the generated image, so it holds even if the writer returned
    // something larger than the 150 pixels asked for.
    const QRectF expected(300, 200, qr.width(), qr.height());
    EXPECT_NEAR(found.front().box.left(), expected.left(), 3);
    EXPECT_NEAR(found.front().box.top(), expected.top(), 3);
    EXPECT_NEAR(found.front().box.right(), expected.right(), 3);
    EXPECT_NEAR(found.front().box.bottom(), expected.bottom(), 3);
    // The comparison is exact: a code that was found is reported with full confidence, not with a
    // graded score.
    EXPECT_EQ(found.front().confidence, 1.0);
}

TEST(ZXingBarcodeReader, LinearCodeBoxCoversTheBarsNotJustTheScanLine)
{
    const QImage bars = code(ZXing::BarcodeFormat::Code128, "4471220", 240, 90);
    const auto found = ZXingBarcodeReader().detectBarcodes(onCanvas(bars, { 100, 150 }));
    ASSERT_EQ(found.size(), 1u);
    // The writer centres the bars in the requested width.
    int first = bars.width(), last = -1;
    // Scanning the middle row gives the first and last black column, and so the true extent of the
    // bars without the blank columns the writer leaves at the sides. These are columns of the
    // symbol's image; the 100 added below is where it lies on the canvas.
    for (int x = 0; x < bars.width(); ++x)
        if (bars.pixelColor(x, bars.height() / 2) == Qt::black) {
            first = std::min(first, x);
            last = x;
        }
    const QRectF box = found.front().box;
    EXPECT_LE(box.left(), 100 + first + 1);
    EXPECT_GE(box.right(), 100 + last);
    // The height asked for is tied to the width of the bars, not to how tall they were drawn. Bars
    // spanning 200 pixels would need a box at least 118 tall, more than the 90 they have here. The
    // 2 allows for rounding.
    EXPECT_GE(box.height(), 0.6 * (last - first) - 2);
}

TEST(ZXingBarcodeReader, FindsSeveralCodes)
{
    // The contents and sizes differ, so the two codes cannot be taken for two readings of the same
    // one.
    const QImage a = code(ZXing::BarcodeFormat::QRCode, "first", 100, 100);
    const QImage b = code(ZXing::BarcodeFormat::QRCode, "second", 120, 120);
    QImage canvas = onCanvas(a, { 20, 20 });
    QPainter(&canvas).drawImage(350, 250, b);
    EXPECT_EQ(ZXingBarcodeReader().detectBarcodes(canvas).size(), 2u);
}

// A white picture and a null QImage both have to give an empty list, without an exception.
TEST(ZXingBarcodeReader, PlainImageHasNoCodes)
{
    QImage image(300, 200, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    EXPECT_TRUE(ZXingBarcodeReader().detectBarcodes(image).empty());
    EXPECT_TRUE(ZXingBarcodeReader().detectBarcodes(QImage()).empty());
}

namespace {

// The share of `expected` that the found boxes cover.
double coverage(const std::vector<ImageDetection>& found, const QRectF& expected)
{
    double best = 0;
    // The best single box counts; shares are not added up. Two boxes that each cover another half
    // of a symbol score 0.5, so a symbol reported in pieces fails a bound of 0.8. With no boxes
    // the result is 0. The expected rectangle must have an area, as it is the divisor.
    for (const ImageDetection& d : found) {
        // Rectangles that do not meet intersect in an empty one, whose area of 0 leaves the best
        // score as it was.
        const QRectF overlap = d.box.intersected(expected);
        best = std::max(best, overlap.width() * overlap.height() / (expected.width() * expected.height()));
    }
    return best;
}

} // namespace

TEST(ZXingBarcodeReader, LocatesASymbolOfEveryKindWithoutAborting)
{
    using F = ZXing::BarcodeFormat;
    struct Case {
        std::string name;
        QImage symbol;
    };
    // The EAN and UPC contents are given without their check digit, which the writer works out: 7
    // of 8 digits for EAN-8, 12 of 13 for EAN-13 and 11 of 12 for UPC-A. All symbols are built
    // before the first one is read.
    const std::vector<Case> cases {
        { "Aztec", code(F::Aztec, "MRN 4471-220", 150, 150) },
        { "Codabar", code(F::Codabar, "A4471220B", 300, 90) },
        { "Code 39", code(F::Code39, "MRN4471220", 400, 90) },
        { "Code 93", code(F::Code93, "MRN4471220", 400, 90) },
        { "Code 128", code(F::Code128, "MRN 4471-220", 400, 90) },
        { "Data Matrix", code(F::DataMatrix, "MRN 4471-220 Tessa Varnell", 140, 140) },
        { "EAN-8", code(F::EAN8, "9638507", 250, 90) },
        { "EAN-13", code(F::EAN13, "590123412345", 300, 90) },
        { "ITF", code(F::ITF, "00012345678905", 350, 90) },
        { "PDF417", code(F::PDF417, "Tessa Varnell 1980-02-14 MRN 4471220", 420, 140) },
        { "QR Code", code(F::QRCode, "Tessa Varnell 4471220", 150, 150) },
        { "UPC-A", code(F::UPCA, "01234567890", 300, 90) },
        { "UPC-E", code(F::UPCE, "0123456", 200, 90) },
        // Stacked symbols: reading them once aborted the process.
        { "GS1 DataBar", zintSymbol(QStringLiteral("29"), QStringLiteral("0101234567890")) },
        { "GS1 DataBar stacked", zintSymbol(QStringLiteral("79"), QStringLiteral("0101234567890")) },
        { "GS1 DataBar stacked omnidirectional", zintSymbol(QStringLiteral("80"), QStringLiteral("0101234567890")) },
        { "GS1 DataBar expanded", zintSymbol(QStringLiteral("31"), QStringLiteral("[01]98898765432106[3202]012345")) },
        { "GS1 DataBar expanded stacked",
            zintSymbol(QStringLiteral("81"), QStringLiteral("[01]98898765432106[3202]012345[15]991231")) },
        // Two and three columns: several rows of one symbol that the library's
        // own comparison of results cannot tell apart without aborting.
        { "GS1 DataBar expanded stacked in two columns",
            zintSymbol(QStringLiteral("81"), QStringLiteral("[01]09501101530003[10]AB-123[21]MRN4711"), 2,
                { QStringLiteral("--cols=2") }) },
        { "GS1 DataBar expanded stacked in three columns",
            zintSymbol(QStringLiteral("81"), QStringLiteral("[01]09501101530003[21]MRN4711"), 2,
                { QStringLiteral("--cols=3") }) },
        { "GS1-128", zintSymbol(QStringLiteral("16"), QStringLiteral("[01]98898765432106[10]ABC123")) },
        { "Micro QR", zintSymbol(QStringLiteral("97"), QStringLiteral("4471220"), 6) },
    };
    for (const Case& c : cases) {
        // A symbol that could not be generated stops the test under its own name, so that it is
        // not mistaken for one the reader failed to find.
        ASSERT_FALSE(c.symbol.isNull()) << c.name;
        const QPoint at(60, 50);
        // The canvas grows with the symbol. Adding 120 by 100 and drawing at (60, 50) leaves 60
        // pixels of white at either side and 50 above and below, which serves as the quiet zone.
        const QImage canvas = onCanvas(c.symbol, at, c.symbol.size() + QSize(120, 100));
        const auto found = ZXingBarcodeReader().detectBarcodes(canvas);
        // The ink's bounds are used and not the whole image, because a writer may centre narrow
        // bars in a wider picture and the blank sides would lower the score. Additional boxes do
        // not matter here, only that one of them covers the symbol.
        EXPECT_GE(coverage(found, QRectF(inkBounds(c.symbol).translated(at))), 0.8) << c.name;
    }
}

TEST(ZXingBarcodeReader, FindsEachOfSeveralLinearAndStackedSymbols)
{
    const QImage stacked = zintSymbol(QStringLiteral("79"), QStringLiteral("0101234567890"));
    const QImage expanded
        = zintSymbol(QStringLiteral("81"), QStringLiteral("[01]98898765432106[3202]012345[15]991231"));
    // The two linear codes differ in their last digit alone, so a reader that merged similar
    // results would leave one of them without a box.
    const QImage first = code(ZXing::BarcodeFormat::Code128, "MRN 4471-220", 360, 80);
    const QImage second = code(ZXing::BarcodeFormat::Code128, "MRN 4471-221", 360, 80);
    ASSERT_FALSE(stacked.isNull());
    ASSERT_FALSE(expanded.isNull());
    QImage canvas(1400, 900, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::white);
    // The same rectangles steer the drawing and the check below. Each must hold the ink of its own
    // symbol only, since the ink is measured again from that part of the canvas.
    const std::vector<QRect> places { QRect(QPoint(60, 60), stacked.size()), QRect(QPoint(600, 60), expanded.size()),
        QRect(QPoint(60, 560), first.size()), QRect(QPoint(600, 700), second.size()) };
    QPainter painter(&canvas);
    painter.drawImage(places[0].topLeft(), stacked);
    painter.drawImage(places[1].topLeft(), expanded);
    painter.drawImage(places[2].topLeft(), first);
    painter.drawImage(places[3].topLeft(), second);
    painter.end();
    const auto found = ZXingBarcodeReader().detectBarcodes(canvas);
    // The ink's bounds are measured in a cut-out whose origin is the symbol's corner, so they are
    // moved back by that corner before being compared with boxes on the canvas. Every symbol is
    // scored by itself, so a box around one does not help another.
    for (size_t i = 0; i < places.size(); ++i)
        EXPECT_GE(coverage(found, QRectF(inkBounds(canvas.copy(places[i])).translated(places[i].topLeft()))), 0.8)
            << "symbol " << i;
}

TEST(ZXingBarcodeReader, LocatesCodesThatAreHardToSee)
{
    // A Data Matrix flush with the image's corner has no quiet zone.
    const QImage matrix
        = zintSymbol(QStringLiteral("71"), QStringLiteral("MRN 4471-220"), 6, { QStringLiteral("--square") });
    QImage flush(400, 300, QImage::Format_RGBA8888_Premultiplied);
    flush.fill(Qt::white);
    QPainter(&flush).drawImage(0, 0, matrix);
    EXPECT_GE(coverage(ZXingBarcodeReader().detectBarcodes(flush), QRectF(matrix.rect())), 0.8) << "at the edge";

    // A light code on dark ground, as in a dark-mode screenshot.
    QImage light = code(ZXing::BarcodeFormat::QRCode, "Tessa Varnell 4471220", 150, 150);
    // InvertRgb swaps light and dark but leaves alpha alone, so the code stays opaque.
    light.invertPixels(QImage::InvertRgb);
    QImage dark(500, 400, QImage::Format_RGBA8888_Premultiplied);
    // The ground is nearly black but not quite, so it differs slightly from the pure black of the
    // inverted code, and the code's edge is not seamless.
    dark.fill(QColor(18, 20, 24));
    QPainter(&dark).drawImage(200, 120, light);
    EXPECT_GE(coverage(ZXingBarcodeReader().detectBarcodes(dark), QRectF(200, 120, 150, 150)), 0.8) << "light on dark";

    // A linear code turned halfway between the scan directions.
    const QImage bars = code(ZXing::BarcodeFormat::Code128, "MRN 4471-220", 360, 120);
    QImage turned(700, 700, QImage::Format_RGBA8888_Premultiplied);
    turned.fill(Qt::white);
    QPainter painter(&turned);
    painter.translate(350, 350);
    painter.rotate(45);
    painter.drawImage(-bars.width() / 2, -bars.height() / 2, bars);
    painter.end();
    // The expected area is the upright rectangle around the turned bars. For bars of 360 by 120
    // each side is 480 times 0.707, about 339 pixels, which fits the canvas of 700. Its corners
    // hold no ink, and the bound of 0.6 below is lower than the 0.8 used for upright symbols.
    const QRectF extent = QTransform().translate(350, 350).rotate(45).mapRect(
        QRectF(-bars.width() / 2.0, -bars.height() / 2.0, bars.width(), bars.height()));
    EXPECT_GE(coverage(ZXingBarcodeReader().detectBarcodes(turned), extent), 0.6) << "turned by 45 degrees";
}

TEST(ZXingBarcodeReader, LocatesASmallMatrixCodeFarFromTheMiddleOfALargeImage)
{
    const QImage matrix = zintSymbol(QStringLiteral("71"), QStringLiteral("MRN 4471-220 Tessa Varnell"), 3);
    ASSERT_FALSE(matrix.isNull());
    QImage canvas(1600, 1200, QImage::Format_RGBA8888_Premultiplied);
    canvas.fill(Qt::white);
    // The symbol sits near the upper left corner of a canvas of 1600 by 1200, so a search that
    // favoured the middle or shrank the picture too far would lose it. The ink's bounds are
    // shifted by the same 60 pixels for the check.
    QPainter(&canvas).drawImage(60, 60, matrix);
    EXPECT_GE(coverage(ZXingBarcodeReader().detectBarcodes(canvas), QRectF(inkBounds(matrix).translated(60, 60))), 0.8);
}

namespace {

// A screenshot of a clinical note: lines of small print in one face, the
// way an editor or a viewer shows them, dark on light or light on dark.
QImage notePicture(const QString& family, int pixelSize, double spacing, bool dark)
{
    const QStringList note {
        QStringLiteral("Patient: Dana Orlov   DOB 03/14/1957   MRN 48213377"),
        QStringLiteral("Seen today for follow-up of hypertension and type 2 diabetes."),
        QStringLiteral("BP 142/88, HR 76, SpO2 98% on room air. Weight 81.4 kg."),
        QStringLiteral("Meds: metformin 1000 mg bid, lisinopril 20 mg daily."),
        QStringLiteral("Labs (10/28/2024): HbA1c 7.4%, LDL 118, eGFR 74."),
        QStringLiteral("Referred to Dr. Pellegrino for retinal screening."),
        QStringLiteral("Contact: dana.orlov@examplemail.com, (415) 555-0142"),
        QStringLiteral("Address: 8806 Old Mill Road, Duluth MN 55802"),
        QStringLiteral("Plan: continue meds, recheck in 3 months; diet advice given."),
    };
    QImage picture(QSize(720, 520), QImage::Format_RGB32);
    picture.fill(dark ? QColor(30, 31, 34) : QColor(Qt::white));
    QPainter painter(&picture);
    QFont font(family);
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(dark ? QColor(220, 220, 220) : QColor(20, 20, 20));
    // This is the baseline of the first line, kept as a double so that fractional line steps add
    // up without rounding. At 8 pixels and a spacing of 1.15 the step is 9.2.
    double y = 20 + pixelSize;
    // The note is repeated until the page is full. Size and spacing must both be above zero, or y
    // would not advance and the loop would not end. With a step of 9.2 from y 28 it draws 53
    // lines, the last at about 506.
    for (int repeat = 0; y < picture.height() - 10; ++repeat)
        for (const QString& line : note) {
            // The outer condition is looked at only between whole passes of the note, so this one
            // ends the page in the middle of a pass.
            if (y >= picture.height() - 10)
                break;
            painter.drawText(QPointF(16, y), line);
            y += pixelSize * spacing;
        }
    return picture;
}

} // namespace

// Small print reads to the bar locator much as bars do (these notes each
// gave it a block of a hundred pixels and more); no block of text lines,
// upright or turned a quarter as a phone's picture stored sideways shows it,
// is taken for a code.
TEST(ZXingBarcodeReader, ABlockOfTextLinesIsNoCodeUprightOrTurned)
{
    // One note picture per case: spacing is a multiple of the font size, and turn is in degrees,
    // applied to the finished picture and not to the text while drawing.
    struct Case {
        const char* family;
        int size;
        double spacing;
        bool dark;
        int turn;
    };
    // Qt puts another face in place of one that is not installed, so these cases show their
    // intended letter shapes only where the Liberation fonts are present.
    const std::vector<Case> cases {
        { "Liberation Sans", 8, 1.15, false, 90 },
        { "Liberation Sans", 9, 1.6, false, 0 },
        { "Liberation Serif", 7, 1.15, true, 0 },
        { "Liberation Serif", 7, 1.3, false, 0 },
        { "Liberation Serif", 7, 1.3, true, 90 },
        { "Liberation Serif", 7, 1.6, false, 0 },
    };
    const ZXingBarcodeReader reader;
    for (const Case& c : cases) {
        // A quarter turn swaps the sides, so the 720 by 520 note becomes 520 by 720 and its lines
        // run vertically.
        const QImage note = notePicture(QString::fromLatin1(c.family), c.size, c.spacing, c.dark)
                                .transformed(QTransform().rotate(c.turn));
        // No detection means the body never runs and the case passes. Otherwise each box is
        // reported by itself with its size and place, and the remaining cases are still tried.
        for (const ImageDetection& found : reader.detectBarcodes(note))
            ADD_FAILURE() << c.family << " " << c.size << "px x" << c.spacing << (c.dark ? " dark" : "") << " turned "
                          << c.turn << ": a code of " << found.box.width() << "x" << found.box.height() << " at "
                          << found.box.x() << "," << found.box.y();
    }
}

// A DataBar Expanded symbol, drawn small and turned a little as a phone's
// picture of a label shows it, is read on several rows, and the library's
// reader counts it as several rows at once: compared with its own earlier
// reading, it stopped the process on the library's assertion.
TEST(ZXingBarcodeReader, ReadsDataBarSymbolsTheLibraryCountsAsSeveralRowsAtOnce)
{
    // The turn is in degrees and negative values turn anticlockwise on the image; the scale is
    // applied to the symbol before the turn.
    struct Case {
        const char* name;
        QImage symbol;
        double turn;
        double scale;
    };
    const std::vector<Case> cases {
        { "expanded, half size, turned 7 degrees",
            zintSymbol(QStringLiteral("31"), QStringLiteral("[01]98898765432106[3202]012345")), -7, 0.5 },
        { "expanded stacked in two columns, turned 3 degrees",
            zintSymbol(QStringLiteral("81"), QStringLiteral("[01]98898765432106[3202]012345[15]991231[10]ABC123"), 2,
                { QStringLiteral("--cols=2") }),
            -3, 0.8 },
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.symbol.isNull()) << c.name;
        // The factor of 1.6 and the extra 80 pixels leave room for the turned corners and a quiet
        // zone. A symbol 400 wide at half scale is drawn 200 wide on a canvas of 400.
        const QSize size(int(c.symbol.width() * c.scale * 1.6) + 80, int(c.symbol.height() * c.scale * 1.6) + 80);
        QImage canvas(size, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Points pass through the steps from last to first: scaled, then turned, then moved to the
        // canvas's centre. The symbol is drawn centred on the origin, so it shrinks and turns
        // about its own middle.
        const QTransform place
            = QTransform().translate(size.width() / 2.0, size.height() / 2.0).rotate(c.turn).scale(c.scale, c.scale);
        painter.setTransform(place);
        const QRectF drawn(-c.symbol.width() / 2.0, -c.symbol.height() / 2.0, c.symbol.width(), c.symbol.height());
        painter.drawImage(drawn.topLeft(), c.symbol);
        painter.end();
        // The ink's bounds are first moved to where the symbol lies around the origin and then
        // sent through the transform used for painting. The result is the upright rectangle around
        // the turned ink, in canvas pixels like the boxes found.
        const QRectF ink = place.mapRect(QRectF(inkBounds(c.symbol)).translated(drawn.topLeft()));
        EXPECT_GE(coverage(ZXingBarcodeReader().detectBarcodes(canvas), ink), 0.8) << c.name;
    }
}
