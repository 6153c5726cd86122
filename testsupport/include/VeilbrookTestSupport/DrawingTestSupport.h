#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <string>

namespace veilbrook::testing {

// A bitmap of the drawing format filled with one colour.
QImage filledImage(int width, int height, const QColor& color = Qt::white);

// The smallest rectangle holding every pixel that differs from `background`.
QRect changedArea(const QImage& image, const QColor& background = Qt::white);

// A picture with detail everywhere: a checkerboard of black and white
// 2-pixel squares, in the drawing format.
QImage checkerboard(int width, int height);

// Each 8-bit component within `tolerance` of the colour given in 0…1 terms.
::testing::AssertionResult colorNear(const QColor& actual, double red, double green, double blue, int tolerance = 2);

// A chart on a screen, photographed: turned by `degrees`, softened, lit
// unevenly, grainy; 1600 by 1200 pixels. Row i (0 to 23) holds the invented
// number (415) 555-02{i+20}, the date 07/{i+2}/2019 and the address
// rec{i+20}@sample.org.
QImage photographedScreen(double degrees);

} // namespace veilbrook::testing
