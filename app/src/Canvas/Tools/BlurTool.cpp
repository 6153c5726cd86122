/*
 * Previews a drag as a translucent grey area with a dashed edge, then adds a blur mark on release,
 * or treats a click as a selection.
 */
#include "Canvas/Tools/BlurTool.h"

#include <QPainter>

namespace veilbrook {

void BlurTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle&) const
{
    const QRectF r = spanned(from, to);
    QColor fill(Qt::gray);
    fill.setAlphaF(0.30F);
    painter.fillRect(r, fill);
    QPen pen(QColor(0x80, 0x80, 0x80), 1);
    pen.setDashPattern({ 4, 3 });
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inward keeps the 1-pixel pen inside the fill: a 100 wide drag is outlined at
    // 99.
    painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void BlurTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    press.model.addAnnotation(press.newMark(Annotation::Kind::blur));
}

} // namespace veilbrook
