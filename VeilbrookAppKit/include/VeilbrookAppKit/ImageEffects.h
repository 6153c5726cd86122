#pragma once

#include <QImage>
#include <QRectF>

#include <vector>

namespace veilbrook {

// Effects on parts of an image for the editor's marks (not for redaction).
namespace ImageEffects {

// The rectangles (pixels, origin top-left) blurred with a Gaussian of
// `radius`, or of the default radius when `radius` is 0 or less; each is cut
// to the image, without padding. Never fails: without rectangles the image
// itself comes back, and a blur that cannot be made leaves the pixels as
// they were.
QImage blur(const QImage& image, const std::vector<QRectF>& regions, double radius);

// `radius` when above 0, else max(0.02 × the shorter side, 6).
double blurRadius(double radius, int minDimension);

} // namespace ImageEffects
} // namespace veilbrook
