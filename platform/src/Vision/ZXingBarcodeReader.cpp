#include "VeilbrookPlatform/ZXingBarcodeReader.h"

#include "VeilbrookPlatform/BarTextureLocator.h"
#include "VeilbrookPlatform/ModuleTextureLocator.h"
#include "VeilbrookPlatform/RecognitionError.h"
#include "VeilbrookPlatform/ZBarSymbolReader.h"

#include <QPainter>
#include <QPolygonF>
#include <QTransform>

// The library's text accessors are never used here; choosing their UTF-8
// form keeps its transition notice out of the build.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

// Bars of a linear code are at least this fraction of its width high in
// every common symbology; a box found by scan lines is grown to it.
constexpr double linearCodeHeightRatio = 0.6;

// A linear code keeps a quiet zone of about ten narrow bars on each end,
// some tenth of its length: the cover reaches that far beyond the end bars,
// so that no reader finds a start or stop pattern there.
constexpr double quietZoneShare = 0.1;

// The second reader reads the inverted image too when it holds at most this
// many pixels (light codes on dark ground are rarer than its cost on large
// images).
constexpr qint64 maxInvertedSecondReadPixels = 4'000'000;

// Symbols looked for one at a time in one rendering and one group of
// formats; each found symbol is painted out before the next read, so the
// loop always ends.
constexpr int maxSymbolsPerGroup = 24;

// Images whose shorter side is below this are also read at twice their size,
// so that codes with modules of a pixel or two are found.
constexpr int upscaleBelowSide = 900;

// A rendering may hold at most this many pixels.
constexpr qint64 maxRenderingPixels = 24'000'000;

// The library finds a Data Matrix only when it lies near the middle of what
// it reads; it is also looked for on small tiles this far apart.
constexpr int matrixTileSide = 256;
constexpr int matrixTileStep = 96;

// Starts of tiles along a side, the last one ending at the side's end.
std::vector<int> tileStarts(int total)
{
    std::vector<int> starts;
    for (int start = 0; start + matrixTileSide < total; start += matrixTileStep)
        starts.push_back(start);
    starts.push_back(std::max(0, total - matrixTileSide));
    return starts;
}

// Confidence of a symbol ZXing located but could not decode.
constexpr double undecodedConfidence = 0.5;

// Confidence of an area of matrix-code modules no reader located (a damaged,
// faded or partly covered symbol): it is covered all the same.
constexpr double textureConfidence = 0.4;

// The linear formats whose results ZXing may compare with a stacked
// (multi-row) result: they are read without errored results, because the
// library cannot compare an errored stacked symbol with another one. Its
// reader of these formats may also hand back a symbol already counted as
// several rows; compared with an earlier reading of the same symbol, that
// aborts the process. They are read one symbol at a time and a symbol is
// taken from its first row, so that no reading is ever compared with another.
const ZXing::BarcodeFormats dataBarFormats = ZXing::BarcodeFormat::DataBar | ZXing::BarcodeFormat::DataBarExpanded;
const ZXing::BarcodeFormats otherLinearFormats = ZXing::BarcodeFormat::Codabar | ZXing::BarcodeFormat::Code39
    | ZXing::BarcodeFormat::Code93 | ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::EAN8
    | ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::ITF | ZXing::BarcodeFormat::UPCA | ZXing::BarcodeFormat::UPCE;

// One way of showing the image to the reader: a greyscale bitmap and the map
// from its pixels to the source image's.
struct Rendering {
    QImage grey;
    QTransform toSource;
    bool linearOnly = false;
};

struct Symbol {
    QRectF box;
    double confidence;
};

QPolygonF polygonOf(const ZXing::Position& position)
{
    QPolygonF polygon;
    for (int i = 0; i < 4; ++i)
        polygon << QPointF(position[i].x, position[i].y);
    return polygon;
}

// A linear code is located by the scan lines that read it, which may be a
// thin band along the bars: the band is grown across the bars, in the
// rendering's own frame, to the height the bars are likely to have.
QPolygonF grownLinearBand(const QPolygonF& band)
{
    // Corners run top-left, top-right, bottom-right, bottom-left along the
    // reading direction.
    const QPointF along = band[1] - band[0];
    const double length = std::hypot(along.x(), along.y());
    if (length < 1)
        return band;
    const QPointF across(-along.y() / length, along.x() / length);
    const QPointF side = band[3] - band[0];
    const double height = std::abs(side.x() * across.x() + side.y() * across.y());
    const double wanted = length * linearCodeHeightRatio;
    if (height >= wanted)
        return band;
    const QPointF grow = across * ((wanted - height) / 2);
    return QPolygonF { band[0] - grow, band[1] - grow, band[2] + grow, band[3] + grow };
}

