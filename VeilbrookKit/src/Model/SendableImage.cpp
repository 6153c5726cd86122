/*
 * Holds an image behind a shared pointer to const, so copies share the pixels; an empty pointer
 * reads as a null image.
 */
#include "VeilbrookKit/SendableImage.h"

namespace veilbrook {

SendableImage::SendableImage(QImage image)
    : m_image(std::make_shared<const QImage>(std::move(image)))
{
}

const QImage& SendableImage::cgImage() const
{
    static const QImage empty;
    return m_image ? *m_image : empty;
}

bool SendableImage::isNull() const
{
    return !m_image || m_image->isNull();
}

} // namespace veilbrook
