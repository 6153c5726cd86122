#pragma once

#include <QImage>

#include <optional>

namespace veilbrook {

class ImageDownscaler {
public:
    // The image scaled so that its longer side is `maxDimension`, or the image
    // itself when it is no larger. Nothing for a maximum below 1 or an empty image.
    static std::optional<QImage> thumbnail(const QImage& image, int maxDimension);
};

} // namespace veilbrook
