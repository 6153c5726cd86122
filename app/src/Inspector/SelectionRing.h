#pragma once

#include <QRectF>

class QPainter;

namespace veilbrook {

// The ring that marks the chosen card or swatch: inside the rectangle's edge,
// two pixels in the accent colour when chosen, else one pixel in the
// secondary colour at 28 % opacity.
void paintSelectionRing(QPainter& painter, const QRectF& rect, bool selected, qreal cornerRadius);

} // namespace veilbrook
