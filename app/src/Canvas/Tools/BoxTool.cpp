/*
 * Previews a drag as a square-cornered outline and adds an unfilled box mark on release, or treats
 * a click as a selection.
 */
#include "Canvas/Tools/BoxTool.h"

#include <QPainter>

namespace veilbrook {

void BoxTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle& style) const
{
    QPen pen(style.color, 2);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 2-pixel pen straddles its path, so each side moves in by 1 to stay inside the drag: 100
    // by 60 is drawn as 98 by 58.
    painter.drawRect(spanned(from, to).adjusted(1, 1, -1, -1));
}

void BoxTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    Annotation box = press.newMark(Annotation::Kind::box);
    box.strokeWidth = press.pixels(press.style.shapeStrokeWidth);
    press.model.addAnnotation(box);
}

} // namespace veilbrook
