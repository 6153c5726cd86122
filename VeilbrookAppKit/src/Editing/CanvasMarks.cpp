/*
 * Works out what the pointer hits on the canvas, how the selection changes, and where marks and
 * selection frames lie. Annotations and detected regions are kept in separate lists but share one
 * selection of ids, so most functions go through both, annotations first. Rectangles may arrive
 * with negative width or height from a backwards drag and are normalised before they are compared
 * or stored. The functions keep no selection of their own; they return a new one for the caller to
 * hold.
 */
#include "VeilbrookAppKit/CanvasMarks.h"

#include "Compositing/FontLookup.h"

#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veilbrook::CanvasMarks {

namespace {

bool meets(const QRectF& a, const QRectF& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    // The comparisons are strict, so rectangles that merely share an edge don't meet.
    return a.left() < b.right() && b.left() < a.right() && a.top() < b.bottom() && b.top() < a.bottom();
}

const Annotation* annotationWith(const std::vector<Annotation>& annotations, const QUuid& id)
{
    const auto found
        = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
    return found == annotations.end() ? nullptr : &*found;
}

const DetectedEntity* regionWith(const std::vector<DetectedEntity>& regions, const QUuid& id)
{
    const auto found
        = std::find_if(regions.begin(), regions.end(), [&](const DetectedEntity& r) { return r.id == id; });
    return found == regions.end() ? nullptr : &*found;
}

SelectionKind selectionKind(Annotation::Kind kind)
{
    switch (kind) {
    case Annotation::Kind::arrow:
        return SelectionKind::arrow;
    case Annotation::Kind::text:
        return SelectionKind::text;
    case Annotation::Kind::counter:
        return SelectionKind::counter;
    case Annotation::Kind::freehand:
        return SelectionKind::freehand;
    case Annotation::Kind::box:
    case Annotation::Kind::highlight:
    case Annotation::Kind::ellipse:
    case Annotation::Kind::blur:
        // These four are all spanned by a rectangle and share the box kind.
        break;
    }
    return SelectionKind::box;
}

} // namespace

