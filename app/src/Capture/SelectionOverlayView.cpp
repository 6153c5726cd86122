/*
 * Shows one display's overlay and turns the pointer into a chosen area or window. Mouse events go
 * through routeOrHandle, either to the route, through which the controller calls the view
 * concerned, or straight to pressAt, dragTo, hoverAt and releaseAt. Those write the pending
 * rectangle and the hovered window into the session shared by the overlays. Its `changed` signal
 * repaints the views, and paintEvent draws from the session, the preview and the view's own cursor
 * and drag state. Points are local to the display except those handed to the route.
 */
#include "Capture/SelectionOverlayView.h"

#include "Capture/SelectionLoupe.h"
#include "DesignSystem/DesignPalette.h"
#include "VeilbrookAppKit/CaptureGeometry.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace veilbrook {

namespace {

// In points: the least side of an area, and the distance on each axis below which a press and
// release count as a click.
constexpr double minimumDrag = 4;
constexpr double dimOpacity = 0.28;
constexpr double loupeOffset = 96;
constexpr double loupeEdge = 96 + 64 + 28;
constexpr double loupeMinimum = 92;

// The regular material of the hint bar and the size label.
QColor material()
{
    QColor color(246, 246, 246);
    color.setAlphaF(0.92F);
    return color;
}

} // namespace

