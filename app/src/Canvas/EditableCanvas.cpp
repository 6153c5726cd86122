/*
 * Shows the image with its selection outlines, handles and drag preview, and turns mouse and key
 * input into changes on the model. A press runs through pressBegan, pressMoved and pressEnded; its
 * start decides whether it resizes, moves or goes to the current tool, and resetPress clears its
 * state at the end. Positions arrive in canvas points and are converted to source pixels for the
 * model. While m_textPoint is set the label field is open: a press then only closes it, and the
 * canvas neither nudges nor deletes.
 */
#include "Canvas/EditableCanvas.h"

#include "Canvas/CanvasToolFactory.h"
#include "DesignSystem/Color.h"
#include "DesignSystem/PannableImage.h"
#include "VeilbrookAppKit/AnnotationCanvasModel.h"
#include "VeilbrookAppKit/CanvasMarks.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace veilbrook {

namespace {

const QColor selectionBlue(0x0A, 0x84, 0xFF);

double distance(QPointF a, QPointF b)
{
    return QLineF(a, b).length();
}

QRectF spannedRect(QPointF a, QPointF b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

EditableCanvas::EditableCanvas(AnnotationCanvasModel& model, PannableImage& host)
    : QWidget(nullptr)
    , m_model(model)
    , m_host(host)
    , m_tool(makeCanvasTool(EditorTool::move))
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    setObjectName(QStringLiteral("editableCanvas"));
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, Qt sends move events only while a button is held, which is all a drag
    // needs.
    setMouseTracking(false);

    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("canvasTextField"));
    m_field->setPlaceholderText(QStringLiteral("Type…"));
    m_field->setFixedWidth(static_cast<int>(textFieldWidth));
    m_field->setFrame(false);
    m_field->setStyleSheet(QStringLiteral(
        "#canvasTextField { background: rgba(255, 255, 255, 191); border-radius: 4px; padding: 2px 4px; }"));
    m_field->hide();
    connect(m_field, &QLineEdit::returnPressed, this, &EditableCanvas::commitText);

    m_host.setSurface(this);
    connect(&m_host, &PannableImage::laidOut, this, [this] {
        if (m_textPoint)
            placeTextField();
        update();
    });
    m_model.observeCanvas(this, [this] { update(); });
}

void EditableCanvas::setTool(EditorTool tool)
{
    // Choosing the current tool again keeps the existing object.
    if (tool != m_tool->tool())
        m_tool = makeCanvasTool(tool);
}

// Built anew for each use, because the host's frame and scale change with layout and zoom; a
// stored copy would put clicks in the wrong place.
CanvasGeometry EditableCanvas::canvasGeometry() const
{
    CanvasGeometry g;
    g.frame = m_host.imageFrame();
    g.scale = m_host.imageScale();
    g.padding = m_model.paddingPixels();
    g.sourceSize = m_model.sourcePixelSize();
    return g;
}

// A time in milliseconds. Double clicks and nudge bursts are told apart by the difference between
// two of these readings.
qint64 EditableCanvas::now() const
{
    return m_clock();
}

// MARK: - Painting

void EditableCanvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const CanvasGeometry g = canvasGeometry();
    const QImage& image = m_host.image();
    if (!image.isNull())
        painter.drawImage(g.frame, image);

    // Outlines of the selection, never smaller than 6 × 6 points.
    QColor fill = selectionBlue;
    fill.setAlphaF(0.12F);
    for (const QRectF& rect : m_model.selectionRects()) {
        QRectF shown = g.canvasRect(rect);
        const QSizeF size(std::max(shown.width(), 6.0), std::max(shown.height(), 6.0));
        // Grows around the centre, so a thin mark stays in the middle of its outline: a 2 × 10
        // rectangle is shown as 6 × 10.
        shown = QRectF(shown.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.setPen(QPen(selectionBlue, 1.5));
        painter.setBrush(fill);
        // Drawn inwards by half the pen's width of 1.5, so that the stroke stays inside the
        // rectangle.
        painter.drawRect(shown.adjusted(0.75, 0.75, -0.75, -0.75));
    }
    if (const std::optional<SingleSelection> single = m_model.singleSelection()) {
        painter.setPen(QPen(selectionBlue, 1));
        painter.setBrush(Qt::white);
        for (QPointF point : handleCanvasPoints(*single, m_model.selectionInset(single->id), g))
            painter.drawEllipse(point, 4, 4);
    }
    // Resizes, moves and tools that do not follow the drag leave m_dragCurrent empty, so they show
    // no preview.
    if (m_dragStart && m_dragCurrent)
        m_tool->paintPreview(painter, *m_dragStart, *m_dragCurrent, m_path, m_style);
}

