/*
 * Supplies what the canvas tools share: measuring a finished press, selecting at its release point
 * and starting a new mark from its two ends.
 */
#include "Canvas/CanvasTool.h"

#include "DesignSystem/Color.h"
#include "VeilbrookAppKit/CanvasMarks.h"

#include <QLineF>
#include <QPainter>

#include <cmath>

namespace veilbrook {

double CanvasPress::distance() const
{
    return QLineF(start, end).length();
}

void CanvasPress::selectionClick() const
{
    model.selectObject(endSource(), shift);
}

double CanvasPress::pixels(double display) const
{
    return CanvasMarks::pixelsFromDisplay(display, geometry.scale);
}

Annotation CanvasPress::newMark(Annotation::Kind kind) const
{
    Annotation a;
    a.id = QUuid::createUuid();
    a.kind = kind;
    a.start = startSource();
    a.end = endSource();
    a.color = Color::rgba(style.color);
    a.fontName = QStringLiteral("Helvetica-Bold");
    return a;
}

// Draws nothing, so a tool without a drag preview need not override it.
void CanvasTool::paintPreview(QPainter&, QPointF, QPointF, const std::vector<QPointF>&, const MarkStyle&) const
{
}

QRectF CanvasTool::spanned(QPointF from, QPointF to)
{
    // Sorting the coordinates keeps the width and height from going negative when a drag runs up
    // or to the left.
    return QRectF(QPointF(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
        QPointF(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
}

} // namespace veilbrook
