#include "VeilbrookAppKit/ImageComposer.h"

#include "VeilbrookKit/ImageRedactor.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace veilbrook {

namespace {

QColor colorOf(const RGBA& c)
{
    auto unit = [](double v) { return static_cast<float>(std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0); };
    return QColor::fromRgbF(unit(c.red), unit(c.green), unit(c.blue), unit(c.alpha));
}

QColor grey(double level, double alpha = 1)
{
    return colorOf(RGBA(level, level, level, alpha));
}

// Halves away from zero, like the padding and title-bar rules ask.
qint64 roundedAtLeast(double value, qint64 floor)
{
    return std::max(static_cast<qint64>(std::round(value)), floor);
}

// Linear gradient through the stops, spread evenly from 0 to 1, along the
// backdrop's angle measured upward from the canvas's lower-left corner and
// extended beyond both ends.
void paintBackdrop(QPainter& painter, const GradientBackdrop& backdrop, int width, int height)
{
    const double angle = backdrop.angleDegrees * std::numbers::pi / 180;
    if (!std::isfinite(angle))
        return; // no gradient: the canvas stays transparent
    const QPointF from(0, height);
    const QPointF to(width * std::cos(angle), height - height * std::sin(angle));
    QLinearGradient gradient(from, to);
    gradient.setSpread(QGradient::PadSpread);
    const std::size_t n = backdrop.stops.size();
    const double last = static_cast<double>(std::max<std::size_t>(n, 2) - 1);
    QGradientStops stops;
    for (std::size_t i = 0; i < n; ++i)
        stops.append({ static_cast<double>(i) / last, colorOf(backdrop.stops[i]) });
    if (n == 1)
        stops.append({ 1.0, stops.front().second }); // one colour fills everything
    gradient.setStops(stops);
    painter.fillRect(QRectF(0, 0, width, height), gradient);
}

// The card's shadow: its shape in black at `opacity`, blurred and moved. A
// wide blur is made on a smaller copy and scaled back smoothly: the result
// is as soft, at a fraction of the cost on large canvases.
void paintShadow(QPainter& painter, const QPainterPath& card, QSize canvas, const Shadow& shadow, int padding)
{
    if (!(shadow.opacity > 0))
        return;
    // The blur radius is read the way drop shadows usually are: twice the
    // standard deviation of the Gaussian.
    const double sigma = std::isfinite(shadow.blurRatio) ? shadow.blurRatio * padding / 2 : 0;
    constexpr double finestSigma = 4;
    const double shrink = sigma > finestSigma ? sigma / finestSigma : 1;
    const QSize small(
        std::max(1, int(std::ceil(canvas.width() / shrink))), std::max(1, int(std::ceil(canvas.height() / shrink))));
    QImage layer(small, QImage::Format_RGBA8888_Premultiplied);
    if (layer.isNull())
        return;
    layer.fill(Qt::transparent);
    {
        QPainter shape(&layer);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.scale(double(small.width()) / canvas.width(), double(small.height()) / canvas.height());
        shape.fillPath(card, grey(0, std::min(shadow.opacity, 1.0)));
    }
    if (sigma > 0) {
        const auto blurred = ImageRedactor::gaussianBlurred(layer, sigma / shrink);
        if (!blurred)
            return;
        layer = *blurred;
    }
    // A positive offset lifts the shadow; the image's y axis points down.
    const double dy = std::isfinite(shadow.yOffsetRatio) ? -shadow.yOffsetRatio * padding : 0;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, dy, canvas.width(), canvas.height()), layer);
    painter.restore();
}

} // namespace

int ImageComposer::padding(double paddingRatio, int minDimension)
{
    return static_cast<int>(roundedAtLeast(paddingRatio * minDimension, 1));
}

int ImageComposer::titleBarHeight(int imageWidth, bool windowFrame)
{
    return windowFrame ? static_cast<int>(roundedAtLeast(imageWidth * 0.032, 24)) : 0;
}

std::optional<QImage> ImageComposer::compose(const QImage& image, const GradientBackdrop& backdrop, double paddingRatio,
    double cornerRadiusRatio, bool windowFrame, const Shadow& shadow)
{
    if (backdrop.isNone())
        return image;
    if (image.isNull() || !std::isfinite(paddingRatio) || paddingRatio < 0 || !std::isfinite(cornerRadiusRatio)
        || cornerRadiusRatio < 0)
        return std::nullopt;
    const int w = image.width();
    const int h = image.height();
    const int side = std::min(w, h);
    const qint64 p = roundedAtLeast(paddingRatio * side, 1);
    const qint64 t = windowFrame ? roundedAtLeast(w * 0.032, 24) : 0;
    const qint64 canvasWidth = w + 2 * p;
    const qint64 canvasHeight = h + t + 2 * p;
    constexpr qint64 limit = std::numeric_limits<int>::max() / 4;
    if (canvasWidth > limit || canvasHeight > limit || canvasWidth * canvasHeight > limit)
        return std::nullopt;

    QImage canvas(static_cast<int>(canvasWidth), static_cast<int>(canvasHeight), QImage::Format_RGBA8888_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::transparent);
    const QImage source = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (source.isNull())
        return std::nullopt;

    QPainter painter(&canvas);
    if (!painter.isActive())
        return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(painter, backdrop, canvas.width(), canvas.height());

    const QRectF cardRect(p, p, w, h + t);
    const double radius = std::min({ cornerRadiusRatio * side, cardRect.width() / 2, cardRect.height() / 2 });
    QPainterPath card;
    card.addRoundedRect(cardRect, radius, radius);

    paintShadow(painter, card, canvas.size(), shadow, static_cast<int>(p));
    // The card's own fill: the title bar when framed, black behind the image otherwise.
    painter.fillPath(card, windowFrame ? grey(0.94) : grey(0));

    // The image fills the card below the title bar, its outer corners rounded.
    const QRectF imageRect(p, p + t, w, h);
    QPainterPath imageArea;
    imageArea.addRect(imageRect);
    QBrush brush(source);
    brush.setTransform(QTransform::fromTranslate(imageRect.x(), imageRect.y()));
    painter.fillPath(card.intersected(imageArea), brush);

    if (windowFrame) {
        static const std::array<RGBA, 3> dots { RGBA(0.99, 0.37, 0.34, 1), RGBA(1.0, 0.74, 0.18, 1),
            RGBA(0.24, 0.79, 0.25, 1) };
        const double r = t * 0.16;
        const double y = p + t / 2.0;
        painter.setPen(Qt::NoPen);
        for (std::size_t i = 0; i < dots.size(); ++i) {
            painter.setBrush(colorOf(dots[i]));
            painter.drawEllipse(QPointF(p + 0.7 * t + static_cast<double>(i) * 3.4 * r, y), r, r);
        }
    }
    painter.end();
    return canvas;
}

} // namespace veilbrook
