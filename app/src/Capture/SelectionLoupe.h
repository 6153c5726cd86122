#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>

class QPainter;

namespace veilbrook {

// The magnifier of an area selection: a round view of the pixels of a
// captured frame around a point, drawn without smoothing, with a crosshair, a
// marker on the point and a label with its coordinates. Keeps no state.
namespace SelectionLoupe {

inline constexpr double standardDiameter = 128;
inline constexpr double standardMagnification = 8;

// The square of `frameSize` pixels the loupe shows for `cursor` (points of the
// frame; `imageScale` pixels per point): (diameter ÷ magnification) ×
// imageScale pixels a side, centred on the point but kept inside the frame,
// grown to whole pixels and cut to the frame. Empty when nothing can be
// sampled (a non-finite input, an empty frame, no positive size).
QRect sampledSquare(
    const QSize& frameSize, const QPointF& cursor, double imageScale, double diameter, double magnification);

// The whole-number part of `value`, truncated toward zero; "—" for a value
// that is not finite, the nearest end of the 64-bit range beyond it.
QString wholePart(double value);

// "x, y" with the whole-number parts of the point, truncated toward zero;
// a coordinate that is not finite shows "—", one beyond the 64-bit range the
// nearest end of that range.
QString coordinateLabel(const QPointF& cursor);

// Draws the loupe centred on `centre` (the painter's coordinates, points).
void paint(QPainter& painter, const QPointF& centre, const QImage& frame, const QPointF& cursor, double imageScale,
    double diameter = standardDiameter, double magnification = standardMagnification);

} // namespace SelectionLoupe

} // namespace veilbrook