// MARK: - Presses

void EditableCanvas::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressBegan(event->position(), event->modifiers());
    event->accept();
}

// Qt sends this event in place of the second press. Unless it is handled as a press, m_dragStart
// stays empty and the release that follows is ignored.
void EditableCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The canvas tells double clicks apart itself, by its own threshold.
    mousePressEvent(event);
}

void EditableCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_dragStart)
        return;
    pressMoved(event->position());
    event->accept();
}

void EditableCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_dragStart)
        return;
    // The release position is applied as a last move, so a resize or move ends exactly where the
    // button came up.
    pressMoved(event->position());
    pressEnded(event->position(), event->modifiers());
    event->accept();
}

// Finds the handle under a point and returns it with the point that stays fixed, both in source
// pixels. The reach is compared in canvas points, so handles are equally easy to hit at every
// zoom.
std::optional<EditableCanvas::HandleGrab> EditableCanvas::handleGrab(QPointF at, const CanvasGeometry& g) const
{
    const std::optional<SingleSelection> single = m_model.singleSelection();
    if (!single)
        return std::nullopt;
    switch (single->kind) {
    case SelectionKind::freehand:
        return std::nullopt;
    case SelectionKind::arrow:
        // The start is tested first, so it wins when the arrow is so short that both ends are
        // within reach.
        if (distance(at, g.canvasPoint(single->start)) < handleReach)
            return HandleGrab { single->id, single->kind, single->start, single->end, true };
        if (distance(at, g.canvasPoint(single->end)) < handleReach)
            return HandleGrab { single->id, single->kind, single->end, single->start, false };
        return std::nullopt;
    case SelectionKind::box:
    case SelectionKind::text:
    case SelectionKind::counter:
    case SelectionKind::region:
        break;
    }
    const QRectF r = spannedRect(single->start, single->end);
    for (QPointF corner : selectionCorners(*single, m_model.selectionInset(single->id))) {
        if (distance(at, g.canvasPoint(corner)) >= handleReach)
            continue;
        // A label scales about its start whichever corner is held, so that start is the anchor for
        // all four.
        if (single->kind == SelectionKind::text)
            return HandleGrab { single->id, single->kind, corner, single->start, false };
        const QPointF anchor(
            corner.x() == r.left() ? r.right() : r.left(), corner.y() == r.top() ? r.bottom() : r.top());
        return HandleGrab { single->id, single->kind, corner, anchor, false };
    }
    return std::nullopt;
}

void EditableCanvas::pressBegan(QPointF at, Qt::KeyboardModifiers modifiers)
{
    // The start is still recorded, because mouseReleaseEvent ignores a release without one and the
    // field would then stay open.
    if (m_textPoint) {
        // The press only closes the open field when it ends.
        m_dragStart = at;
        return;
    }
    const CanvasGeometry g = canvasGeometry();
    m_dragStart = at;
    // Handles are tested before objects, since they lie on or near the mark itself; the other way
    // round, grabbing one would often move the mark.
    if (auto grab = handleGrab(at, g)) {
        m_resize = grab;
        m_resizePress = g.toSource(at);
        if (grab->kind == SelectionKind::text) {
            const auto& list = m_model.annotations();
            const auto found
                = std::find_if(list.begin(), list.end(), [&](const Annotation& a) { return a.id == grab->id; });
            // The size at the press is kept as the base for the whole drag. Scaling from the
            // current size instead would compound with every move event.
            m_resizeTextFont = (found != list.end() && found->fontSize > 0)
                ? found->fontSize
                : CanvasMarks::pixelsFromDisplay(m_style.textSize, g.scale);
        }
        return;
    }
    const QPointF s0 = g.toSource(at);
    if (const std::optional<QUuid> hit = m_model.objectID(s0)) {
        // A drawing tool moves only what is already selected; over any other object the press
        // falls through and draws.
        if (m_tool->movesAnyObject() || m_model.selectedIDs().contains(*hit)) {
            m_movingID = hit;
            m_model.select(*hit, modifiers.testFlag(Qt::ShiftModifier));
            m_moveLast = s0;
            return;
        }
    }
    if (m_tool->followsDrag()) {
        m_dragCurrent = at;
        if (m_tool->collectsPath())
            m_path.push_back(at);
    }
    update();
}

