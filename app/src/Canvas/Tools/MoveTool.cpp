/*
 * Previews a drag as a blue dashed rubber band and on release selects the objects for that area,
 * or handles a click as a single selection.
 */
#include "Canvas/Tools/MoveTool.h"

#include <QPainter>

namespace veilbrook {

void MoveTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle&) const
{
    const QRectF r = spanned(from, to);
    QPen pen(QColor(0x0A, 0x84, 0xFF), 1);
    pen.setDashPattern({ 4, 3 });
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    QColor fill(0x0A, 0x84, 0xFF);
    fill.setAlphaF(0.08F);
    painter.fillRect(r, fill);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void MoveTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    const std::optional<QRectF> area = press.geometry.clampedRect(press.startSource(), press.endSource());
    // A band wholly off the image has no area; the model is still called, with an empty rectangle
    // and the state of Shift.
    press.model.selectObjects(area.value_or(QRectF()), press.shift);
}

} // namespace veilbrook
