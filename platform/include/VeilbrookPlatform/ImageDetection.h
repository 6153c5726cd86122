#pragma once

#include <QRectF>

namespace veilbrook {

// Something found in a bitmap: its box in pixels of that bitmap (origin
// top-left) and the recogniser's confidence from 0 to 1.
struct ImageDetection {
    QRectF box;
    double confidence = 0;
};

} // namespace veilbrook
