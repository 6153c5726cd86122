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

} // namespace veilbrook::testing
