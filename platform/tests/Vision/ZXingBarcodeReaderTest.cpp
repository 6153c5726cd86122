#include "VeilbrookPlatform/ZXingBarcodeReader.h"

#include <QPainter>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

QImage code(ZXing::BarcodeFormat format, const std::string& content, int width, int height)
{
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
    QPainter(&canvas).drawImage(at, content);
    return canvas;
}

} // namespace

TEST(ZXingBarcodeReader, LocatesAQrCode)
{
    const QImage qr = code(ZXing::BarcodeFormat::QRCode, "MRN 4471-220 Jane Doe", 150, 150);
    const auto found = ZXingBarcodeReader().detectBarcodes(onCanvas(qr, { 300, 200 }));
    ASSERT_EQ(found.size(), 1u);
    const QRectF expected(300, 200, qr.width(), qr.height());
    EXPECT_NEAR(found.front().box.left(), expected.left(), 3);
    EXPECT_NEAR(found.front().box.top(), expected.top(), 3);
    EXPECT_NEAR(found.front().box.right(), expected.right(), 3);
    EXPECT_NEAR(found.front().box.bottom(), expected.bottom(), 3);
    EXPECT_EQ(found.front().confidence, 1.0);
}

TEST(ZXingBarcodeReader, LinearCodeBoxCoversTheBarsNotJustTheScanLine)
{
    const QImage bars = code(ZXing::BarcodeFormat::Code128, "4471220", 240, 90);
    const auto found = ZXingBarcodeReader().detectBarcodes(onCanvas(bars, { 100, 150 }));
    ASSERT_EQ(found.size(), 1u);
    // The writer centres the bars in the requested width.
    int first = bars.width(), last = -1;
    for (int x = 0; x < bars.width(); ++x)
        if (bars.pixelColor(x, bars.height() / 2) == Qt::black) {
            first = std::min(first, x);
            last = x;
        }
    const QRectF box = found.front().box;
    EXPECT_LE(box.left(), 100 + first + 1);
    EXPECT_GE(box.right(), 100 + last);
    EXPECT_GE(box.height(), 0.6 * (last - first) - 2);
}

TEST(ZXingBarcodeReader, FindsSeveralCodes)
{
    const QImage a = code(ZXing::BarcodeFormat::QRCode, "first", 100, 100);
    const QImage b = code(ZXing::BarcodeFormat::QRCode, "second", 120, 120);
    QImage canvas = onCanvas(a, { 20, 20 });
    QPainter(&canvas).drawImage(350, 250, b);
    EXPECT_EQ(ZXingBarcodeReader().detectBarcodes(canvas).size(), 2u);
}

TEST(ZXingBarcodeReader, PlainImageHasNoCodes)
{
    QImage image(300, 200, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    EXPECT_TRUE(ZXingBarcodeReader().detectBarcodes(image).empty());
    EXPECT_TRUE(ZXingBarcodeReader().detectBarcodes(QImage()).empty());
}