// A stacked symbol may be reported where only some of its rows were read,
// and a linear one where its scan lines ran. The box grows, side by side,
// while the strip just outside it still holds ink: the quiet zone around a
// symbol stops it. It grows at most by its own size each way.
QRectF grownToInk(const QImage& grey, const QRectF& box)
{
    QRect r = box.toAlignedRect().intersected(grey.rect());
    if (r.isEmpty())
        return box;
    int darkest = 255, lightest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            darkest = std::min<int>(darkest, row[x]);
            lightest = std::max<int>(lightest, row[x]);
        }
    }
    if (lightest - darkest < 48)
        return box;
    const int threshold = (darkest + lightest) / 2;
    auto holdsInk = [&](const QRect& strip) {
        qint64 dark = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y) {
            const uchar* row = grey.constScanLine(y);
            for (int x = strip.left(); x <= strip.right(); ++x)
                dark += row[x] < threshold ? 1 : 0;
        }
        return dark * 20 > static_cast<qint64>(strip.width()) * strip.height();
    };
    const QRect limit = r.adjusted(-r.width(), -r.height(), r.width(), r.height()).intersected(grey.rect());
    const int step = std::max(2, std::min(r.width(), r.height()) / 16);
    for (bool grew = true; grew;) {
        grew = false;
        const QRect sides[]
            = { QRect(r.left(), r.top() - step, r.width(), step), QRect(r.left(), r.bottom() + 1, r.width(), step),
                  QRect(r.left() - step, r.top(), step, r.height()), QRect(r.right() + 1, r.top(), step, r.height()) };
        for (const QRect& side : sides) {
            const QRect strip = side.intersected(limit);
            if (strip.isEmpty() || r.contains(strip) || !holdsInk(strip))
                continue;
            r = r.united(strip);
            grew = true;
        }
    }
    return QRectF(r);
}

// Lines of text, seen as ink: rows holding ink (a line) apart from rows
// holding almost none (the space between lines), each line broken along its
// length by the spaces between letters and words. Neither a matrix code (no
// row of it is blank) nor a linear one (each bar runs unbroken along its
// length) looks so.
namespace textLines {

// A row with at most this share of its length in ink (stray pixels, the
// edge of a tilted line) counts as blank.
constexpr double blankInkShare = 0.01;
// Lines this thin that run unbroken are rules (an underline, a table's
// border), which text may hold; thicker unbroken ones are code.
constexpr int ruleThickness = 3;
// Breaks along a line that make it a line of letters.
constexpr int minimumBreaks = 2;
// Blank rows between the lines take at least this share of the block.
constexpr double minimumSpacingShare = 0.08;

// Whether the ink of a block, read with lines along `byRows` (rows, or
// columns for text turned a quarter), is lines of text.
bool linesOfText(const std::vector<char>& ink, int width, int height, bool byRows)
{
    const int lines = byRows ? height : width;
    const int length = byRows ? width : height;
    auto at = [&](int line, int along) {
        return ink[byRows ? std::size_t(line) * std::size_t(width) + std::size_t(along)
                          : std::size_t(along) * std::size_t(width) + std::size_t(line)];
    };
    const int blankLimit = std::max(1, static_cast<int>(blankInkShare * length));
    std::vector<char> inked(std::size_t(lines), 0);
    for (int i = 0; i < lines; ++i) {
        int count = 0;
        for (int j = 0; j < length && count <= blankLimit; ++j)
            count += at(i, j) ? 1 : 0;
        inked[std::size_t(i)] = count > blankLimit ? 1 : 0;
    }
    int first = 0;
    while (first < lines && !inked[std::size_t(first)])
        ++first;
    int last = lines - 1;
    while (last >= first && !inked[std::size_t(last)])
        --last;
    if (last - first < 2)
        return false;
    int blank = 0;
    int textLines = 0;
    for (int i = first; i <= last;) {
        if (!inked[std::size_t(i)]) {
            ++blank;
            ++i;
            continue;
        }
        const int top = i;
        while (i <= last && inked[std::size_t(i)])
            ++i;
        const int bottom = i - 1;
        // Breaks along the line: runs of places where none of its rows holds ink.
        int breaks = 0;
        bool inBreak = false;
        int start = -1;
        int end = -1;
        for (int j = 0; j < length; ++j) {
            bool any = false;
            for (int k = top; k <= bottom && !any; ++k)
                any = at(k, j);
            if (any) {
                if (start < 0)
                    start = j;
                end = j;
            }
        }
        // Bars run across the whole line, letters mostly do not.
        const int thickness = bottom - top + 1;
        int inkedPlaces = 0;
        int fullPlaces = 0;
        for (int j = start; j >= 0 && j <= end; ++j) {
            int span = 0;
            for (int k = top; k <= bottom; ++k)
                span += at(k, j) ? 1 : 0;
            const bool any = span > 0;
            if (!any && !inBreak)
                ++breaks;
            inBreak = !any;
            inkedPlaces += any ? 1 : 0;
            fullPlaces += span * 10 >= thickness * 9 ? 1 : 0;
        }
        if (thickness > ruleThickness && fullPlaces * 10 >= inkedPlaces * 8)
            return false; // bars
        if (breaks >= minimumBreaks)
            ++textLines;
        else if (bottom - top + 1 > ruleThickness)
            return false; // a solid block: a code, or part of one
    }
    return textLines >= 2 && blank >= minimumSpacingShare * (last - first + 1);
}

// Whether `area` of `grey` is lines of text, upright or turned a quarter.
bool heldIn(const QImage& grey, const QRectF& area)
{
    const QRect r = area.toAlignedRect().intersected(grey.rect());
    if (r.width() < 8 || r.height() < 8)
        return false;
    int darkest = 255, lightest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            darkest = std::min<int>(darkest, row[x]);
            lightest = std::max<int>(lightest, row[x]);
        }
    }
    if (lightest - darkest < 48)
        return false;
    const int threshold = (darkest + lightest) / 2;
    std::vector<char> ink(std::size_t(r.width()) * std::size_t(r.height()));
    qint64 dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = r.left(); x <= r.right(); ++x) {
            const bool isDark = row[x] < threshold;
            ink[std::size_t(y - r.top()) * std::size_t(r.width()) + std::size_t(x - r.left())] = isDark ? 1 : 0;
            dark += isDark ? 1 : 0;
        }
    }
    // Ink is what the background is not: light text on dark ground too.
    if (2 * dark > static_cast<qint64>(ink.size()))
        for (char& pixel : ink)
            pixel = pixel ? 0 : 1;
    return linesOfText(ink, r.width(), r.height(), true) || linesOfText(ink, r.width(), r.height(), false);
}

} // namespace textLines

