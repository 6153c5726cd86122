/*
 * Replaces chosen rectangles of a picture with the same area of a copy blurred as a whole, leaving
 * the pixels outside them as they were.
 */
#include "VeilbrookAppKit/ImageEffects.h"

#include "VeilbrookKit/ImageRedactor.h"

#include <QPainter>

#include <algorithm>

namespace veilbrook::ImageEffects {

// A positive radius is used as given. Otherwise it is 2 % of the smaller side, at least 6: 1000
// pixels give 20, while 200 give 6 instead of 4.
double blurRadius(double radius, int minDimension)
{
    return radius > 0 ? radius : std::max(minDimension * 0.02, 6.0);
}

QImage blur(const QImage& image, const std::vector<QRectF>& regions, double radius)
{
    if (regions.empty())
        return image;
    if (image.isNull())
        return image;
    QImage surface = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (surface.isNull())
        return image;
    // Converting an image already in this format shares its pixels; the surface needs its own
    // before it is drawn on.
    surface.detach();
    const auto blurred
        = ImageRedactor::gaussianBlurred(surface, blurRadius(radius, std::min(surface.width(), surface.height())));
    if (!blurred)
        return surface;

    const QRectF bounds(0, 0, surface.width(), surface.height());
    QPainter painter(&surface);
    if (!painter.isActive())
        return image;
    // The blurred pixels replace the sharp ones, translucent ones included.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRectF& region : regions) {
        const QRectF rect = region.normalized().intersected(bounds);
        if (rect.isEmpty())
            continue;
        painter.drawImage(rect, *blurred, rect);
    }
    painter.end();
    return surface;
}

} // namespace veilbrook::ImageEffects
