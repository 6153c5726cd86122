/*
 * Builds recognised text lines with computed boxes, and white images to pass to the fake backends.
 */
#include "Support/ImageFakesSupport.h"

namespace veilbrook::testing {

RecognizedTextLine typedLine(const QString& text, QPointF origin, double wordWidth, double gap, double height)
{
    RecognizedTextLine line;
    line.text = text;
    double x = origin.x();
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        line.words.push_back({ word, QRectF(x, origin.y(), wordWidth, height) });
        x += wordWidth + gap;
    }
    // x stands one gap past the last word: two words at the default sizes leave it 100 along, and
    // the box is 90 wide.
    line.box = QRectF(origin.x(), origin.y(), x - gap - origin.x(), height);
    return line;
}

QImage blankImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    return image;
}

} // namespace veilbrook::testing
