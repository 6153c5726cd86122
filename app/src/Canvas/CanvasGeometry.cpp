/*
 * Fits the image into the visible area and converts between source pixels and canvas points. The
 * layout step first picks the scale that fits, then derives the image frame and the scrollable
 * size from it. The conversions share one frame, scale and padding, so toSource undoes canvasPoint
 * while the scale is above the floor. The free functions turn a selection into corners in source
 * pixels and then into handle dots on the canvas.
 */
#include "Canvas/CanvasGeometry.h"

#include <algorithm>
#include <cmath>

namespace veilbrook {

CanvasGeometry::Layout CanvasGeometry::layout(
    QSizeF visible, QSizeF imageSize, double zoom, double topInset, double bottomInset)
{
    Layout out;
    const double w = imageSize.width();
    const double h = imageSize.height();
    // An image with an empty side keeps the fit scale of 1, as there is nothing to divide by.
    if (w > 0 && h > 0) {
        // The tighter direction decides: a 1600 × 800 image in an 840 × 640 area without insets
        // gives 800 / 1600 = 0.5 and 600 / 800 = 0.75, so 0.5 is used. The lower bounds of 1 keep
        // the scale above zero in a tiny window.
        const double across = std::max(visible.width() - fitMargin, 1.0) / w;
        const double down = std::max(std::max(visible.height() - topInset - bottomInset, 1.0) - fitMargin, 1.0) / h;
        out.fitScale = std::min(across, down);
    }
    out.scale = out.fitScale * zoom;
    const double dw = out.scale * w;
    const double dh = out.scale * h;
    // The content is at least as large as the visible area, so a small image can be centred across
    // it.
    out.contentSize = QSizeF(
        std::max(visible.width(), dw + fitMargin), std::max(visible.height(), topInset + dh + fitMargin + bottomInset));
    out.frame = QRectF((out.contentSize.width() - dw) / 2, topInset + imageGap, dw, dh);
    return out;
}

QRectF CanvasGeometry::canvasRect(const QRectF& r) const
{
    return { scale * (r.left() + padding) + frame.left(), scale * (r.top() + padding) + frame.top(), scale * r.width(),
        scale * r.height() };
}

QPointF CanvasGeometry::canvasPoint(QPointF p) const
{
    return { scale * (p.x() + padding) + frame.left(), scale * (p.y() + padding) + frame.top() };
}

QPointF CanvasGeometry::toSource(QPointF q) const
{
    const double s = scale > scaleFloor ? scale : scaleFloor;
    return { (q.x() - frame.left()) / s - padding, (q.y() - frame.top()) / s - padding };
}

std::optional<QRectF> CanvasGeometry::clampedRect(QPointF a, QPointF b) const
{
    const QRectF spanned(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
    if (!sourceSize)
        return spanned;
    const QRectF image(QPointF(0, 0), QSizeF(*sourceSize));
    const double left = std::max(spanned.left(), image.left());
    const double top = std::max(spanned.top(), image.top());
    const double right = std::min(spanned.right(), image.right());
    const double bottom = std::min(spanned.bottom(), image.bottom());
    // The comparisons are strict, so a span that only touches the image's edge gives a rectangle
    // of zero width or height, not nothing.
    if (right < left || bottom < top)
        return std::nullopt;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

double CanvasGeometry::defaultCounterRadius() const
{
    if (!sourceSize)
        return 22;
    // A 1000 × 800 image gives 24; when the shorter side is under 600, the minimum of 18 applies.
    return std::max(18.0, 0.03 * std::min(sourceSize->width(), sourceSize->height()));
}

std::array<QPointF, 4> selectionCorners(const SingleSelection& selection, double inset)
{
    const double left = std::min(selection.start.x(), selection.end.x()) - inset;
    const double top = std::min(selection.start.y(), selection.end.y()) - inset;
    const double right = std::max(selection.start.x(), selection.end.x()) + inset;
    const double bottom = std::max(selection.start.y(), selection.end.y()) + inset;
    return { QPointF(left, top), QPointF(right, top), QPointF(left, bottom), QPointF(right, bottom) };
}

std::vector<QPointF> handleCanvasPoints(const SingleSelection& selection, double inset, const CanvasGeometry& geometry)
{
    switch (selection.kind) {
    case SelectionKind::arrow:
        return { geometry.canvasPoint(selection.start), geometry.canvasPoint(selection.end) };
    case SelectionKind::freehand:
        return {};
    case SelectionKind::box:
    case SelectionKind::text:
    case SelectionKind::counter:
    case SelectionKind::region:
        break;
    }
    std::vector<QPointF> points;
    for (QPointF corner : selectionCorners(selection, inset))
        points.push_back(geometry.canvasPoint(corner));
    return points;
}

} // namespace veilbrook
