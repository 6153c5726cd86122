/*
 * Runs ZBar over a picture and reports where each symbol lies, whether it is linear and which way
 * it was read, but not its text. The picture is packed into a plain grey buffer, scanned, and the
 * resulting symbols are copied into values that outlive ZBar's objects. A linear symbol's points
 * may cover only its scan lines, so the caller uses the direction to grow them into a full box.
 */
#include "VeilbrookPlatform/ZBarSymbolReader.h"

#include "VeilbrookPlatform/RecognitionError.h"

#include <zbar.h>

#include <cstring>
#include <memory>

namespace veilbrook {

namespace {

// Scan lines are taken every this many pixels each way: codes are taller
// than that, and it halves the cost on large images.
constexpr int scanDensity = 2;

// Whatever is not listed counts as linear, stacked codes such as PDF417 included.
bool isLinear(zbar::zbar_symbol_type_t type)
{
    switch (type) {
    case zbar::ZBAR_QRCODE:
    case zbar::ZBAR_SQCODE:
        return false;
    default:
        return true;
    }
}

} // namespace

std::vector<ZBarSymbol> zbarSymbols(const QImage& image)
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return {};
    // ZBar takes rows without padding.
    const QImage grey
        = image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    // Can start uninitialized because the loop fills every row. A 101-pixel row that QImage pads
    // to 104 bytes gives up only its first 101.
    QByteArray pixels(static_cast<qsizetype>(grey.width()) * grey.height(), Qt::Uninitialized);
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(pixels.data() + static_cast<qsizetype>(y) * grey.width(), grey.constScanLine(y),
            static_cast<std::size_t>(grey.width()));

    auto dropScanner = [](zbar::zbar_image_scanner_t* s) { zbar::zbar_image_scanner_destroy(s); };
    auto dropImage = [](zbar::zbar_image_t* i) { zbar::zbar_image_destroy(i); };
    std::unique_ptr<zbar::zbar_image_scanner_t, decltype(dropScanner)> scanner(
        zbar::zbar_image_scanner_create(), dropScanner);
    // Declared after `pixels` and the scanner, so it is destroyed before both.
    std::unique_ptr<zbar::zbar_image_t, decltype(dropImage)> frame(zbar::zbar_image_create(), dropImage);
    if (!scanner || !frame)
        throw RecognitionError("Barcode detection could not start its second reader");
    // ZBAR_NONE applies a setting to all symbologies instead of one.
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_X_DENSITY, scanDensity);
    zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_Y_DENSITY, scanDensity);
    zbar::zbar_image_set_format(frame.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(frame.get(), static_cast<unsigned>(grey.width()), static_cast<unsigned>(grey.height()));
    // With no cleanup handler ZBar never frees the data; `pixels` keeps owning it and must stay
    // unchanged while the frame is in use.
    zbar::zbar_image_set_data(frame.get(), pixels.constData(), static_cast<unsigned long>(pixels.size()), nullptr);
    // Only a negative result is a failure; 0 means no symbols and ends in an empty list.
    if (zbar::zbar_scan_image(scanner.get(), frame.get()) < 0)
        throw RecognitionError("Barcode detection failed in its second reader");

    std::vector<ZBarSymbol> found;
    for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(frame.get()); symbol;
         symbol = zbar::zbar_symbol_next(symbol)) {
        ZBarSymbol read;
        const unsigned count = zbar::zbar_symbol_get_loc_size(symbol);
        for (unsigned i = 0; i < count; ++i)
            read.points << QPointF(zbar::zbar_symbol_get_loc_x(symbol, i), zbar::zbar_symbol_get_loc_y(symbol, i));
        // Without points there is no place to report.
        if (read.points.isEmpty())
            continue;
        read.linear = isLinear(zbar::zbar_symbol_get_type(symbol));
        const zbar::zbar_orientation_t orientation = zbar::zbar_symbol_get_orientation(symbol);
        // Left and right mean a quarter turn, so the code runs down the columns; an unknown
        // orientation counts as along the rows.
        read.readAlongRows = orientation != zbar::ZBAR_ORIENT_RIGHT && orientation != zbar::ZBAR_ORIENT_LEFT;
        found.push_back(std::move(read));
    }
    return found;
}

} // namespace veilbrook
