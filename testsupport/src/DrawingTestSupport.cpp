#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace veilbrook::testing {

QImage filledImage(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(color);
    return image;
}

QRect changedArea(const QImage& image, const QColor& background)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                area = area.united(QRect(x, y, 1, 1));
    return area;
}

QImage checkerboard(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, ((x / 2 + y / 2) % 2) ? Qt::black : Qt::white);
    return image;
}

::testing::AssertionResult colorNear(const QColor& actual, double red, double green, double blue, int tolerance)
{
    const int want[3] = { int(std::lround(red * 255)), int(std::lround(green * 255)), int(std::lround(blue * 255)) };
    const int got[3] = { actual.red(), actual.green(), actual.blue() };
    for (int i = 0; i < 3; ++i)
        if (std::abs(want[i] - got[i]) > tolerance)
            return ::testing::AssertionFailure()
                << "got (" << got[0] << ", " << got[1] << ", " << got[2] << "), want (" << want[0] << ", " << want[1]
                << ", " << want[2] << ") within " << tolerance;
    return ::testing::AssertionSuccess();
}

} // namespace veilbrook::testing