bool contains(const QRectF& rect, QPointF point)
{
    const QRectF r = normalized(rect);
    // Left and top edges belong to the rectangle, right and bottom don't, so a point on the border
    // between two adjoining ones lies in just one.
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

QRectF normalized(const QRectF& rect)
{
    // A rectangle at (10, 10) with width -4 and height 6 has its right edge at 6 and becomes (6,
    // 10) with size 4 by 6.
    return QRectF(QPointF(std::min(rect.left(), rect.right()), std::min(rect.top(), rect.bottom())),
        QSizeF(std::abs(rect.width()), std::abs(rect.height())));
}

std::optional<QUuid> objectID(
    QPointF at, const std::vector<Annotation>& annotations, const std::vector<DetectedEntity>& regions)
{
    // Going backwards lets the later of two overlapping marks win, and any annotation wins over a
    // region.
    for (auto a = annotations.rbegin(); a != annotations.rend(); ++a) {
        // The margin makes thin marks easier to hit; regions below are tested without one.
        const QRectF grown
            = normalized(a->boundingRect())
                  .adjusted(-annotationHitMargin, -annotationHitMargin, annotationHitMargin, annotationHitMargin);
        if (contains(grown, at))
            return a->id;
    }
    for (auto r = regions.rbegin(); r != regions.rend(); ++r)
        if (r->locus.isRegion() && contains(r->locus.rect(), at))
            return r->id;
    return std::nullopt;
}

QSet<QUuid> clicked(const QSet<QUuid>& selection, const std::optional<QUuid>& hit, bool additive)
{
    if (!additive)
        return hit ? QSet<QUuid> { *hit } : QSet<QUuid> {};
    // An additive click that misses keeps the selection, while a plain click that misses clears
    // it.
    if (!hit)
        return selection;
    return picked(selection, *hit, true);
}

QSet<QUuid> picked(const QSet<QUuid>& selection, const QUuid& id, bool additive)
{
    if (!additive)
        return { id };
    // An additive pick toggles: a selected id is taken out, any other is put in.
    QSet<QUuid> next = selection;
    if (next.contains(id))
        next.remove(id);
    else
        next.insert(id);
    return next;
}

QSet<QUuid> marqueeSelection(const QSet<QUuid>& selection, const QRectF& rect, bool additive,
    const std::vector<Annotation>& annotations, const std::vector<DetectedEntity>& regions)
{
    // Unlike an additive click, an additive marquee only adds; marks already selected stay
    // selected when it covers them again.
    QSet<QUuid> next = additive ? selection : QSet<QUuid> {};
    const QRectF area = normalized(rect);
    for (const Annotation& a : annotations)
        if (meets(normalized(a.boundingRect()), area))
            next.insert(a.id);
    for (const DetectedEntity& r : regions)
        if (r.locus.isRegion() && meets(normalized(r.locus.rect()), area))
            next.insert(r.id);
    return next;
}

double selectionInset(const std::vector<Annotation>& annotations, const QUuid& id)
{
    const Annotation* a = annotationWith(annotations, id);
    if (!a || a->kind != Annotation::Kind::text)
        return 0;
    // Text gets a frame 15 % of its font size away, but at least 4: size 40 gives 6, size 20 gives
    // 4 instead of 3.
    return std::max(0.15 * a->fontSize, 4.0);
}

std::vector<QRectF> selectionRects(const std::vector<Annotation>& annotations,
    const std::vector<DetectedEntity>& regions, const QSet<QUuid>& selection)
{
    std::vector<QRectF> rects;
    // Walking the lists and not the selection gives the rectangles a steady order, and ids that no
    // longer exist drop out.
    for (const Annotation& a : annotations)
        if (selection.contains(a.id)) {
            const double inset = selectionInset(annotations, a.id);
            rects.push_back(normalized(a.boundingRect()).adjusted(-inset, -inset, inset, inset));
        }
    for (const DetectedEntity& r : regions)
        if (selection.contains(r.id) && r.locus.isRegion())
            rects.push_back(normalized(r.locus.rect()));
    return rects;
}

std::optional<SingleSelection> singleSelection(const std::vector<Annotation>& annotations,
    const std::vector<DetectedEntity>& regions, const QSet<QUuid>& selection)
{
    if (selection.size() != 1)
        return std::nullopt;
    const QUuid id = *selection.begin();
    if (const Annotation* a = annotationWith(annotations, id)) {
        // A counter is described by the corners of its bounds. Other annotations keep their own
        // start and end, unnormalised, so an arrow doesn't lose its direction.
        if (a->kind == Annotation::Kind::counter) {
            const QRectF bounds = a->boundingRect();
            return SingleSelection { id, SelectionKind::counter, bounds.topLeft(), bounds.bottomRight() };
        }
        return SingleSelection { id, selectionKind(a->kind), a->start, a->end };
    }
    if (const DetectedEntity* r = regionWith(regions, id); r && r->locus.isRegion()) {
        const QRectF rect = normalized(r->locus.rect());
        return SingleSelection { id, SelectionKind::region, rect.topLeft(), rect.bottomRight() };
    }
    return std::nullopt;
}

std::optional<qint64> counterNumber(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype digitsFrom = (text.front() == u'+' || text.front() == u'-') ? 1 : 0;
    if (digitsFrom == text.size())
        return std::nullopt;
    // The characters are checked by hand because toLongLong() also accepts surrounding spaces.
    // "+7" gives 7 and "-3" gives -3, while " 7", "1.5" and a lone "+" give no value.
    for (qsizetype i = digitsFrom; i < text.size(); ++i)
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // Digits alone don't guarantee a result: a number beyond 64 bits fails here.
    if (!ok)
        return std::nullopt;
    return value;
}

qint64 nextCounterNumber(const std::vector<Annotation>& annotations)
{
    // Counters whose text is no number are passed over: "2", "5" and "x" lead to 6. Starting
    // without a value, not at 0, lets a lone "-3" lead to -2.
    std::optional<qint64> largest;
    for (const Annotation& a : annotations)
        if (a.kind == Annotation::Kind::counter)
            if (const auto n = counterNumber(a.text); n && (!largest || *n > *largest))
                largest = n;
    if (!largest)
        return 1;
    // Adding 1 to the maximum would overflow, so that number is repeated.
    if (*largest == std::numeric_limits<qint64>::max())
        return *largest;
    return *largest + 1;
}

double pixelsFromDisplay(double display, double scale)
{
    // Zero, negative, infinite and NaN scales are replaced by the floor, so the division stays
    // defined. A display length of 10 at scale 2 is 5 pixels.
    const double divisor = (std::isfinite(scale) && scale > scaleFloor) ? scale : scaleFloor;
    return display / divisor;
}

DetectedEntity manualRegion(const QRectF& rect)
{
    return DetectedEntity(DetectedEntity::newId(), EntityType::other(QStringLiteral("REGION")),
        QStringLiteral("manual"), 1.0, DetectionSource::manual, Locus::region(normalized(rect)), std::nullopt,
        Disposition::redact);
}

DetectedEntity madeManual(const DetectedEntity& region, const QRectF& rect)
{
    // The copy keeps the id and the other fields, so a selection that holds the region stays
    // valid. Source and disposition are reset, so a region the user has moved counts as manual and
    // is redacted.
    DetectedEntity moved = region;
    moved.source = DetectionSource::manual;
    moved.disposition = Disposition::redact;
    moved.locus = Locus::region(normalized(rect));
    return moved;
}

QSizeF measuredText(const QString& text, const QString& fontName, double pixelSize)
{
    // Measured on the same kind of surface the marks are drawn on.
    static const QImage surface(1, 1, QImage::Format_RGBA8888_Premultiplied);
    const QFont font = fontNamed(fontName, pixelSize, surface);
    const QFontMetricsF metrics(font, &surface);
    return metrics.size(Qt::TextSingleLine, text);
}

QPointF textEnd(QPointF start, const QString& text, const QString& fontName, double pixelSize)
{
    const QSizeF size = measuredText(text, fontName, pixelSize);
    // The height is at least the font size, even if the measured line is lower.
    return { start.x() + size.width(), start.y() + std::max(size.height(), pixelSize) };
}

QFont markFont(const QString& fontName, double pixelSize, const QPaintDevice& device)
{
    return fontNamed(fontName, pixelSize, device);
}

bool sameColor(const RGBA& a, const RGBA& b)
{
    // Channels count as equal within one 16-bit step, about 0.0000153, so rounding in a colour
    // conversion isn't taken for a change: 0.5 and 0.50001 are the same.
    constexpr double step = 1.0 / 65535;
    const auto near = [](double x, double y) { return std::abs(x - y) <= step; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue) && near(a.alpha, b.alpha);
}

} // namespace veilbrook::CanvasMarks
