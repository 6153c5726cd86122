/*
 * Shrinks an image so that its longer side equals the given limit, keeping the proportions; one
 * already within the limit comes back as it is.
 */
#include "VeilbrookKit/ImageDownscaler.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace veilbrook {

std::optional<QImage> ImageDownscaler::thumbnail(const QImage& image, int maxDimension)
{
    if (maxDimension < 1 || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    const int longer = std::max(image.width(), image.height());
    if (longer <= maxDimension)
        return image;
    const double scale = static_cast<double>(maxDimension) / longer;
    // Each side is held at 1 or more: 2 by 3000 at a limit of 100 gives a width of 0.07, which
    // rounds to 0.
    const int width = std::max(1, static_cast<int>(std::round(image.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::round(image.height() * scale)));
    QImage thumb(width, height, QImage::Format_RGBA8888_Premultiplied);
    if (thumb.isNull())
        return std::nullopt;
    thumb.fill(Qt::transparent);
    QPainter painter(&thumb);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, width, height), image);
    painter.end();
    return thumb;
}

} // namespace veilbrook
