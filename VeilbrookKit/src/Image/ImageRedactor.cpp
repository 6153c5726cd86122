/*
 * Covers the enabled region findings of an image and encodes the result as PNG. flattened converts
 * the image to four-byte premultiplied pixels, gathers the padded and clipped boxes, then paints
 * them one after another in the chosen style. For blur and pixelate the whole surface is filtered
 * before painting starts, and the boxes are cut out of that filtered copy. Labels come last, over
 * boxes that are already filled. redact chains flattened and encodePNG, and a failure in either
 * comes back as an empty optional.
 */
#include "VeilbrookKit/ImageRedactor.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace veilbrook {

namespace {

constexpr double padding = 2.0;
const RGBA defaultGradientStart(0.58, 0.58, 0.61, 1);
const RGBA defaultGradientEnd(0.88, 0.88, 0.91, 1);

QColor colorOf(const RGBA& c)
{
    // fromRgbF expects components from 0 to 1, so 1.2 is drawn as 1 and -0.1 as 0.
    auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    return QColor::fromRgbF(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

QColor grey(double level)
{
    return colorOf(RGBA(level, level, level, 1));
}

// Square cells of side `scale`, laid out around the point (150, 150) counted
// from the lower-left corner; each cell takes the mean colour of its pixels,
// the image's edge pixels repeated beyond the edge.
std::optional<QImage> pixelated(const QImage& surface, double scale)
{
    const int w = surface.width();
    const int h = surface.height();
    // The new image starts with undefined pixels. The cells below run without gaps from at or
    // before 0 to at or past the far edge, so each pixel is written once.
    QImage out(surface.size(), surface.format());
    // A scale of zero or less would keep the loops below from ever reaching the far edge.
    if (out.isNull() || scale < 1)
        return std::nullopt;
    // Gives the cell edge at or just before 0 for a grid with one cell centred on `centre`. With
    // centre 150 and scale 8, fmod(146, 8) is 2, so the first edge is -6 and a later cell runs
    // from 146 to 154. A negative centre needs no shift, as fmod keeps its sign.
    auto firstEdge = [scale](double centre) {
        const double edge = std::fmod(centre - scale / 2, scale);
        return edge > 0 ? edge - scale : edge;
    };
    const double x0 = firstEdge(150.0);
    // Image rows count from the top, so 150 above the lower edge is row h - 150.
    const double y0 = firstEdge(static_cast<double>(h) - 150.0);
    for (double top = y0; top < h; top += scale) {
        // With a fractional scale the cells differ by a pixel in size, but neighbours floor the
        // same edge and so neither overlap nor leave a gap.
        const int rowFrom = static_cast<int>(std::floor(top));
        const int rowTo = static_cast<int>(std::floor(top + scale));
        for (double left = x0; left < w; left += scale) {
            const int colFrom = static_cast<int>(std::floor(left));
            const int colTo = static_cast<int>(std::floor(left + scale));
            const int y1 = std::max(rowFrom, 0), y2 = std::min(rowTo, h);
            const int xa = std::max(colFrom, 0), xb = std::min(colTo, w);
            // A cell from -7.5 to 0.5 floors to -8 and 0 and holds no image pixel; going on would
            // divide by a zero weight.
            if (y1 >= y2 || xa >= xb)
                continue;
            // Pixels beyond the edge repeat the edge pixel: weight edge rows and columns by how often they repeat.
            double sum[4] = { 0, 0, 0, 0 };
            double weight = 0;
            for (int y = y1; y < y2; ++y) {
                // For a cell from row -6 to row 2, row 0 counts 1 + 6 = 7 times and row 1 once,
                // together the full 8 rows.
                const double wy = 1.0 + (y == 0 ? -rowFrom : 0) + (y == h - 1 ? rowTo - h : 0);
                const uchar* line = surface.constScanLine(y);
                for (int x = xa; x < xb; ++x) {
                    const double wx = 1.0 + (x == 0 ? -colFrom : 0) + (x == w - 1 ? colTo - w : 0);
                    const double k = wx * wy;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += k * line[4 * x + c];
                    weight += k;
                }
            }
            uchar mean[4];
            for (int c = 0; c < 4; ++c)
                mean[c] = static_cast<uchar>(std::lround(sum[c] / weight));
            for (int y = y1; y < y2; ++y) {
                uchar* line = out.scanLine(y);
                for (int x = xa; x < xb; ++x)
                    std::copy(mean, mean + 4, line + 4 * x);
            }
        }
    }
    return out;
}

// Draws `token` centred in `rect` unless it does not fit the box or its ink
// would run into a label drawn before (boxes may overlap); the ink drawn is
// added to `drawn`.
void drawToken(const QString& token, const QRectF& rect, QPainter& painter, std::vector<QRectF>& drawn)
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(ImageRedactor::tokenFontSize(rect.height())))));
    const QFontMetricsF metrics(font);
    const QRectF ink = metrics.tightBoundingRect(token);
    if (ink.width() > 0.95 * rect.width())
        return;
    // The measured ink is centred in the box.
    const double x = rect.center().x() - ink.width() / 2 - ink.x();
    // tightBoundingRect is relative to the text origin on the baseline, so its own offset is taken
    // off again. Ink from -12 to 0 in a box centred at 50 gives the baseline 50 - 6 + 12 = 56, and
    // the ink lies from 44 to 56.
    const double baseline = rect.center().y() - ink.height() / 2 - ink.y();
    const QRectF placed = ink.translated(x, baseline).adjusted(-1, -1, 1, 1);
    // The earlier box keeps its label; the later one stays filled but blank.
    if (std::ranges::any_of(drawn, [&](const QRectF& other) { return other.intersects(placed); }))
        return;
    drawn.push_back(placed);
    painter.save();
    painter.setFont(font);
    painter.setPen(grey(0.08));
    painter.drawText(QPointF(x, baseline), token);
    painter.restore();
}

} // namespace

