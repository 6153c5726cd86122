#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/AnnotationCanvasModel.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/RGBA.h"

#include <QObject>
#include <QRectF>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

class WorkspaceModel;

// The marks of the workspace's picture as the editable canvas and the editing
// toolbar see them: selection and hit testing in source pixels, and the
// edits, each putting the marks in place and redrawing the output. Owned by
// the workspace model, whose regions, marks, selection and undo it edits.
//
// Lives on the GUI thread; every member is called there.
class WorkspaceMarks : public AnnotationCanvasModel {
public:
    explicit WorkspaceMarks(WorkspaceModel& workspace)
        : m(workspace)
    {
    }

    const std::vector<Annotation>& annotations() const override;
    const QSet<QUuid>& selectedIDs() const override;
    int paddingPixels() const override;
    std::optional<QSize> sourcePixelSize() const override;
    // Records the regions and marks as one undo step.
    void pushUndo() override;

    // Selection and hit testing, in source pixels.
    std::vector<QRectF> selectionRects() const override;
    double selectionInset(const QUuid& id) const override;
    std::optional<SingleSelection> singleSelection() const override;
    qint64 nextCounterNumber() const override;
    // Display points per source pixel the canvas shows the image at; 1 at first.
    double lastDisplayScale() const override;
    void setLastDisplayScale(double scale) override;
    std::optional<QUuid> objectID(QPointF at) const override;
    void select(const QUuid& id, bool additive) override;
    void selectObject(QPointF at, bool additive) override;
    void selectObjects(const QRectF& in, bool additive) override;
    // Discrete edits: each records one undo step and redraws the output.
    void addManualRegion(const QRectF& rect) override;
    void addAnnotation(const Annotation& annotation) override;
    void replaceTextAnnotation(const QUuid& id, const Annotation& annotation) override;
    void deleteSelection() override;
    // Continuous edits: the caller records one undo step per gesture.
    void moveSelection(QPointF offset) override;
    void setRegionRect(const QUuid& id, const QRectF& rect) override;
    void setAnnotationPoints(const QUuid& id, QPointF start, QPointF end) override;
    void scaleTextAnnotation(const QUuid& id, double fontSize) override;
    void setCounterGeometry(const QUuid& id, QPointF center, double radius) override;
    void observeCanvas(QObject* context, std::function<void()> changed) override;
    // The editing toolbar's restyles; sizes and widths in display points.
    void recolorSelection(const RGBA& color);
    std::optional<RGBA> selectionColor() const;
    bool hasColorableSelection() const;
    bool hasTextSelection() const;
    bool hasArrowSelection() const;
    bool hasShapeSelection() const;
    void restyleSelectedText(double displaySize, const QString& fontName, const RGBA& color);
    void restyleSelectedArrow(Annotation::ArrowHead head, double strokeWidthDisplay, const RGBA& color);
    void restyleSelectedShapeStroke(double display);

private:
    // Puts edited marks in place and redraws the output.
    void applyMarkEdit(std::vector<DetectedEntity> regions, std::vector<Annotation> annotations);

    WorkspaceModel& m;
};

} // namespace veilbrook
