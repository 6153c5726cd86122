#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/CanvasMarks.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/WorkspaceModel.h"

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

bool finite(const QRectF& r)
{
    return finite(r.topLeft()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

bool isShape(Annotation::Kind kind)
{
    return kind == Annotation::Kind::box || kind == Annotation::Kind::ellipse || kind == Annotation::Kind::freehand;
}

} // namespace

std::vector<QRectF> WorkspaceModel::selectionRects() const
{
    return CanvasMarks::selectionRects(m_image.annotations(), m_image.regions(), m_image.selection());
}

double WorkspaceModel::selectionInset(const QUuid& id) const
{
    return CanvasMarks::selectionInset(m_image.annotations(), id);
}

std::optional<SingleSelection> WorkspaceModel::singleSelection() const
{
    return CanvasMarks::singleSelection(m_image.annotations(), m_image.regions(), m_image.selection());
}

qint64 WorkspaceModel::nextCounterNumber() const
{
    return CanvasMarks::nextCounterNumber(m_image.annotations());
}

void WorkspaceModel::setLastDisplayScale(double scale)
{
    assertOwnThread(this);
    if (!std::isfinite(scale))
        return;
    assignAndNotify(this, &WorkspaceModel::lastDisplayScaleChanged, m_lastDisplayScale, scale);
}

std::optional<QUuid> WorkspaceModel::objectID(QPointF at) const
{
    return CanvasMarks::objectID(at, m_image.annotations(), m_image.regions());
}

void WorkspaceModel::select(const QUuid& id, bool additive)
{
    assertOwnThread(this);
    setSelectedIDs(CanvasMarks::picked(m_image.selection(), id, additive));
}

void WorkspaceModel::selectObject(QPointF at, bool additive)
{
    assertOwnThread(this);
    setSelectedIDs(CanvasMarks::clicked(m_image.selection(), objectID(at), additive));
}

void WorkspaceModel::selectObjects(const QRectF& in, bool additive)
{
    assertOwnThread(this);
    setSelectedIDs(
        CanvasMarks::marqueeSelection(m_image.selection(), in, additive, m_image.annotations(), m_image.regions()));
}

void WorkspaceModel::applyMarkEdit(std::vector<DetectedEntity> regions, std::vector<Annotation> annotations)
{
    setImageRegions(std::move(regions));
    setAnnotations(std::move(annotations));
    reflattenImage();
}

void WorkspaceModel::addManualRegion(const QRectF& rect)
{
    assertOwnThread(this);
    const QRectF r = CanvasMarks::normalized(rect);
    if (!finite(r) || r.width() <= CanvasMarks::manualRegionMinimum || r.height() <= CanvasMarks::manualRegionMinimum)
        return;
    pushUndo();
    DetectedEntity region = CanvasMarks::manualRegion(r);
    const QUuid id = region.id;
    std::vector<DetectedEntity> regions = m_image.regions();
    regions.push_back(std::move(region));
    setImageRegions(std::move(regions));
    setSelectedIDs({ id });
    reflattenImage();
}

void WorkspaceModel::addAnnotation(const Annotation& annotation)
{
    assertOwnThread(this);
    pushUndo();
    std::vector<Annotation> annotations = m_image.annotations();
    annotations.push_back(annotation);
    setAnnotations(std::move(annotations));
    setSelectedIDs({ annotation.id });
    reflattenImage();
}

void WorkspaceModel::replaceTextAnnotation(const QUuid& id, const Annotation& annotation)
{
    assertOwnThread(this);
    const auto found = std::find_if(
        m_image.annotations().begin(), m_image.annotations().end(), [&](const Annotation& a) { return a.id == id; });
    if (found == m_image.annotations().end()) {
        addAnnotation(annotation);
        return;
    }
    const auto index = found - m_image.annotations().begin();
    pushUndo();
    std::vector<Annotation> annotations = m_image.annotations();
    annotations[static_cast<std::size_t>(index)] = annotation;
    setAnnotations(std::move(annotations));
    setSelectedIDs({ annotation.id });
    reflattenImage();
}

void WorkspaceModel::deleteSelection()
{
    assertOwnThread(this);
    if (m_image.selection().isEmpty())
        return;
    pushUndo();
    std::vector<Annotation> annotations = m_image.annotations();
    std::erase_if(annotations, [&](const Annotation& a) { return m_image.selection().contains(a.id); });
    std::vector<DetectedEntity> regions = m_image.regions();
    std::erase_if(regions, [&](const DetectedEntity& r) { return m_image.selection().contains(r.id); });
    setImageRegions(std::move(regions));
    setAnnotations(std::move(annotations));
    setSelectedIDs({});
    reflattenImage();
}

void WorkspaceModel::moveSelection(QPointF offset)
{
    assertOwnThread(this);
    if (m_image.selection().isEmpty() || offset.isNull() || !finite(offset))
        return;
    std::vector<Annotation> annotations = m_image.annotations();
    for (Annotation& a : annotations)
        if (m_image.selection().contains(a.id))
            a.translate(offset);
    std::vector<DetectedEntity> regions = m_image.regions();
    for (DetectedEntity& r : regions)
        if (m_image.selection().contains(r.id) && r.locus.isRegion())
            r = CanvasMarks::madeManual(r, r.locus.rect().translated(offset));
    applyMarkEdit(std::move(regions), std::move(annotations));
}

void WorkspaceModel::setRegionRect(const QUuid& id, const QRectF& rect)
{
    assertOwnThread(this);
    if (!finite(rect))
        return;
    std::vector<DetectedEntity> regions = m_image.regions();
    const auto found = std::find_if(
        regions.begin(), regions.end(), [&](const DetectedEntity& r) { return r.id == id && r.locus.isRegion(); });
    if (found == regions.end())
        return;
    // Stored with non-negative extents, so the painter covers it and the
    // history holds a proper rectangle.
    *found = CanvasMarks::madeManual(*found, rect);
    setImageRegions(std::move(regions));
    reflattenImage();
}

void WorkspaceModel::setAnnotationPoints(const QUuid& id, QPointF start, QPointF end)
{
    assertOwnThread(this);
    if (!finite(start) || !finite(end))
        return;
    std::vector<Annotation> annotations = m_image.annotations();
    const auto found
        = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
    if (found == annotations.end())
        return;
    found->start = start;
    found->end = end;
    setAnnotations(std::move(annotations));
    reflattenImage();
}

void WorkspaceModel::scaleTextAnnotation(const QUuid& id, double fontSize)
{
    assertOwnThread(this);
    std::vector<Annotation> annotations = m_image.annotations();
    const auto found
        = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
    if (found == annotations.end() || found->kind != Annotation::Kind::text || std::isnan(fontSize))
        return;
    found->fontSize = std::max(fontSize, CanvasMarks::minimumTextSize);
    if (!std::isfinite(found->fontSize))
        return;
    found->end = CanvasMarks::textEnd(found->start, found->text, found->fontName, found->fontSize);
    setAnnotations(std::move(annotations));
    reflattenImage();
}

void WorkspaceModel::setCounterGeometry(const QUuid& id, QPointF center, double radius)
{
    assertOwnThread(this);
    if (!finite(center) || !std::isfinite(radius))
        return;
    std::vector<Annotation> annotations = m_image.annotations();
    const auto found
        = std::find_if(annotations.begin(), annotations.end(), [&](const Annotation& a) { return a.id == id; });
    if (found == annotations.end() || found->kind != Annotation::Kind::counter)
        return;
    found->start = center;
    found->end = center;
    found->fontSize = std::max(radius, CanvasMarks::minimumCounterRadius);
    setAnnotations(std::move(annotations));
    reflattenImage();
}

void WorkspaceModel::observeCanvas(QObject* context, std::function<void()> changed)
{
    for (auto signal : { &WorkspaceModel::annotationsChanged, &WorkspaceModel::imageRegionsChanged,
             &WorkspaceModel::selectedIDsChanged, &WorkspaceModel::redactedImageChanged,
             &WorkspaceModel::inputImageChanged, &WorkspaceModel::backgroundChanged,
             &WorkspaceModel::paddingRatioChanged, &WorkspaceModel::lastDisplayScaleChanged })
        connect(this, signal, context, changed);
}

// MARK: - Restyling from the editing toolbar

void WorkspaceModel::recolorSelection(const RGBA& color)
{
    assertOwnThread(this);
    std::vector<Annotation> annotations = m_image.annotations();
    bool changed = false;
    for (Annotation& a : annotations)
        if (m_image.selection().contains(a.id) && a.kind != Annotation::Kind::blur
            && !CanvasMarks::sameColor(a.color, color)) {
            a.color = color;
            changed = true;
        }
    if (!changed)
        return;
    pushUndo();
    setAnnotations(std::move(annotations));
    reflattenImage();
}

std::optional<RGBA> WorkspaceModel::selectionColor() const
{
    if (m_image.selection().size() != 1)
        return std::nullopt;
    const QUuid id = *m_image.selection().begin();
    for (const Annotation& a : m_image.annotations())
        if (a.id == id)
            return a.kind == Annotation::Kind::blur ? std::nullopt : std::optional<RGBA>(a.color);
    return std::nullopt;
}

bool WorkspaceModel::hasColorableSelection() const
{
    return std::any_of(m_image.annotations().begin(), m_image.annotations().end(),
        [&](const Annotation& a) { return m_image.selection().contains(a.id) && a.kind != Annotation::Kind::blur; });
}

bool WorkspaceModel::hasTextSelection() const
{
    return std::any_of(m_image.annotations().begin(), m_image.annotations().end(),
        [&](const Annotation& a) { return m_image.selection().contains(a.id) && a.kind == Annotation::Kind::text; });
}

bool WorkspaceModel::hasArrowSelection() const
{
    return std::any_of(m_image.annotations().begin(), m_image.annotations().end(),
        [&](const Annotation& a) { return m_image.selection().contains(a.id) && a.kind == Annotation::Kind::arrow; });
}

bool WorkspaceModel::hasShapeSelection() const
{
    return std::any_of(m_image.annotations().begin(), m_image.annotations().end(),
        [&](const Annotation& a) { return m_image.selection().contains(a.id) && isShape(a.kind); });
}

void WorkspaceModel::restyleSelectedText(double displaySize, const QString& fontName, const RGBA& color)
{
    assertOwnThread(this);
    if (!hasTextSelection())
        return;
    const double size = CanvasMarks::pixelsFromDisplay(displaySize, m_lastDisplayScale);
    if (!std::isfinite(size) || size <= 0)
        return;
    pushUndo();
    std::vector<Annotation> annotations = m_image.annotations();
    for (Annotation& a : annotations)
        if (m_image.selection().contains(a.id) && a.kind == Annotation::Kind::text) {
            a.fontSize = size;
            a.fontName = fontName;
            a.color = color;
            a.end = CanvasMarks::textEnd(a.start, a.text, fontName, size);
        }
    setAnnotations(std::move(annotations));
    reflattenImage();
}

void WorkspaceModel::restyleSelectedArrow(Annotation::ArrowHead head, double strokeWidthDisplay, const RGBA& color)
{
    assertOwnThread(this);
    if (!hasArrowSelection())
        return;
    const double width = CanvasMarks::pixelsFromDisplay(strokeWidthDisplay, m_lastDisplayScale);
    if (!std::isfinite(width))
        return;
    pushUndo();
    std::vector<Annotation> annotations = m_image.annotations();
    for (Annotation& a : annotations)
        if (m_image.selection().contains(a.id) && a.kind == Annotation::Kind::arrow) {
            a.arrowHead = head;
            a.strokeWidth = width;
            a.color = color;
        }
    setAnnotations(std::move(annotations));
    reflattenImage();
}

void WorkspaceModel::restyleSelectedShapeStroke(double display)
{
    assertOwnThread(this);
    if (!hasShapeSelection())
        return;
    const double width = CanvasMarks::pixelsFromDisplay(display, m_lastDisplayScale);
    if (!std::isfinite(width))
        return;
    pushUndo();
    std::vector<Annotation> annotations = m_image.annotations();
    for (Annotation& a : annotations)
        if (m_image.selection().contains(a.id) && isShape(a.kind))
            a.strokeWidth = width;
    setAnnotations(std::move(annotations));
    reflattenImage();
}

} // namespace veilbrook
