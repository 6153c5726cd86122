/*
 * Previews a drag as a solid rectangle and adds a filled box on release, or treats a click as a
 * selection.
 */
#include "Canvas/Tools/FilledBoxTool.h"

#include <QPainter>

namespace veilbrook {

void FilledBoxTool::paintPreview(
    QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>&, const MarkStyle& style) const
{
    painter.fillRect(spanned(from, to), style.color);
}

void FilledBoxTool::finish(const CanvasPress& press) const
{
    if (press.isClick()) {
        press.selectionClick();
        return;
    }
    Annotation box = press.newMark(Annotation::Kind::box);
    // The kind is the same as the outlined box's; this flag makes it solid.
    box.filled = true;
    press.model.addAnnotation(box);
}

} // namespace veilbrook