void EditableCanvas::pressMoved(QPointF at)
{
    if (m_textPoint)
        return;
    const CanvasGeometry g = canvasGeometry();
    const QPointF src = g.toSource(at);
    if (m_resize) {
        applyResize(src);
        return;
    }
    if (m_movingID && m_moveLast) {
        const QPointF offset = src - *m_moveLast;
        if (offset.isNull())
            return;
        // The undo step is pushed at the first real movement and once per drag, so a plain click
        // on an object adds none and one undo takes back the whole move.
        if (!m_movePushed) {
            m_model.pushUndo();
            m_movePushed = true;
        }
        m_model.moveSelection(offset);
        // Offsets are added step by step, so the next one must start from here; measured from the
        // press, earlier movement would be counted again.
        m_moveLast = src;
        return;
    }
    if (!m_tool->followsDrag())
        return;
    // mouseReleaseEvent repeats the last position, which would otherwise end a collected path with
    // a doubled point.
    if (m_dragCurrent == at)
        return;
    m_dragCurrent = at;
    // Past the limit the path stops growing, while m_dragCurrent still follows the pointer.
    if (m_tool->collectsPath() && m_path.size() < pathLimit)
        m_path.push_back(at);
    update();
}

void EditableCanvas::applyResize(QPointF src)
{
    // The handle follows the pointer's movement since the press, so a
    // press without movement changes nothing.
    const QPointF moved = src - m_resizePress;
    // Once something has changed, returning to the press point must still be applied, or the mark
    // would keep its last size.
    if (moved.isNull() && !m_resizePushed)
        return;
    if (!m_resizePushed) {
        m_model.pushUndo();
        m_resizePushed = true;
    }
    const HandleGrab& grab = *m_resize;
    const QPointF point = grab.grabbed + moved;
    switch (grab.kind) {
    case SelectionKind::text: {
        // The size follows the ratio of distances from the anchor: pressed 100 pixels away and
        // dragged to 150, a font of 20 becomes 30. The minimum of 1 prevents a division by zero.
        const double pressDistance = std::max(distance(grab.anchor, m_resizePress), 1.0);
        m_model.scaleTextAnnotation(grab.id, m_resizeTextFont * distance(grab.anchor, src) / pressDistance);
        break;
    }
    case SelectionKind::counter: {
        const QRectF r = spannedRect(grab.anchor, point);
        // The circle takes the shorter side as its diameter and sits in the middle of the span: 60
        // × 40 gives a radius of 20.
        m_model.setCounterGeometry(grab.id, r.center(), std::min(r.width(), r.height()) / 2);
        break;
    }
    case SelectionKind::region:
        m_model.setRegionRect(grab.id, spannedRect(grab.anchor, point));
        break;
    case SelectionKind::arrow:
    case SelectionKind::box:
        if (grab.movesStart)
            m_model.setAnnotationPoints(grab.id, point, grab.anchor);
        else
            m_model.setAnnotationPoints(grab.id, grab.anchor, point);
        break;
    // handleGrab returns no grab for freehand marks, so there is nothing to resize.
    case SelectionKind::freehand:
        break;
    }
}

