#pragma once

#include "VeilbrookAppKit/AnnotationCanvasModel.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>
#include <vector>

namespace veilbrook {

// Where the canvas shows the image in one layout pass, and the maps between
// source pixels (the model's space) and canvas points (the scrollable
// content's space). The shown image is the source with `padding` pixels of
// backdrop on every side.
struct CanvasGeometry {
    // Margin around the image, and the gap above it below the top inset.
    static constexpr double fitMargin = 40;
    static constexpr double imageGap = 20;
    // Display scales at or below this count as this.
    static constexpr double scaleFloor = 0.0001;

    // The image's rectangle in canvas points, and canvas points per image unit.
    QRectF frame;
    double scale = 1;
    // The model's backdrop margin and source size.
    double padding = 0;
    std::optional<QSize> sourceSize;

    // Lays an image of `imageSize` out in a visible area at a zoom (1 fits).
    struct Layout {
        double fitScale = 1;
        double scale = 1;
        QRectF frame;
        QSizeF contentSize;
    };
    static Layout layout(QSizeF visible, QSizeF imageSize, double zoom, double topInset, double bottomInset);

    QRectF canvasRect(const QRectF& source) const;
    QPointF canvasPoint(QPointF source) const;
    QPointF toSource(QPointF canvas) const;
    // The rectangle spanned by two source points, cut to the image when its
    // size is known; nothing when that leaves no overlap.
    std::optional<QRectF> clampedRect(QPointF a, QPointF b) const;
    // The radius of a new numbered step in source pixels.
    double defaultCounterRadius() const;
};

// The corners of the single selection's rectangle grown by its inset:
// top-left, top-right, bottom-left, bottom-right (source pixels).
std::array<QPointF, 4> selectionCorners(const SingleSelection& selection, double inset);
// Where the handle dots of a single selection lie, in canvas points.
std::vector<QPointF> handleCanvasPoints(const SingleSelection& selection, double inset, const CanvasGeometry& geometry);

} // namespace veilbrook
