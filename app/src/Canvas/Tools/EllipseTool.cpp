/*
 * Previews a drag as an outlined ellipse and adds an ellipse mark on release, or treats a click as
 * a selection.
 */
#include "Canvas/Tools/EllipseTool.h"

#include <QPainter>

namespace veilbrook {

void EllipseTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle& style) const
{
    QPen pen(style.color, 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Moving each side in by 1 keeps the 2-pixel pen inside the dragged rectangle: 100 by 60 is
    // drawn as 98 by 58.
    painter.drawEllipse(spanned(from, to).adjusted(1, 1, -1, -1));
}

void EllipseTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    Annotation ellipse = press.newMark(Annotation::Kind::ellipse);
    ellipse.strokeWidth = press.pixels(press.style.shapeStrokeWidth);
    press.model.addAnnotation(ellipse);
}

} // namespace veilbrook