QRectF pixelBounds(const QPolygonF& polygon)
{
    // Corners are pixel positions; the box includes the last pixel.
    const QRectF r = polygon.boundingRect();
    return QRectF(r.left(), r.top(), r.width() + 1, r.height() + 1);
}

// `box` grown along the reading direction `along` by the quiet zone of a
// code `length` long.
QRectF withQuietZone(const QRectF& box, QPointF along, double length)
{
    const double norm = std::hypot(along.x(), along.y());
    if (norm <= 0)
        return box;
    const double quiet = quietZoneShare * length;
    const double dx = std::abs(along.x()) / norm * quiet;
    const double dy = std::abs(along.y()) / norm * quiet;
    return box.adjusted(-dx, -dy, dx, dy);
}

ZXing::Results read(const QImage& grey, ZXing::BarcodeFormats formats, int maxSymbols, bool returnErrors)
{
    const bool dataBar = formats.testFlags(dataBarFormats);
    ZXing::DecodeHints hints;
    if (dataBar) {
        maxSymbols = 1;
        hints.setMinLineCount(1);
    }
    hints.setFormats(formats);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setTryDownscale(true);
    hints.setReturnErrors(returnErrors);
    hints.setMaxNumberOfSymbols(static_cast<uint8_t>(maxSymbols));
    try {
        const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
            static_cast<int>(grey.bytesPerLine()));
        return ZXing::ReadBarcodes(view, hints);
    } catch (const std::exception& e) {
        throw RecognitionError(std::string("Barcode detection failed: ") + e.what());
    }
}

void addSymbol(std::vector<Symbol>& found, const Rendering& rendering, const ZXing::Result& result, bool linear)
{
    QPolygonF polygon = polygonOf(result.position());
    if (linear) {
        const QPointF along = polygon[1] - polygon[0];
        const QRectF bars = grownToInk(rendering.grey, pixelBounds(grownLinearBand(polygon)));
        const double length = std::abs(along.x()) >= std::abs(along.y()) ? bars.width() : bars.height();
        polygon = QPolygonF(withQuietZone(bars, along, length));
    }
    const QRectF box = pixelBounds(rendering.toSource.map(polygon));
    if (box.isEmpty())
        return;
    found.push_back({ box, result.isValid() ? 1.0 : undecodedConfidence });
}

