#include "VeilbrookPlatform/ZXingBarcodeReader.h"

#include "VeilbrookPlatform/RecognitionError.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>

namespace veilbrook {

namespace {

// Bars of a linear code are at least this fraction of its width high in
// every common symbology; a box found by scan lines is grown to it.
constexpr double linearCodeHeightRatio = 0.6;

QRectF boundsOf(const ZXing::Position& position)
{
    int minX = position[0].x, maxX = position[0].x, minY = position[0].y, maxY = position[0].y;
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, position[i].x);
        maxX = std::max(maxX, position[i].x);
        minY = std::min(minY, position[i].y);
        maxY = std::max(maxY, position[i].y);
    }
    // Corners are pixel positions; the box includes the last pixel.
    return QRectF(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

QRectF grownLinearBox(QRectF box, const QSize& imageSize)
{
    const bool horizontal = box.width() >= box.height();
    if (horizontal) {
        const double wanted = box.width() * linearCodeHeightRatio;
        if (box.height() < wanted)
            box.adjust(0, -(wanted - box.height()) / 2, 0, (wanted - box.height()) / 2);
    } else {
        const double wanted = box.height() * linearCodeHeightRatio;
        if (box.width() < wanted)
            box.adjust(-(wanted - box.width()) / 2, 0, (wanted - box.width()) / 2, 0);
    }
    return box.intersected(QRectF(QPointF(0, 0), QSizeF(imageSize)));
}

} // namespace

std::vector<ImageDetection> ZXingBarcodeReader::detectBarcodes(const QImage& image) const
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    if (gray.isNull())
        throw RecognitionError("Barcode detection could not convert the image");

    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    hints.setMaxNumberOfSymbols(0xff);

    ZXing::Results results;
    try {
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
            static_cast<int>(gray.bytesPerLine()));
        results = ZXing::ReadBarcodes(view, hints);
    } catch (const std::exception& e) {
        throw RecognitionError(std::string("Barcode detection failed: ") + e.what());
    }

    std::vector<ImageDetection> found;
    for (const ZXing::Result& result : results) {
        if (!result.isValid())
            continue;
        QRectF box = boundsOf(result.position());
        if (ZXing::BarcodeFormats(ZXing::BarcodeFormat::LinearCodes).testFlag(result.format()))
            box = grownLinearBox(box, image.size());
        found.push_back({ box, 1.0 });
    }
    return found;
}

} // namespace veilbrook
