/*
 * Previews a drag as a dark translucent area and adds a manual region on release, or treats a
 * click as a selection.
 */
#include "Canvas/Tools/RedactTool.h"

#include <QPainter>

namespace veilbrook {

void RedactTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle&) const
{
    QColor fill(Qt::black);
    // At 55% the image still shows through while the user aims; this fill never enters the model.
    fill.setAlphaF(0.55F);
    painter.fillRect(spanned(from, to), fill);
}

void RedactTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    // A drag wholly off the image adds nothing.
    if (const std::optional<QRectF> area = press.geometry.clampedRect(press.startSource(), press.endSource()))
        press.model.addManualRegion(*area);
}

} // namespace veilbrook
