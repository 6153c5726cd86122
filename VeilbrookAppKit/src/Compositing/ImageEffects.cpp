#include "VeilbrookAppKit/ImageEffects.h"

#include "VeilbrookKit/ImageRedactor.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace veilbrook::ImageEffects {

namespace {

// A Gaussian blur of the area. A wide one is made on a copy shrunk so that
// its standard deviation is a few pixels, then scaled back smoothly: what
// shrinking and enlarging add to the spread is small against the blur itself,
// and the cost no longer grows with the radius.
std::optional<QImage> blurredArea(const QImage& area, double sigma)
{
    constexpr double finestSigma = 4;
    if (sigma <= 2 * finestSigma)
        return ImageRedactor::gaussianBlurred(area, sigma);
    const double shrink = sigma / finestSigma;
    const QSize small(
        std::max(1, int(std::ceil(area.width() / shrink))), std::max(1, int(std::ceil(area.height() / shrink))));
    const QImage reduced = area.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const auto blurred = ImageRedactor::gaussianBlurred(reduced, finestSigma);
    if (!blurred)
        return std::nullopt;
    QImage full(area.size(), QImage::Format_RGBA8888_Premultiplied);
    if (full.isNull())
        return std::nullopt;
    full.fill(Qt::transparent);
    QPainter painter(&full);
    if (!painter.isActive())
        return std::nullopt;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(0, 0, area.width(), area.height()), *blurred);
    painter.end();
    return full;
}

} // namespace

double blurRadius(double radius, int minDimension)
{
    return radius > 0 ? radius : std::max(minDimension * 0.02, 6.0);
}

QImage blur(const QImage& image, const std::vector<QRectF>& regions, double radius)
{
    if (regions.empty() || image.isNull())
        return image;
    QImage surface = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (surface.isNull())
        return image;
    const double sigma = blurRadius(radius, std::min(surface.width(), surface.height()));
    // The kernel reaches 4 standard deviations: an area of the image that far
    // around a rectangle blurs it exactly as the whole image would, edges of
    // the image repeated as before. A frame of a video pays for its patches
    // only.
    const int reach = static_cast<int>(std::ceil(4 * sigma)) + 2;
    const QRect bounds(0, 0, surface.width(), surface.height());
    const QImage sharp = surface;
    QPainter painter(&surface);
    if (!painter.isActive())
        return image;
    // The blurred pixels replace the sharp ones, translucent ones included.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRectF& region : regions) {
        const QRectF rect = region.normalized().intersected(QRectF(bounds));
        if (rect.isEmpty())
            continue;
        const QRect around = rect.toAlignedRect().adjusted(-reach, -reach, reach, reach).intersected(bounds);
        const auto blurred = blurredArea(sharp.copy(around), sigma);
        if (!blurred)
            continue; // left sharp: an editor mark, not a redaction
        painter.drawImage(rect, *blurred, rect.translated(-around.topLeft()));
    }
    painter.end();
    return surface;
}

} // namespace veilbrook::ImageEffects