// Half the box height, held between 7 and 30: a box 40 high gives 20, one 10 high gives 7, one 100
// high gives 30.
double ImageRedactor::tokenFontSize(double boxHeight)
{
    return std::max(std::min(boxHeight / 2, 30.0), 7.0);
}
// Three percent of the shorter side, so 30 for 1000 pixels; below 200 pixels the floor of 6
// applies.
double ImageRedactor::blurRadius(int minDimension)
{
    return std::max(minDimension * 0.03, 6.0);
}
// For 1000 pixels the cells are 35 wide. The floor of 8 also keeps the value above the minimum of
// 1 that pixelated accepts.
double ImageRedactor::pixelateScale(int minDimension)
{
    return std::max(minDimension * 0.035, 8.0);
}

std::optional<QImage> ImageRedactor::gaussianBlurred(const QImage& image, double radius)
{
    // The negated comparison also turns away a NaN radius. The depth must be 32 because the pixels
    // are handed to OpenCV as four bytes each.
    if (image.isNull() || image.depth() != 32 || !(radius > 0))
        return std::nullopt;
    try {
        QImage out(image.size(), image.format());
        if (out.isNull())
            return std::nullopt;
        // Wraps the image's memory without copying. cv::Mat takes no const pointer, hence the
        // cast; the blur only reads from it.
        const cv::Mat in(image.height(), image.width(), CV_8UC4, const_cast<uchar*>(image.constBits()),
            static_cast<size_t>(image.bytesPerLine()));
        // This header lies over the memory of `out`. Its size and type must match the input, or
        // OpenCV would allocate a new buffer and `out` would stay unwritten.
        cv::Mat result(out.height(), out.width(), CV_8UC4, out.bits(), static_cast<size_t>(out.bytesPerLine()));
        // A zero kernel size lets OpenCV derive it from `radius`, which serves as the standard
        // deviation.
        cv::GaussianBlur(in, result, cv::Size(0, 0), radius, radius, cv::BORDER_REPLICATE);
        return out;
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}

std::optional<QImage> ImageRedactor::flattened(const QImage& image, const std::vector<DetectedEntity>& entities,
    RedactionStyle style, std::optional<RGBA> fill, std::optional<std::pair<RGBA, RGBA>> gradientColors,
    const std::optional<QHash<QUuid, QString>>& tokens) const
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    // The filters rely on four bytes per pixel. Premultiplied values also let them average colours
    // without transparent pixels tinting the result.
    QImage surface = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (surface.isNull())
        return std::nullopt;
    surface.detach();
    const QRectF bounds(0, 0, surface.width(), surface.height());

    std::vector<std::pair<QRectF, QUuid>> boxes;
    for (const DetectedEntity& e : entities) {
        if (!e.isEnabled || !e.locus.isRegion())
            continue;
        // A region of 10 by 10 at (20, 20) becomes 14 by 14 at (18, 18). One wholly outside the
        // image becomes empty but stays in the list, so the loops below test for that.
        const QRectF grown = e.locus.rect().adjusted(-padding, -padding, padding, padding);
        boxes.emplace_back(grown.intersected(bounds), e.id);
    }
    if (boxes.empty())
        return surface;

    // Filtering has to come before the painter touches the surface; otherwise fills already drawn
    // would be blurred into the boxes.
    std::optional<QImage> filtered;
    if (style == RedactionStyle::blur)
        filtered = gaussianBlurred(surface, blurRadius(std::min(surface.width(), surface.height())));
    else if (style == RedactionStyle::pixelate)
        filtered = pixelated(surface, pixelateScale(std::min(surface.width(), surface.height())));

    QPainter painter(&surface);
    if (!painter.isActive())
        return std::nullopt;
    painter.setPen(Qt::NoPen);
    for (const auto& [rect, id] : boxes) {
        if (rect.isEmpty())
            continue;
        switch (style) {
        case RedactionStyle::solid:
            painter.fillRect(rect, colorOf(fill.value_or(RGBA(0, 0, 0, 1))));
            break;
        case RedactionStyle::gradient: {
            const auto [start, end] = gradientColors.value_or(std::pair { defaultGradientStart, defaultGradientEnd });
            QLinearGradient gradient(rect.bottomLeft(), rect.topRight());
            gradient.setColorAt(0, colorOf(start));
            gradient.setColorAt(1, colorOf(end));
            painter.fillRect(rect, gradient);
            break;
        }
        case RedactionStyle::blur:
        case RedactionStyle::pixelate:
            // The filtered pixels replace the original ones, so nothing of them
            // shows through where the image is translucent. Without a filtered
            // image the box is black: the pixels never stay readable.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            // Source and target rectangle are the same because the filtered image has the
            // surface's size, so pixels keep their place.
            if (filtered)
                painter.drawImage(rect, *filtered, rect);
            else
                painter.fillRect(rect, Qt::black);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            break;
        }
    }

    if (tokens && (style == RedactionStyle::solid || style == RedactionStyle::gradient)) {
        painter.setRenderHint(QPainter::TextAntialiasing);
        // Every labelled box is filled before any label is drawn, so that a
        // box overlapping another never cuts through the other's label.
        for (const auto& [rect, id] : boxes)
            if (!rect.isEmpty() && tokens->contains(id))
                painter.fillRect(rect, grey(0.97));
        std::vector<QRectF> drawn;
        for (const auto& [rect, id] : boxes) {
            const auto token = tokens->constFind(id);
            if (token == tokens->constEnd() || rect.isEmpty())
                continue;
            drawToken(*token, rect, painter, drawn);
        }
    }
    // The painter must let go of the surface before it is returned.
    painter.end();
    return surface;
}

std::optional<QByteArray> ImageRedactor::redact(
    const QImage& image, const std::vector<DetectedEntity>& entities, std::optional<RGBA> fill) const
{
    const auto painted = flattened(image, entities, RedactionStyle::solid, fill);
    if (!painted)
        return std::nullopt;
    return encodePNG(*painted);
}

// An image without text keys is passed on as it is; otherwise a new image is built over the raw
// pixels, and copy() gives it memory of its own.
std::optional<QByteArray> ImageRedactor::encodePNG(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    // A bare copy of the pixels: no text chunks ride along.
    QImage bare = image.textKeys().isEmpty()
        ? image
        : QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format()).copy();
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    // Qt's default zlib level; the same pixels always give the same bytes.
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bare))
        return std::nullopt;
    return data;
}

} // namespace veilbrook