void EditableCanvas::pressEnded(QPointF at, Qt::KeyboardModifiers modifiers)
{
    setFocus(Qt::MouseFocusReason);
    if (m_textPoint) {
        commitText();
        resetPress();
        return;
    }
    const CanvasGeometry g = canvasGeometry();
    const QPointF start = m_dragStart.value_or(at);
    // One threshold for a click, whether it draws, selects or pairs.
    if (distance(start, at) <= CanvasPress::clickDistance) {
        const qint64 t = now();
        // The second click must be close to the first in both time and place. Clearing the time
        // makes a third click start a new pair, and returning early keeps the second click from
        // reaching the tool.
        if (m_lastClickTime && t - *m_lastClickTime < doubleClickMs
            && distance(at, m_lastClickLocation) < doubleClickDistance) {
            m_lastClickTime.reset();
            resetPress();
            beginTextEdit(at);
            return;
        }
        m_lastClickTime = t;
        m_lastClickLocation = at;
    }
    // The tool runs only when the press neither grabbed a handle nor moved an object.
    if (!m_resize && !m_movingID) {
        m_model.setLastDisplayScale(g.scale);
        const CanvasPress press { m_model, g, start, at, m_path, modifiers.testFlag(Qt::ShiftModifier), m_style,
            [this, scale = g.scale](
                QPointF source, QPointF canvas) { openTextField(source, canvas, scale, std::nullopt); } };
        m_tool->finish(press);
    }
    // Must come after finish, because the press refers to m_path and this call empties it.
    resetPress();
}

void EditableCanvas::resetPress()
{
    // Remembered before the state is cleared, so that the signal is sent last and only when a
    // press was under way. Its receivers then find the canvas idle.
    const bool pressed = m_dragStart.has_value();
    m_dragStart.reset();
    m_dragCurrent.reset();
    m_path.clear();
    m_movingID.reset();
    m_moveLast.reset();
    m_movePushed = false;
    m_resize.reset();
    m_resizePushed = false;
    update();
    if (pressed)
        emit pressFinished();
}

// MARK: - Keys

