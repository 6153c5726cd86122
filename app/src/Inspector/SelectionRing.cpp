/*
 * Strokes a rounded outline, heavier when chosen, and gives the painter back in its earlier state.
 */
#include "Inspector/SelectionRing.h"

#include "DesignSystem/DesignPalette.h"

#include <QPainter>

namespace veilbrook {

void paintSelectionRing(QPainter& painter, const QRectF& rect, bool selected, qreal cornerRadius)
{
    QColor colour = selected ? DesignPalette::accent() : DesignPalette::secondary();
    if (!selected)
        colour.setAlphaF(0.28F);
    const qreal width = selected ? 2 : 1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so stepping in by half the width keeps the whole stroke inside.
    const qreal inset = width / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
    painter.restore();
}

} // namespace veilbrook
