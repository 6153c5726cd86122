#pragma once

#include "Canvas/CanvasGeometry.h"
#include "Canvas/EditorTool.h"
#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/AnnotationCanvasModel.h"

#include <QColor>
#include <QPointF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QPainter;

namespace veilbrook {

// The style of the next mark drawn: the toolbar's choices. Sizes and widths
// are display points.
struct MarkStyle {
    QColor color = QColor(0xC6, 0x7B, 0x2A);
    double textSize = 22;
    QString textFont = QStringLiteral("Helvetica-Bold");
    Annotation::ArrowHead arrowHead = Annotation::ArrowHead::standard;
    double arrowStrokeWidth = 4;
    double shapeStrokeWidth = 3;
};

// A finished press that drew, clicked or opened a label, as a tool sees it.
// Points are canvas points unless named source.
struct CanvasPress {
    // At most this far from its start (in canvas points) a press is a click.
    static constexpr double clickDistance = 4;

    AnnotationCanvasModel& model;
    const CanvasGeometry& geometry;
    QPointF start;
    QPointF end;
    // The pointer's path while a path-collecting tool dragged, press point first.
    const std::vector<QPointF>& path;
    // Shift was held when the press ended.
    bool shift = false;
    const MarkStyle& style;
    // Opens the text field for a new label at a source point shown at a canvas point.
    std::function<void(QPointF source, QPointF canvas)> openTextField;

    QPointF startSource() const { return geometry.toSource(start); }
    QPointF endSource() const { return geometry.toSource(end); }
    double distance() const;
    bool isClick() const { return distance() <= clickDistance; }
    // Selects what lies under the release point (Shift toggles).
    void selectionClick() const;
    // A toolbar width in source pixels at the press's display scale.
    double pixels(double display) const;
    // A new mark of a kind spanning the press, in the style's colour.
    Annotation newMark(Annotation::Kind kind) const;
};

// What one editor tool does on the canvas: its drag preview and what a
// finished press makes.
class CanvasTool {
public:
    virtual ~CanvasTool() = default;
    virtual EditorTool tool() const = 0;
    // A press on any object moves it, not only on a selected one.
    virtual bool movesAnyObject() const { return false; }
    // A drag shows a preview that follows the pointer.
    virtual bool followsDrag() const { return true; }
    // The pointer's path is collected while dragging.
    virtual bool collectsPath() const { return false; }
    // The preview between two canvas points; `path` as collected.
    virtual void paintPreview(
        QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path, const MarkStyle& style) const;
    virtual void finish(const CanvasPress& press) const = 0;

protected:
    // The rectangle with the two points as opposite corners.
    static QRectF spanned(QPointF from, QPointF to);
};

} // namespace veilbrook
