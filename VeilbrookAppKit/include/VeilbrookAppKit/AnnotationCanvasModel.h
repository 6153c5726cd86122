#pragma once

#include "VeilbrookAppKit/Annotation.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSize>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace veilbrook {

// The kind of the one selected object, which decides its handles.
enum class SelectionKind { arrow, box, text, counter, region, freehand };

// The one selected object: for a counter and a region the corners of its
// rectangle, for the other kinds the mark's own `start` and `end`.
struct SingleSelection {
    QUuid id;
    SelectionKind kind = SelectionKind::box;
    QPointF start;
    QPointF end;
    friend bool operator==(const SingleSelection&, const SingleSelection&) = default;
};

// What the editable canvas reads and edits of the marks on an image: the
// annotations and the image regions, with one selection over both. Every
// point, rectangle, size, font size and width is in pixels of the source
// bitmap (origin top-left, y down); the backdrop margin lies outside this
// space. All members are called on the GUI thread.
class AnnotationCanvasModel {
public:
    virtual ~AnnotationCanvasModel() = default;

    virtual const std::vector<Annotation>& annotations() const = 0;
    virtual const QSet<QUuid>& selectedIDs() const = 0;
    virtual std::vector<QRectF> selectionRects() const = 0;
    virtual double selectionInset(const QUuid& id) const = 0;
    virtual std::optional<SingleSelection> singleSelection() const = 0;
    virtual qint64 nextCounterNumber() const = 0;
    virtual int paddingPixels() const = 0;
    virtual std::optional<QSize> sourcePixelSize() const = 0;
    virtual double lastDisplayScale() const = 0;
    virtual void setLastDisplayScale(double scale) = 0;
    virtual void pushUndo() = 0;
    virtual std::optional<QUuid> objectID(QPointF at) const = 0;
    virtual void select(const QUuid& id, bool additive) = 0;
    virtual void selectObject(QPointF at, bool additive) = 0;
    virtual void selectObjects(const QRectF& in, bool additive) = 0;
    virtual void addManualRegion(const QRectF& rect) = 0;
    virtual void addAnnotation(const Annotation& annotation) = 0;
    virtual void replaceTextAnnotation(const QUuid& id, const Annotation& annotation) = 0;
    virtual void deleteSelection() = 0;
    virtual void moveSelection(QPointF offset) = 0;
    virtual void setRegionRect(const QUuid& id, const QRectF& rect) = 0;
    virtual void setAnnotationPoints(const QUuid& id, QPointF start, QPointF end) = 0;
    virtual void scaleTextAnnotation(const QUuid& id, double fontSize) = 0;
    virtual void setCounterGeometry(const QUuid& id, QPointF center, double radius) = 0;

    // Calls `changed` (in `context`'s lifetime) whenever anything the
    // members above answer may have changed.
    virtual void observeCanvas(QObject* context, std::function<void()> changed) = 0;
};

} // namespace veilbrook
