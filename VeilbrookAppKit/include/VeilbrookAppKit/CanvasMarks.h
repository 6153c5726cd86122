#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/AnnotationCanvasModel.h"
#include "VeilbrookKit/DetectedEntity.h"
#include "VeilbrookKit/RGBA.h"

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

class QPaintDevice;

namespace veilbrook {

// The selection, hit-testing and editing rules of the marks on an image,
// over the annotation list and the region list (in source pixels). Pure:
// every function answers from its arguments and changes nothing.
namespace CanvasMarks {

// How far outside its bounds a click still hits an annotation.
inline constexpr double annotationHitMargin = 12;
// A hand-drawn region must be wider and higher than this.
inline constexpr double manualRegionMinimum = 2;
inline constexpr double minimumTextSize = 6;
inline constexpr double minimumCounterRadius = 8;
// Display scales at or below this count as this.
inline constexpr double scaleFloor = 0.0001;

// x in [minX, maxX) and y in [minY, maxY).
bool contains(const QRectF& rect, QPointF point);
// The same rectangle with non-negative width and height.
QRectF normalized(const QRectF& rect);

// The topmost object under the point: any annotation (its bounds grown by
// the hit margin) before any region, later before earlier.
std::optional<QUuid> objectID(
    QPointF at, const std::vector<Annotation>& annotations, const std::vector<DetectedEntity>& regions);
// The selection after a click on `hit`.
QSet<QUuid> clicked(const QSet<QUuid>& selection, const std::optional<QUuid>& hit, bool additive);
// The selection after picking `id`: alone, or toggled when additive.
QSet<QUuid> picked(const QSet<QUuid>& selection, const QUuid& id, bool additive);
// The selection after a marquee: everything whose bounds meet the rectangle,
// added to the selection when additive. Rectangles that only touch along an
// edge do not meet; an empty rectangle meets nothing.
QSet<QUuid> marqueeSelection(const QSet<QUuid>& selection, const QRectF& rect, bool additive,
    const std::vector<Annotation>& annotations, const std::vector<DetectedEntity>& regions);

double selectionInset(const std::vector<Annotation>& annotations, const QUuid& id);
std::vector<QRectF> selectionRects(const std::vector<Annotation>& annotations,
    const std::vector<DetectedEntity>& regions, const QSet<QUuid>& selection);
std::optional<SingleSelection> singleSelection(const std::vector<Annotation>& annotations,
    const std::vector<DetectedEntity>& regions, const QSet<QUuid>& selection);

// A counter's label as a whole decimal number (optional sign, digits only,
// within 64 bits); nothing otherwise.
std::optional<qint64> counterNumber(const QString& text);
// One above the largest counter number, 1 without any; saturates at the
// largest 64-bit number instead of overflowing.
qint64 nextCounterNumber(const std::vector<Annotation>& annotations);

// Width or size in display points as source pixels at a display scale.
double pixelsFromDisplay(double display, double scale);

// The hand-drawn region that covers a rectangle.
DetectedEntity manualRegion(const QRectF& rect);
// A region moved or reshaped by hand: same identity, type, value and switch,
// now hand-drawn and redacted, over `rect` (normalised).
DetectedEntity madeManual(const DetectedEntity& region, const QRectF& rect);

// The size of a text set in the named font at a size in pixels (the bold
// sans-serif when no font has that name).
QSizeF measuredText(const QString& text, const QString& fontName, double pixelSize);
// The far corner of a text mark's box: `start` plus (width, max(height, size)).
QPointF textEnd(QPointF start, const QString& text, const QString& fontName, double pixelSize);

// The font a mark named `fontName` is drawn in, at a size in pixels of `device`.
QFont markFont(const QString& fontName, double pixelSize, const QPaintDevice& device);

// Colours the same within what a 16-bit colour channel can tell apart.
bool sameColor(const RGBA& a, const RGBA& b);

} // namespace CanvasMarks

} // namespace veilbrook