// Matrix symbols are told apart by position inside the library, so one read
// returns them all, errored ones included.
void readMatrixSymbols(const Rendering& rendering, std::vector<Symbol>& found,
    ZXing::BarcodeFormats formats = ZXing::BarcodeFormat::MatrixCodes)
{
    for (const ZXing::Result& result : read(rendering.grey, formats, 0xff, true))
        addSymbol(found, rendering, result, false);
}

// Linear symbols are read one at a time: the library's comparison of two
// linear results is not defined for stacked symbols and aborts the process,
// and it is only reached when one read returns several results. Each symbol
// found is painted out of a working copy before the next read.
void readLinearSymbols(
    const Rendering& rendering, ZXing::BarcodeFormats formats, bool returnErrors, std::vector<Symbol>& found)
{
    QImage work = rendering.grey.copy();
    for (int i = 0; i < maxSymbolsPerGroup; ++i) {
        const ZXing::Results results = read(work, formats, 1, returnErrors);
        if (results.empty())
            return;
        const ZXing::Result& result = results.front();
        const QRectF band = grownToInk(work, pixelBounds(grownLinearBand(polygonOf(result.position()))));
        const QRect paint = band.adjusted(-3, -3, 3, 3).toAlignedRect().intersected(work.rect());
        if (paint.isEmpty())
            return;
        addSymbol(found, rendering, result, true);
        QPainter painter(&work);
        painter.fillRect(paint, Qt::white);
    }
}

QImage greyOf(const QImage& image)
{
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    // Transparent parts read as white paper.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

QImage inverted(const QImage& grey)
{
    QImage copy = grey.copy();
    copy.invertPixels();
    return copy;
}

// A code that touches the image's edge has lost its quiet zone, without
// which some symbologies are not located; every rendering gets a white margin.
constexpr int margin = 16;

Rendering withMargin(const QImage& grey, const QTransform& toSource)
{
    QImage canvas(grey.width() + 2 * margin, grey.height() + 2 * margin, QImage::Format_Grayscale8);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(margin, margin, grey);
    painter.end();
    return { canvas, QTransform::fromTranslate(-margin, -margin) * toSource, false };
}

// The image turned by `degrees` about its centre onto a white canvas large
// enough to hold it, with the map back to the source.
Rendering turned(const QImage& grey, double degrees)
{
    const QTransform turn = QTransform().rotate(degrees);
    const QRectF bounds = turn.mapRect(QRectF(grey.rect()));
    QImage canvas(bounds.size().toSize() + QSize(2, 2), QImage::Format_Grayscale8);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform toCanvas = turn * QTransform::fromTranslate(-bounds.left() + 1, -bounds.top() + 1);
    painter.setTransform(toCanvas);
    painter.drawImage(0, 0, grey);
    painter.end();
    return { canvas, toCanvas.inverted(), true };
}

// Symbols the second reader decodes in a rendering. A matrix symbol is
// located by its corners; a linear one by the scan lines that read it, so its
// box is grown across the bars to their height and the ink around them, and
// along them by the quiet zone.
void readSecondReaderSymbols(const Rendering& rendering, std::vector<Symbol>& found)
{
    for (const ZBarSymbol& symbol : zbarSymbols(rendering.grey)) {
        QRectF box = pixelBounds(symbol.points);
        if (symbol.linear) {
            const QPointF along = symbol.readAlongRows ? QPointF(1, 0) : QPointF(0, 1);
            // Corners in reading order: start, end, and the same two on the
            // other side of the scan lines.
            const QPolygonF band = symbol.readAlongRows
                ? QPolygonF { box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft() }
                : QPolygonF { box.topLeft(), box.bottomLeft(), box.bottomRight(), box.topRight() };
            const QRectF bars = grownToInk(rendering.grey, pixelBounds(grownLinearBand(band)));
            box = withQuietZone(bars, along, symbol.readAlongRows ? bars.width() : bars.height());
        }
        box = pixelBounds(rendering.toSource.map(QPolygonF(box)));
        if (!box.isEmpty())
            found.push_back({ box, 1.0 });
    }
}

// Boxes of one symbol found in several renderings, or read twice, become one.
std::vector<Symbol> merged(std::vector<Symbol> symbols)
{
    bool changed = true;
    while (changed) {
        changed = false;
        for (size_t i = 0; i < symbols.size() && !changed; ++i) {
            for (size_t j = i + 1; j < symbols.size() && !changed; ++j) {
                const QRectF overlap = symbols[i].box.intersected(symbols[j].box);
                const double smaller = std::min(
                    symbols[i].box.width() * symbols[i].box.height(), symbols[j].box.width() * symbols[j].box.height());
                if (overlap.isEmpty() || smaller <= 0 || overlap.width() * overlap.height() < 0.5 * smaller)
                    continue;
                symbols[i].box = symbols[i].box.united(symbols[j].box);
                symbols[i].confidence = std::max(symbols[i].confidence, symbols[j].confidence);
                symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(j));
                changed = true;
            }
        }
    }
    return symbols;
}

} // namespace