SelectionOverlayView::SelectionOverlayView(SelectionSession* session, std::uint32_t displayID,
    const QRectF& displayBounds, DisplayPreview* preview, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_displayID(displayID)
    , m_displayBounds(displayBounds)
    , m_preview(preview)
{
    // Without tracking, moves arrive only while a button is held, and neither the loupe nor the
    // window highlight would follow a free pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (m_session)
        connect(m_session, &SelectionSession::changed, this, qOverload<>(&QWidget::update));
    if (m_preview)
        connect(m_preview, &DisplayPreview::changed, this, qOverload<>(&QWidget::update));
}

// The rectangle between two corners given in any order, or none when either side is under 4
// points: (50, 40) to (10, 90) gives x 10, y 40, 40 wide and 50 high; (0, 0) to (3, 100) gives
// none.
std::optional<QRectF> SelectionOverlayView::dragRect(const QPointF& start, const QPointF& end)
{
    const double width = std::abs(start.x() - end.x());
    const double height = std::abs(start.y() - end.y());
    if (!(width >= minimumDrag) || !(height >= minimumDrag))
        return std::nullopt;
    return QRectF(std::min(start.x(), end.x()), std::min(start.y(), end.y()), width, height);
}

QString SelectionOverlayView::sizeLabelText(const QRectF& rect)
{
    return QStringLiteral("%1 \u00D7 %2")
        .arg(SelectionLoupe::wholePart(rect.width()), SelectionLoupe::wholePart(rect.height()));
}

// The label goes 6 points below the rectangle when more than 26 are left there, else 22 above its
// top, but not past the view's top. In a view 1080 high a bottom of 1000 gives 1006; a bottom of
// 1060 gives 478 with a top of 500, and 0 with a top of 10.
QPointF SelectionOverlayView::sizeLabelOrigin(const QRectF& rect, const QSizeF& view)
{
    const QRectF r = rect.normalized();
    if (r.bottom() + 26 < view.height())
        return { r.left(), r.bottom() + 6 };
    const double above = r.top() - 22;
    return { r.left(), above <= 0 ? 0.0 : above };
}

// Each axis is worked out alone: 96 points past the cursor, or 96 before it when the far edge is
// under 188 away, and never less than 92. On a width of 1920, x = 1700 gives 1796, while x = 1800
// reaches 1988 and so gives 1704.
QPointF SelectionOverlayView::loupeCentre(const QPointF& cursor, const QSizeF& display)
{
    const auto axis = [](double c, double extent) {
        double p = c + loupeOffset;
        if (c + loupeEdge > extent)
            p = c - loupeOffset;
        return std::max(p, loupeMinimum);
    };
    return { axis(cursor.x(), display.width()), axis(cursor.y(), display.height()) };
}

// The session holds one rectangle for all displays, so a view whose id is not the pending one gets
// none and draws no hole.
std::optional<QRectF> SelectionOverlayView::localPending() const
{
    if (!m_session || m_session->pendingDisplayID() != m_displayID)
        return std::nullopt;
    return m_session->pendingRect();
}

// A window lying across two displays is found by both overlays, each in its own local points; one
// wholly outside this display gives none.
std::optional<QRectF> SelectionOverlayView::hoveredLocalRect() const
{
    if (!m_session || !m_session->hoveredWindowID())
        return std::nullopt;
    for (const WindowTarget& target : m_session->targets()) {
        if (target.id != *m_session->hoveredWindowID())
            continue;
        const QRectF local = CaptureGeometry::displayLocalRect(target.globalFrame, m_displayBounds);
        if (local.normalized().intersects(QRectF(QPointF(0, 0), m_displayBounds.size())))
            return local;
        return std::nullopt;
    }
    return std::nullopt;
}

// Where windows overlap, the first one in the session's order is picked.
std::optional<WindowTarget> SelectionOverlayView::targetAt(const QPointF& local) const
{
    if (!m_session)
        return std::nullopt;
    for (const WindowTarget& target : m_session->targets())
        if (CaptureGeometry::displayLocalRect(target.globalFrame, m_displayBounds).normalized().contains(local))
            return target;
    return std::nullopt;
}

QString SelectionOverlayView::hintText() const
{
    if (m_session && m_session->mode() == SelectionMode::window)
        return QStringLiteral("Click a window to capture \u00B7 Esc to cancel");
    return QStringLiteral("Drag to select\nRelease to capture \u00B7 Esc to cancel");
}

void SelectionOverlayView::pressAt(const QPointF& local)
{
    if (!m_session)
        return;
    m_pressPoint = local;
    // Kept because Space can switch the mode while the button is down; dragTo and releaseAt
    // compare it with the mode at that time.
    m_pressMode = m_session->mode();
    if (m_pressMode == SelectionMode::area) {
        m_draggingArea = true;
        m_cursor = local;
        update();
    }
}

void SelectionOverlayView::dragTo(const QPointF& local)
{
    if (!m_session || !m_pressPoint)
        return;
    if (m_session->mode() != SelectionMode::area || m_pressMode != SelectionMode::area) {
        hoverAt(local);
        return;
    }
    m_draggingArea = true;
    m_cursor = local;
    if (const auto rect = dragRect(*m_pressPoint, local))
        m_session->setPending(rect, m_displayID);
    update();
}

// An area is chosen only if press and release both happen in area mode, and a window only if both
// happen in window mode. With different modes at the two ends the release chooses nothing.
void SelectionOverlayView::releaseAt(const QPointF& local)
{
    if (!m_session || !m_pressPoint)
        return;
    const QPointF start = *m_pressPoint;
    const SelectionMode pressMode = m_pressMode;
    m_pressPoint.reset();
    if (pressMode == SelectionMode::area && m_session->mode() == SelectionMode::area) {
        m_draggingArea = false;
        const auto rect = dragRect(start, local);
        // Emptied first: the receiver may end the selection and the session with it.
        m_session->setPending(std::nullopt, std::nullopt);
        update();
        if (rect)
            emit areaChosen(*rect, m_displayID);
        return;
    }
    m_draggingArea = false;
    update();
    // A click: a press released where it began.
    const bool click = std::abs(start.x() - local.x()) < minimumDrag && std::abs(start.y() - local.y()) < minimumDrag;
    if (pressMode == SelectionMode::window && m_session->mode() == SelectionMode::window && click)
        if (const auto target = targetAt(local))
            emit windowChosen(target->id);
}

// In area mode only this view repaints, for its loupe. In window mode the hovered id goes into the
// shared session, which notifies the overlays only when the window under the pointer changes.
void SelectionOverlayView::hoverAt(const QPointF& local)
{
    if (!m_session)
        return;
    if (m_session->mode() == SelectionMode::area) {
        m_cursor = local;
        update();
        return;
    }
    const auto target = targetAt(local);
    m_session->setHoveredWindowID(target ? std::optional<std::uint32_t>(target->id) : std::nullopt);
}

void SelectionOverlayView::hoverEnded()
{
    if (!m_session || m_session->mode() != SelectionMode::area || !m_cursor)
        return;
    m_cursor.reset();
    update();
}

// The route gets global points, since under a mouse grab the view that receives an event need not
// be the one under the pointer. Without a route the view handles its own events.
void SelectionOverlayView::routeOrHandle(QEvent::Type type, const QPointF& local)
{
    if (m_route) {
        m_route(this, type, m_displayBounds.topLeft() + local);
        return;
    }
    switch (type) {
    case QEvent::MouseButtonPress:
        pressAt(local);
        break;
    case QEvent::MouseMove:
        if (m_pressPoint)
            dragTo(local);
        else
            hoverAt(local);
        break;
    case QEvent::MouseButtonRelease:
        releaseAt(local);
        break;
    default:
        hoverEnded();
        break;
    }
}

void SelectionOverlayView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        routeOrHandle(QEvent::MouseButtonPress, event->position());
    event->accept();
}

void SelectionOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    routeOrHandle(QEvent::MouseMove, event->position());
    event->accept();
}

void SelectionOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        routeOrHandle(QEvent::MouseButtonRelease, event->position());
    event->accept();
}