void EditableCanvas::keyPressEvent(QKeyEvent* event)
{
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // Keys that the text field leaves unhandled come up to this widget; they must not delete
        // the selected mark while a label is being typed.
        if (m_textPoint)
            break;
        m_model.deleteSelection();
        event->accept();
        return;
    case Qt::Key_Up:
        if (nudgeSelection(0, -1, shift)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Down:
        if (nudgeSelection(0, 1, shift)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
        if (nudgeSelection(-1, 0, shift)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Right:
        if (nudgeSelection(1, 0, shift)) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    // Keys not used here, such as arrows without a selection, go to the base class, which passes
    // them on to the parent widget.
    QWidget::keyPressEvent(event);
}

bool EditableCanvas::nudgeSelection(int dx, int dy, bool shift)
{
    if (m_textPoint || m_model.selectedIDs().isEmpty())
        return false;
    // One step is one point on screen at the zoom shown now.
    const double scale = canvasGeometry().scale;
    const double step = shift ? 10 : 1;
    const QPointF offset(
        dx * CanvasMarks::pixelsFromDisplay(step, scale), dy * CanvasMarks::pixelsFromDisplay(step, scale));
    const qint64 t = now();
    // The gap is measured from the latest nudge, not the first, so a held arrow key stays one undo
    // step for as long as its repeats come quickly enough.
    if (!m_lastNudge || t - *m_lastNudge > nudgeBurstMs)
        m_model.pushUndo();
    m_lastNudge = t;
    m_model.setLastDisplayScale(scale);
    m_model.moveSelection(offset);
    return true;
}

// MARK: - Text labels

void EditableCanvas::beginTextEdit(QPointF at)
{
    const CanvasGeometry g = canvasGeometry();
    const std::optional<QUuid> hit = m_model.objectID(g.toSource(at));
    if (!hit)
        return;
    const auto& list = m_model.annotations();
    const auto found = std::find_if(list.begin(), list.end(), [&](const Annotation& a) { return a.id == *hit; });
    if (found == list.end() || found->kind != Annotation::Kind::text)
        return;
    // Copied before the model is called again, so that nothing below depends on an iterator into
    // its list.
    const Annotation label = *found;
    m_model.setLastDisplayScale(g.scale);
    m_model.select(label.id, false);
    // The field opens at the label's own start, not where the click landed, so the text does not
    // jump.
    openTextField(label.start, g.canvasPoint(label.start), g.scale, label);
}

void EditableCanvas::openTextField(QPointF source, QPointF canvas, double scale, std::optional<Annotation> editing)
{
    // Set first, because fieldFontName and fieldFontSize read it to choose between the label's
    // font and the toolbar's.
    m_editing = std::move(editing);
    m_textSource = source;
    m_textScale = scale;
    m_textPoint = canvas;
    m_field->setText(m_editing ? m_editing->text : QString());
    m_field->setFont(CanvasMarks::markFont(fieldFontName(), fieldFontSize(), *m_field));
    const QColor color = m_editing ? Color::fromRGBA(m_editing->color) : m_style.color;
    m_field->setStyleSheet(
        QStringLiteral("#canvasTextField { background: rgba(255, 255, 255, 191); border-radius: 4px; "
                       "padding: 2px 4px; color: %1; }")
            .arg(color.name(QColor::HexArgb)));
    // Lets the height follow the new font; the width is then fixed again.
    m_field->adjustSize();
    m_field->setFixedWidth(static_cast<int>(textFieldWidth));
    placeTextField();
    m_field->show();
    m_field->raise();
    // Focus is given once the current event has been handled, since pressEnded focuses the canvas
    // during the same release. With the field as context, the call is dropped if the field is gone
    // by then.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

void EditableCanvas::placeTextField()
{
    if (!m_textPoint)
        return;
    // Kept on the canvas even where it is narrower than the field.
    const double x = std::max(0.0, std::min(width() - textFieldWidth, std::max(m_textPoint->x() - 4, 0.0)));
    // The offsets of 4 and 2 match the field's padding, so that its text, rather than its border,
    // lies at the label's point.
    m_field->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(m_textPoint->y() - 2)));
}

void EditableCanvas::keepInsidePicture(Annotation& label) const
{
    // Marks are drawn on the picture itself, so whatever of a label lies past its
    // edge would be cut from every copy that leaves the window. The label is
    // moved in; where it is wider or taller than the picture, its start wins.
    const std::optional<QSize> size = m_model.sourcePixelSize();
    if (!size)
        return;
    // With a limit of 1000, a label from 950 to 1100 shifts by -100 and ends at the edge. One from
    // 10 to 1200 does not fit and shifts by only -10, to start at 0. One starting at -30 shifts by
    // 30.
    const auto shift
        = [](double start, double end, double limit) { return std::max(-start, std::min(0.0, limit - end)); };
    const QPointF offset(
        shift(label.start.x(), label.end.x(), size->width()), shift(label.start.y(), label.end.y(), size->height()));
    // Both ends move by the same offset, so the label keeps its size.
    label.start += offset;
    label.end += offset;
}

QString EditableCanvas::fieldFontName() const
{
    return m_editing ? m_editing->fontName : m_style.textFont;
}

double EditableCanvas::fieldFontSize() const
{
    // A stored size is in source pixels and is scaled to the screen: 40 at a scale of 0.5 shows as
    // 20. The toolbar's size is already in display points.
    return m_editing ? m_editing->fontSize * m_textScale : m_style.textSize;
}

void EditableCanvas::commitText()
{
    // Both the Return key and a press on the canvas lead here; with no field open the call does
    // nothing.
    if (!m_textPoint)
        return;
    const QString trimmed = m_field->text().trimmed();
    // Blank text writes nothing, so clearing an existing label's text and committing leaves that
    // label as it was.
    if (!trimmed.isEmpty()) {
        const double size
            = m_editing ? m_editing->fontSize : CanvasMarks::pixelsFromDisplay(m_style.textSize, m_textScale);
        const QString fontName = m_editing ? m_editing->fontName : m_style.textFont;
        Annotation label;
        // An edited label keeps its id, colour, font and size; only a new one takes them from the
        // toolbar's style.
        label.id = m_editing ? m_editing->id : QUuid::createUuid();
        label.kind = Annotation::Kind::text;
        label.start = m_textSource;
        label.end = CanvasMarks::textEnd(m_textSource, trimmed, fontName, size);
        label.text = trimmed;
        label.color = m_editing ? m_editing->color : Color::rgba(m_style.color);
        label.fontSize = size;
        label.fontName = fontName;
        // Needs both ends, so it runs after the end has been computed from the text.
        keepInsidePicture(label);
        if (m_editing)
            m_model.replaceTextAnnotation(m_editing->id, label);
        else
            m_model.addAnnotation(label);
    }
    // Comes last, because it clears m_editing, which the lines above still read.
    discardText();
}

void EditableCanvas::discardText()
{
    if (!m_textPoint)
        return;
    m_textPoint.reset();
    m_editing.reset();
    m_field->clear();
    m_field->hide();
    update();
}

} // namespace veilbrook