std::vector<ImageDetection> ZXingBarcodeReader::detectBarcodes(const QImage& image) const
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const QImage grey = greyOf(image);
    if (grey.isNull())
        throw RecognitionError("Barcode detection could not convert the image");

    std::vector<Rendering> renderings;
    renderings.push_back(withMargin(grey, QTransform()));
    // Light codes on dark ground.
    renderings.push_back(withMargin(inverted(grey), QTransform()));
    const qint64 pixels = static_cast<qint64>(grey.width()) * grey.height();
    if (std::min(grey.width(), grey.height()) < upscaleBelowSide && 4 * pixels <= maxRenderingPixels)
        renderings.push_back(withMargin(grey.scaled(grey.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
            QTransform::fromScale(0.5, 0.5)));
    // Scan lines run across and along the image; a linear code at an angle
    // between is read on a turned copy. Matrix codes are read at any angle.
    if (2 * pixels <= maxRenderingPixels)
        renderings.push_back(turned(grey, 45));

    std::vector<Symbol> found;
    for (const Rendering& rendering : renderings) {
        // A code read straight is not taken again from the turned copy,
        // whose box, turned back, would be larger than the code.
        std::vector<Symbol> more;
        if (!rendering.linearOnly)
            readMatrixSymbols(rendering, more);
        readLinearSymbols(rendering, otherLinearFormats, true, more);
        readLinearSymbols(rendering, dataBarFormats, false, more);
        for (Symbol& symbol : more) {
            const bool known = rendering.linearOnly && std::any_of(found.begin(), found.end(), [&](const Symbol& seen) {
                return seen.box.intersects(symbol.box);
            });
            if (!known)
                found.push_back(std::move(symbol));
        }
    }
    // The second reader follows its scan lines where ZXing found no start
    // pattern (a code on a curve, at an angle or blurred).
    readSecondReaderSymbols(renderings[0], found);
    if (pixels <= maxInvertedSecondReadPixels)
        readSecondReaderSymbols(renderings[1], found);

    if (grey.width() > matrixTileSide || grey.height() > matrixTileSide) {
        for (const int y : tileStarts(grey.height()))
            for (const int x : tileStarts(grey.width())) {
                const QRect tile = QRect(x, y, matrixTileSide, matrixTileSide).intersected(grey.rect());
                readMatrixSymbols(withMargin(grey.copy(tile), QTransform::fromTranslate(x, y)), found,
                    ZXing::BarcodeFormat::DataMatrix);
            }
    }

    // Matrix symbols whose finder patterns are damaged or covered, or that are
    // too faint or noisy for the library, still show their modules. The area
    // found is grown to the ink around it, since damage may split a symbol and
    // only part of it look like modules.
    // A symbol the library decoded is placed exactly already.
    for (const QRectF& area : moduleTextureRegions(grey)) {
        const bool decoded = std::any_of(found.begin(), found.end(),
            [&](const Symbol& symbol) { return symbol.confidence >= 1.0 && symbol.box.intersects(area); });
        if (decoded)
            continue;
        // Small print looks like modules to the locator; lines of text are
        // no code.
        const QRectF grown = grownToInk(grey, area);
        if (!textLines::heldIn(grey, grown))
            found.push_back({ grown, textureConfidence });
    }

    // Bars no reader decoded (a code too damaged, blurred or bent for both
    // readers) are covered whole all the same; where a reader did decode the
    // code, the bars' region still joins its box, so that no part of the
    // bars or their quiet zone is left.
    for (const QRectF& area : barTextureRegions(grey))
        if (!textLines::heldIn(grey, area))
            found.push_back({ area, textureConfidence });

    std::vector<ImageDetection> detections;
    const QRectF whole(QPointF(0, 0), QSizeF(image.size()));
    for (const Symbol& symbol : merged(std::move(found))) {
        const QRectF box = symbol.box.intersected(whole);
        if (!box.isEmpty())
            detections.push_back({ box, symbol.confidence });
    }
    return detections;
}

} // namespace veilbrook
