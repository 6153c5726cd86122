#pragma once

#include <QImage>
#include <QRectF>

#include <vector>

namespace veilbrook {

// Finds the two-tone texture of square modules that matrix codes (QR, Data
// Matrix, Aztec and the like) are drawn with, whether or not a reader can
// locate or decode the symbol: a code with a scratched finder pattern, a
// smeared band, noise or low contrast is still found by its modules.
//
// The image is looked at in cells, at several scales so that modules from two
// to some tens of pixels wide are seen a few pixels wide. A cell is module
// texture when it has contrast, about as much dark as light, and edges that
// run in two perpendicular directions in about equal measure (photographed
// texture has edges in every direction; text is mostly light ground), and
// changes between dark and light as often along rows as along columns. Groups
// of such cells that fill a compact, squarish area, whose dark and light runs
// are alike in length (unlike bricks, tiles or text), are returned, grown by
// a cell, in pixels of the image.
std::vector<QRectF> moduleTextureRegions(const QImage& grey);

} // namespace veilbrook
