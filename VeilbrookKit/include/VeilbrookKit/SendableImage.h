#pragma once

#include <QImage>

#include <memory>

namespace veilbrook {

// An immutable bitmap that may be handed between threads; it only ever hands
// out const access. The bitmap is held behind a shared pointer whose deleter
// is made where an image is made, so code that only passes texts along (the
// text form of the command-line tool) never refers to the image library.
class SendableImage {
public:
    SendableImage() = default;
    explicit SendableImage(QImage image);

    // An empty image when none is held.
    const QImage& cgImage() const;
    bool isNull() const;

private:
    std::shared_ptr<const QImage> m_image;
};

} // namespace veilbrook
