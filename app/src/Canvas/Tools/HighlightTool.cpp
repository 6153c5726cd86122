/*
 * Previews a drag as a see-through fill and adds a highlight mark on release, or treats a click as
 * a selection.
 */
#include "Canvas/Tools/HighlightTool.h"

#include <QPainter>

namespace veilbrook {

void HighlightTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle& style) const
{
    QColor fill = style.color;
    // The opacity is set on a copy of the style's colour, so it affects the preview alone.
    fill.setAlphaF(0.35F);
    painter.fillRect(spanned(from, to), fill);
}

void HighlightTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    press.model.addAnnotation(press.newMark(Annotation::Kind::highlight));
}

} // namespace veilbrook
