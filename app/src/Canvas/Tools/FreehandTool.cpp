/*
 * Previews the collected pointer path as a polyline and stores it on release as a freehand mark in
 * source coordinates, or selects when the path is too short.
 */
#include "Canvas/Tools/FreehandTool.h"

#include <QPainter>
#include <QPainterPath>

namespace veilbrook {

void FreehandTool::paintPreview(
    QPainter& painter, QPointF /*from*/, QPointF /*to*/, const std::vector<QPointF>& path, const MarkStyle& style) const
{
    // front() on an empty vector is undefined, so this check must come first.
    if (path.empty())
        return;
    QPainterPath stroke(path.front());
    for (std::size_t i = 1; i < path.size(); ++i)
        stroke.lineTo(path[i]);
    QPen pen(style.color, 3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(stroke);
}

void FreehandTool::finish(const CanvasPress& press) const
{
    const std::size_t n = press.path.size();
    // A single point makes no line. With 5 points a click selects, while 9 points ending near
    // their start are kept, so a small closed loop survives.
    if (n < 2 || (press.isClick() && n < shortStrokePoints)) {
        press.selectionClick();
        return;
    }
    std::vector<QPointF> points;
    points.reserve(n);
    for (QPointF p : press.path)
        points.push_back(press.geometry.toSource(p));
    Annotation stroke = press.newMark(Annotation::Kind::freehand);
    // Both ends are read before the move below empties the local vector.
    stroke.start = points.front();
    stroke.end = points.back();
    stroke.points = std::move(points);
    stroke.strokeWidth = press.pixels(press.style.arrowStrokeWidth);
    press.model.addAnnotation(stroke);
}

} // namespace veilbrook
