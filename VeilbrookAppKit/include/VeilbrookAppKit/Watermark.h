#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>

namespace veilbrook {

// The user's mark on exported images: a small dark capsule in the
// bottom-right corner holding the logo followed by the text. Keeps no state.
class Watermark {
public:
    struct Content {
        std::optional<QImage> logo;
        // As the user typed it.
        QString text;

        // `text` without leading and trailing white space and line breaks.
        QString trimmedText() const;
        // No logo and nothing left of the text.
        bool isEmpty() const;

        friend bool operator==(const Content&, const Content&) = default;
    };

    // Where the parts of the capsule go on an image, in its pixels (origin
    // top-left).
    struct Layout {
        double fontSize = 0;
        double margin = 0;
        QRectF capsule;
        // Empty without a logo.
        QRectF logo;
        // Baseline origin of the text, which is absent when the text is.
        QPointF textOrigin;
        QString text;
    };

    // The image with the capsule drawn in, of the same size. The image itself
    // when there is nothing to draw, when the capsule would be wider than half
    // the image or taller than a quarter of it, or when drawing fails.
    static QImage stamp(const QImage& image, const Content& content);

    // The capsule's layout on an image of that size; nothing when nothing
    // would be drawn.
    static std::optional<Layout> layout(QSize imageSize, const Content& content);

    // min(0.026 × the shorter side, 32), at least 11.
    static double fontSize(int minDimension);
    // max(0.022 × the shorter side, 8).
    static double margin(int minDimension);
};

} // namespace veilbrook
