/*
 * Previews an arrow drag as a plain line and, on release, adds an arrow mark to the model, or
 * hands a mere click to selection.
 */
#include "Canvas/Tools/ArrowTool.h"

#include <QPainter>

namespace veilbrook {

void ArrowTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle& style) const
{
    QPen pen(style.color, 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.drawLine(from, to);
}

void ArrowTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    Annotation arrow = press.newMark(Annotation::Kind::arrow);
    arrow.arrowHead = press.style.arrowHead;
    // The style's width is in display points, so it is converted for the mark.
    arrow.strokeWidth = press.pixels(press.style.arrowStrokeWidth);
    press.model.addAnnotation(arrow);
}

} // namespace veilbrook
