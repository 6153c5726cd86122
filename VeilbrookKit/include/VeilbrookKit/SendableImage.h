#pragma once

#include <QImage>

namespace veilbrook {

// An immutable bitmap that may be handed between threads. QImage shares its
// pixels implicitly; this wrapper only ever hands out const access.
class SendableImage {
public:
    SendableImage() = default;
    explicit SendableImage(QImage image)
        : m_image(std::move(image))
    {
    }

    const QImage& cgImage() const { return m_image; }
    bool isNull() const { return m_image.isNull(); }

private:
    QImage m_image;
};

} // namespace veilbrook
