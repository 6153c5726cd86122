#pragma once

#include <QImage>
#include <QPolygonF>

#include <vector>

namespace veilbrook {

// A symbol the ZBar reader decoded: the points where its scan lines read it
// (the corners of a matrix symbol), in pixels of the image read, and whether
// it is a linear code read along rows (bars upright) or along columns.
struct ZBarSymbol {
    QPolygonF points;
    bool linear = false;
    bool readAlongRows = true;
};

// Every symbol ZBar decodes in a greyscale image, all its symbologies on.
// ZBar follows scan lines across the whole image and reads linear codes
// that are photographed at an angle, on a curve or blurred where ZXing, which
// needs a straighter run of bars, may not. Throws `RecognitionError` when the
// reader cannot be set up.
std::vector<ZBarSymbol> zbarSymbols(const QImage& grey);

} // namespace veilbrook
