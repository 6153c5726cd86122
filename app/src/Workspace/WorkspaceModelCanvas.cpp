/*
 * Selects, edits and restyles the marks on the loaded image, holding no marks of its own here: it
 * reads and changes the model's state through `m` and leaves geometry and hit testing to
 * CanvasMarks. An edit copies the list concerned, changes the copy, hands it back through the
 * model's setter and then has the output redrawn, so an early return leaves the model untouched.
 * Adding, replacing, deleting and restyling record an undo step before they assign. Moving,
 * resizing and re-pointing record none, so a caller that wants them undoable calls pushUndo() once
 * before the first of them.
 */
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/CanvasMarks.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/WorkspaceMarks.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

#include <algorithm>
#include <cmath>

// The marks of the image as the editable canvas and the editing toolbar see
// them: selection, hit testing, and the edits, each redrawing the output.

namespace veilbrook {

namespace {

bool finite(QPointF p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Checks the extents as well as the corner, because a rectangle with a finite corner can still
// have a NaN or infinite width.
bool finite(const QRectF& r)
{
    return finite(r.topLeft()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// The kinds restyleSelectedShapeStroke() acts on; hasShapeSelection() uses the same test, so the
// two agree on what counts as a shape.
bool isShape(Annotation::Kind kind)
{
    return kind == Annotation::Kind::box || kind == Annotation::Kind::ellipse || kind == Annotation::Kind::freehand;
}

} // namespace

const std::vector<Annotation>& WorkspaceMarks::annotations() const
{
    return m.annotations();
}

const QSet<QUuid>& WorkspaceMarks::selectedIDs() const
{
    return m.selectedIDs();
}

int WorkspaceMarks::paddingPixels() const
{
    return m.paddingPixels();
}

std::optional<QSize> WorkspaceMarks::sourcePixelSize() const
{
    return m.sourcePixelSize();
}

// Records the state as it is at the call, so it has to come before the first change of an edit
// that records no step itself, such as moveSelection() or setRegionRect().
void WorkspaceMarks::pushUndo()
{
    m.pushUndo();
}

double WorkspaceMarks::lastDisplayScale() const
{
    return m.d->m_lastDisplayScale;
}

std::vector<QRectF> WorkspaceMarks::selectionRects() const
{
    return CanvasMarks::selectionRects(m.d->m_image.annotations(), m.d->m_image.regions(), m.d->m_image.selection());
}

double WorkspaceMarks::selectionInset(const QUuid& id) const
{
    return CanvasMarks::selectionInset(m.d->m_image.annotations(), id);
}

std::optional<SingleSelection> WorkspaceMarks::singleSelection() const
{
    return CanvasMarks::singleSelection(m.d->m_image.annotations(), m.d->m_image.regions(), m.d->m_image.selection());
}

// Worked out from the annotations present at each call instead of being kept as a counter, so
// adding, deleting or undoing marks needs no bookkeeping here.
qint64 WorkspaceMarks::nextCounterNumber() const
{
    return CanvasMarks::nextCounterNumber(m.d->m_image.annotations());
}

// The restyling methods convert display sizes to image pixels with this scale. A NaN or infinite
// scale is dropped and the previous one stays in force.
void WorkspaceMarks::setLastDisplayScale(double scale)
{
    assertOwnThread(&m);
    if (!std::isfinite(scale))
        return;
    assignAndNotify(&m, &WorkspaceModel::lastDisplayScaleChanged, m.d->m_lastDisplayScale, scale);
}

std::optional<QUuid> WorkspaceMarks::objectID(QPointF at) const
{
    return CanvasMarks::objectID(at, m.d->m_image.annotations(), m.d->m_image.regions());
}

// Selecting changes no mark, so this and the two methods below neither record an undo step nor
// redraw the output.
void WorkspaceMarks::select(const QUuid& id, bool additive)
{
    assertOwnThread(&m);
    m.setSelectedIDs(CanvasMarks::picked(m.d->m_image.selection(), id, additive));
}

void WorkspaceMarks::selectObject(QPointF at, bool additive)
{
    assertOwnThread(&m);
    // The hit test may find nothing; the empty result is passed on, so CanvasMarks::clicked
    // decides together with `additive` what a click beside every mark does to the selection.
    m.setSelectedIDs(CanvasMarks::clicked(m.d->m_image.selection(), objectID(at), additive));
}

void WorkspaceMarks::selectObjects(const QRectF& in, bool additive)
{
    assertOwnThread(&m);
    m.setSelectedIDs(CanvasMarks::marqueeSelection(
        m.d->m_image.selection(), in, additive, m.d->m_image.annotations(), m.d->m_image.regions()));
}

// Assigns both lists before the single redraw, so the output is not painted from moved regions
// with annotations still in their old place. Records no undo step.
void WorkspaceMarks::applyMarkEdit(std::vector<DetectedEntity> regions, std::vector<Annotation> annotations)
{
    m.setImageRegions(std::move(regions));
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

void WorkspaceMarks::addManualRegion(const QRectF& rect)
{
    assertOwnThread(&m);
    const QRectF r = CanvasMarks::normalized(rect);
    // The finiteness test is needed besides the size tests: a NaN width compares false with `<=`
    // and would pass them. A side exactly as long as the minimum is still too small.
    if (!finite(r) || r.width() <= CanvasMarks::manualRegionMinimum || r.height() <= CanvasMarks::manualRegionMinimum)
        return;
    m.pushUndo();
    DetectedEntity region = CanvasMarks::manualRegion(r);
    // Taken before the region is moved into the list below, since the selection needs it
    // afterwards.
    const QUuid id = region.id;
    std::vector<DetectedEntity> regions = m.d->m_image.regions();
    regions.push_back(std::move(region));
    m.setImageRegions(std::move(regions));
    m.setSelectedIDs({ id });
    m.reflattenImage();
}

void WorkspaceMarks::addAnnotation(const Annotation& annotation)
{
    assertOwnThread(&m);
    m.pushUndo();
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    annotations.push_back(annotation);
    m.setAnnotations(std::move(annotations));
    m.setSelectedIDs({ annotation.id });
    m.reflattenImage();
}

// An unknown `id` adds the annotation as a new mark instead of failing. The selection follows
// `annotation.id`, which need not equal `id`.
void WorkspaceMarks::replaceTextAnnotation(const QUuid& id, const Annotation& annotation)
{
    assertOwnThread(&m);
    const auto found = std::find_if(m.d->m_image.annotations().begin(), m.d->m_image.annotations().end(),
        [&](const Annotation& a) { return a.id == id; });
    if (found == m.d->m_image.annotations().end()) {
        addAnnotation(annotation);
        return;
    }
    // `found` points into the model's own list, so its position is kept as an index that can be
    // used in the copy made below. The replacement thereby takes the same place in the list as the
    // old mark.
    const auto index = found - m.d->m_image.annotations().begin();
    m.pushUndo();
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    annotations[static_cast<std::size_t>(index)] = annotation;
    m.setAnnotations(std::move(annotations));
    m.setSelectedIDs({ annotation.id });
    m.reflattenImage();
}

void WorkspaceMarks::deleteSelection()
{
    assertOwnThread(&m);
    if (m.d->m_image.selection().isEmpty())
        return;
    m.pushUndo();
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    // Both filters read the model's selection while they run, so the selection may be cleared only
    // after the two lists have been thinned out.
    std::erase_if(annotations, [&](const Annotation& a) { return m.d->m_image.selection().contains(a.id); });
    std::vector<DetectedEntity> regions = m.d->m_image.regions();
    std::erase_if(regions, [&](const DetectedEntity& r) { return m.d->m_image.selection().contains(r.id); });
    m.setImageRegions(std::move(regions));
    m.setAnnotations(std::move(annotations));
    m.setSelectedIDs({});
    m.reflattenImage();
}

// A zero offset returns early, so it causes neither an assignment nor a redraw. With an offset of
// (3, -2), a region at (10, 10) goes to (13, 8) and keeps its size.
void WorkspaceMarks::moveSelection(QPointF offset)
{
    assertOwnThread(&m);
    if (m.d->m_image.selection().isEmpty() || offset.isNull() || !finite(offset))
        return;
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    for (Annotation& a : annotations)
        if (m.d->m_image.selection().contains(a.id))
            a.translate(offset);
    std::vector<DetectedEntity> regions = m.d->m_image.regions();
    // Findings without a rectangle are skipped, as there is nothing to translate. A moved region
    // goes through madeManual(), as a resized one does in setRegionRect().
    for (DetectedEntity& r : regions)
        if (m.d->m_image.selection().contains(r.id) && r.locus.isRegion())
            r = CanvasMarks::madeManual(r, r.locus.rect().translated(offset));
    applyMarkEdit(std::move(regions), std::move(annotations));
}

// An identifier that is unknown, or whose finding has no rectangle, changes nothing and redraws
// nothing.
void WorkspaceMarks::setRegionRect(const QUuid& id, const QRectF& rect)
{
    assertOwnThread(&m);
    if (!finite(rect))
        return;
    std::vector<DetectedEntity> regions = m.d->m_image.regions();
    const auto found = std::find_if(
        regions.begin(), regions.end(), [&](const DetectedEntity& r) { return r.id == id && r.locus.isRegion(); });
    if (found == regions.end())
        return;
    // Stored with non-negative extents, so the painter covers it and the
    // history holds a proper rectangle.
    *found = CanvasMarks::madeManual(*found, rect);
    m.setImageRegions(std::move(regions));
    m.reflattenImage();
}

void WorkspaceMarks::setAnnotationPoints(const QUuid& id, QPointF start, QPointF end)
{
    assertOwnThread(&m);
    if (!finite(start) || !finite(end))
        return;
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    const auto found
        = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
    if (found == annotations.end())
        return;
    found->start = start;
    found->end = end;
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

// Applies to text annotations only; another kind or an unknown identifier changes nothing.
void WorkspaceMarks::scaleTextAnnotation(const QUuid& id, double fontSize)
{
    assertOwnThread(&m);
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    const auto found
        = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
    if (found == annotations.end() || found->kind != Annotation::Kind::text || std::isnan(fontSize))
        return;
    // Sizes below the minimum, negative ones included, are raised to it. Positive infinity
    // survives std::max, so the result is tested again; only the local copy has changed by then.
    found->fontSize = std::max(fontSize, CanvasMarks::minimumTextSize);
    if (!std::isfinite(found->fontSize))
        return;
    // The extent of a text follows from its font and size, so the end point is computed anew
    // whenever either changes.
    found->end = CanvasMarks::textEnd(found->start, found->text, found->fontName, found->fontSize);
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

void WorkspaceMarks::setCounterGeometry(const QUuid& id, QPointF center, double radius)
{
    assertOwnThread(&m);
    if (!finite(center) || !std::isfinite(radius))
        return;
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    const auto found
        = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
    if (found == annotations.end() || found->kind != Annotation::Kind::counter)
        return;
    // A counter has a centre and no extent, so both points are set to the centre, and `fontSize`
    // carries its radius.
    found->start = center;
    found->end = center;
    found->fontSize = std::max(radius, CanvasMarks::minimumCounterRadius);
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

// One edit can call `changed` several times, for example once for the regions and again for the
// selection, so the callback must cope with repeated calls. The connections end when `context` is
// destroyed.
void WorkspaceMarks::observeCanvas(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &WorkspaceModel::annotationsChanged, &WorkspaceModel::imageRegionsChanged,
             &WorkspaceModel::selectedIDsChanged, &WorkspaceModel::redactedImageChanged,
             &WorkspaceModel::inputImageChanged })
        QObject::connect(&m, signal, context, changed);
    // A separate loop because these signals belong to PictureLook, and the signals in one braced
    // list must share a pointer type.
    for (auto signal : { &PictureLook::backgroundChanged, &PictureLook::paddingRatioChanged })
        QObject::connect(&m.look(), signal, context, changed);
    QObject::connect(&m, &WorkspaceModel::lastDisplayScaleChanged, context, changed);
}

// MARK: - Restyling from the editing toolbar

void WorkspaceMarks::recolorSelection(const RGBA& color)
{
    // The new colour is tried on a copy first, so an undo step is recorded only if some mark
    // really changes. Blur marks are passed over: with a red arrow and a blur selected, choosing
    // the same red records nothing.
    assertOwnThread(&m);
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    bool changed = false;
    for (Annotation& a : annotations)
        if (m.d->m_image.selection().contains(a.id) && a.kind != Annotation::Kind::blur
            && !CanvasMarks::sameColor(a.color, color)) {
            a.color = color;
            changed = true;
        }
    if (!changed)
        return;
    // The model still holds the old colours here, so the step recorded is the state before the
    // change.
    m.pushUndo();
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

// Gives a colour only when exactly one mark is selected and it is an annotation other than a blur.
// A single selected region matches no annotation and yields nothing.
std::optional<RGBA> WorkspaceMarks::selectionColor() const
{
    if (m.d->m_image.selection().size() != 1)
        return std::nullopt;
    const QUuid id = *m.d->m_image.selection().begin();
    for (const Annotation& a : m.d->m_image.annotations())
        if (a.id == id)
            return a.kind == Annotation::Kind::blur ? std::nullopt : std::optional<RGBA>(a.color);
    return std::nullopt;
}

bool WorkspaceMarks::hasColorableSelection() const
{
    return std::any_of(m.d->m_image.annotations().begin(), m.d->m_image.annotations().end(), [&](const Annotation& a) {
        return m.d->m_image.selection().contains(a.id) && a.kind != Annotation::Kind::blur;
    });
}

bool WorkspaceMarks::hasTextSelection() const
{
    return std::any_of(m.d->m_image.annotations().begin(), m.d->m_image.annotations().end(), [&](const Annotation& a) {
        return m.d->m_image.selection().contains(a.id) && a.kind == Annotation::Kind::text;
    });
}

bool WorkspaceMarks::hasArrowSelection() const
{
    return std::any_of(m.d->m_image.annotations().begin(), m.d->m_image.annotations().end(), [&](const Annotation& a) {
        return m.d->m_image.selection().contains(a.id) && a.kind == Annotation::Kind::arrow;
    });
}

bool WorkspaceMarks::hasShapeSelection() const
{
    return std::any_of(m.d->m_image.annotations().begin(), m.d->m_image.annotations().end(),
        [&](const Annotation& a) { return m.d->m_image.selection().contains(a.id) && isShape(a.kind); });
}

// The checks come before pushUndo(), so a call without selected text or with an unusable size
// leaves no empty undo step. A call that passes them records a step even if the style is the same,
// unlike recolorSelection().
void WorkspaceMarks::restyleSelectedText(double displaySize, const QString& fontName, const RGBA& color)
{
    assertOwnThread(&m);
    if (!hasTextSelection())
        return;
    const double size = CanvasMarks::pixelsFromDisplay(displaySize, m.d->m_lastDisplayScale);
    if (!std::isfinite(size) || size <= 0)
        return;
    m.pushUndo();
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    for (Annotation& a : annotations)
        if (m.d->m_image.selection().contains(a.id) && a.kind == Annotation::Kind::text) {
            a.fontSize = size;
            a.fontName = fontName;
            a.color = color;
            a.end = CanvasMarks::textEnd(a.start, a.text, fontName, size);
        }
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

// Only the selected arrows take the head, width and colour; other marks in a mixed selection stay
// as they are. The width arrives in display units and is stored in image pixels.
void WorkspaceMarks::restyleSelectedArrow(Annotation::ArrowHead head, double strokeWidthDisplay, const RGBA& color)
{
    assertOwnThread(&m);
    if (!hasArrowSelection())
        return;
    const double width = CanvasMarks::pixelsFromDisplay(strokeWidthDisplay, m.d->m_lastDisplayScale);
    if (!std::isfinite(width))
        return;
    m.pushUndo();
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    for (Annotation& a : annotations)
        if (m.d->m_image.selection().contains(a.id) && a.kind == Annotation::Kind::arrow) {
            a.arrowHead = head;
            a.strokeWidth = width;
            a.color = color;
        }
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

// Changes the stroke width alone, so selected boxes, ellipses and freehand marks of different
// colours keep them.
void WorkspaceMarks::restyleSelectedShapeStroke(double display)
{
    assertOwnThread(&m);
    if (!hasShapeSelection())
        return;
    const double width = CanvasMarks::pixelsFromDisplay(display, m.d->m_lastDisplayScale);
    if (!std::isfinite(width))
        return;
    m.pushUndo();
    std::vector<Annotation> annotations = m.d->m_image.annotations();
    for (Annotation& a : annotations)
        if (m.d->m_image.selection().contains(a.id) && isShape(a.kind))
            a.strokeWidth = width;
    m.setAnnotations(std::move(annotations));
    m.reflattenImage();
}

} // namespace veilbrook