void SelectionOverlayView::leaveEvent(QEvent* event)
{
    // With a route set, the controller ends the hover itself when the pointer reaches another
    // view.
    if (!m_route)
        hoverEnded();
    QWidget::leaveEvent(event);
}

void SelectionOverlayView::keyPressEvent(QKeyEvent* event)
{
    if (m_keyHandler && m_keyHandler(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelectionOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF bounds(QPointF(0, 0), QSizeF(size()));
    // Source mode replaces the old pixels; under SourceOver a transparent fill would change
    // nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(bounds, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const std::optional<QImage> frame = m_preview ? m_preview->frame() : std::nullopt;
    if (frame && !frame->isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(bounds, *frame);
    }
    if (!m_session)
        return;
    painter.setRenderHint(QPainter::Antialiasing, true);
    const bool area = m_session->mode() == SelectionMode::area;
    const std::optional<QRectF> hole = area ? localPending() : hoveredLocalRect();

    QPainterPath dim;
    // Odd-even filling leaves out what is covered twice, so the hole stays clear; with no hole the
    // whole view is dimmed.
    dim.setFillRule(Qt::OddEvenFill);
    dim.addRect(bounds);
    if (hole)
        dim.addRect(hole->normalized());
    QColor dimColor(Qt::black);
    dimColor.setAlphaF(static_cast<float>(dimOpacity));
    painter.fillPath(dim, dimColor);

    if (area && hole) {
        const QRectF r = hole->normalized();
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(DesignPalette::accent(), 1));
        // Two lines of width 1 meet at the rectangle's edge: for a left edge at 100 the accent
        // line covers 99 to 100 and the white one 100 to 101.
        painter.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
        QColor white(Qt::white);
        white.setAlphaF(0.9F);
        painter.setPen(QPen(white, 1));
        painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));

        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPixelSize(11);
        painter.setFont(font);
        const QString text = sizeLabelText(r);
        const QFontMetricsF metrics(font);
        const QPointF origin = sizeLabelOrigin(r, bounds.size());
        const QRectF label(origin, QSizeF(metrics.horizontalAdvance(text) + 12, metrics.height() + 4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(material());
        painter.drawRoundedRect(label, 4, 4);
        painter.setPen(Qt::black);
        painter.drawText(label, Qt::AlignCenter, text);
    } else if (!area && hole) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(DesignPalette::accent(), 2));
        // Inset by 1, half the pen's width, so the line stays inside the window's frame.
        painter.drawRoundedRect(hole->normalized().adjusted(1, 1, -1, -1), 8, 8);
    }

    if (area && m_cursor && frame && !frame->isNull()) {
        const double width = m_displayBounds.width();
        // Frame pixels per point: a frame 3840 pixels wide on a display of 1920 points gives 2.
        const double scale = width > 0 ? frame->width() / width : 1.0;
        SelectionLoupe::paint(painter, loupeCentre(*m_cursor, m_displayBounds.size()), *frame, *m_cursor, scale);
    }
    if (!m_draggingArea)
        paintHintBar(painter);
}

void SelectionOverlayView::paintHintBar(QPainter& painter)
{
    const QStringList lines = hintText().split(QLatin1Char('\n'));
    QFont headline = font();
    headline.setBold(true);
    headline.setPixelSize(13);
    QFont caption = font();
    caption.setPixelSize(11);
    const QFontMetricsF headMetrics(headline);
    const QFontMetricsF captionMetrics(caption);
    double width = headMetrics.horizontalAdvance(lines.front());
    double height = headMetrics.height();
    if (lines.size() > 1) {
        width = std::max(width, captionMetrics.horizontalAdvance(lines.back()));
        height += 4 + captionMetrics.height();
    }
    // The text gets 8 points above and below, but the bar is at least 44 high: text 40 high gives
    // 56, text 20 high gives 44. The bar ends 40 above the bottom, so in a view 1080 high a bar of
    // 44 starts at 996.
    const double barHeight = std::max(44.0, height + 16);
    const QRectF bar((this->width() - width - 48) / 2, this->height() - 40 - barHeight, width + 48, barHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(material());
    painter.drawRoundedRect(bar, 16, 16);
    const double top = bar.top() + (barHeight - height) / 2;
    painter.setPen(Qt::black);
    painter.setFont(headline);
    painter.drawText(QRectF(bar.left(), top, bar.width(), headMetrics.height()), Qt::AlignCenter, lines.front());
    if (lines.size() > 1) {
        painter.setFont(caption);
        painter.setPen(QColor(60, 60, 67, 153));
        painter.drawText(QRectF(bar.left(), top + headMetrics.height() + 4, bar.width(), captionMetrics.height()),
            Qt::AlignCenter, lines.back());
    }
}

} // namespace veilbrook
