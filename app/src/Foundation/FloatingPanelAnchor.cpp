/*
 * Two helpers that steer a floating panel through event filters, one for its position and one for
 * its size. The anchor records each frame it asks for, compares later moves with that record to
 * recognise a drag, and answers resizes with one queued placement. The sizer turns the content's
 * layout requests into a pending size and applies it in a queued call. When both serve the same
 * panel, that resize reaches the anchor's filter as a Resize event and leads to a new placement.
 */
#include "Foundation/FloatingPanelAnchor.h"

#include "Foundation/PanelPlacement.h"

#include <QEvent>

#include <cmath>

namespace veilbrook {

FloatingPanelAnchor::FloatingPanelAnchor(QWidget* panel, QScreen* home, QObject* parent)
    : QObject(parent)
    , m_panel(panel)
    , m_homeScreen(home)
{
    if (m_panel)
        m_panel->installEventFilter(this);
    place();
}

FloatingPanelAnchor::~FloatingPanelAnchor()
{
    invalidate();
}

void FloatingPanelAnchor::rehome(QScreen* screen)
{
    if (screen)
        m_homeScreen = screen;
    // A dragged panel does not jump to the new home screen: place() then clamps it where it lies
    // and leaves m_homeScreen unread.
    place();
}

void FloatingPanelAnchor::invalidate()
{
    if (m_panel)
        m_panel->removeEventFilter(this);
    // A placement still queued finds no panel here and returns without doing anything.
    m_panel = nullptr;
    m_placedFrame.reset();
    m_wasDragged = false;
}

bool FloatingPanelAnchor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel) {
        if (event->type() == QEvent::Move)
            noteMove();
        else if (event->type() == QEvent::Resize)
            placeAfterResize();
    }
    return QObject::eventFilter(watched, event);
}

void FloatingPanelAnchor::place()
{
    if (!m_panel)
        return;
    const QRectF frame(m_panel->frameGeometry());
    const QPointF target = m_wasDragged
        ? PanelPlacement::clampToVisible(frame.topLeft(), frame.size(), frame.center())
        : PanelPlacement::bottomLeft(m_homeScreen, frame.size(), PanelPlacement::panelInset);
    // Recorded before the move, so the move it causes is known as ours.
    m_placedFrame = QRectF(target, frame.size());
    // frameGeometry() and move() both count from the window frame's corner, so the two positions
    // compare directly.
    if (std::abs(target.x() - frame.x()) > 0.5 || std::abs(target.y() - frame.y()) > 0.5)
        m_panel->move(target.toPoint());
}

void FloatingPanelAnchor::noteMove()
{
    if (!m_panel || !m_placedFrame)
        return;
    const QRectF frame(m_panel->frameGeometry());
    // A different size means a resize is under way; the queued placement records the new frame.
    if (frame.size() != m_placedFrame->size())
        return;
    // One pixel of slack covers the rounding in toPoint(): placed at x 16, a move to 17 is still
    // ours, one to 18 is a drag.
    if (std::abs(frame.x() - m_placedFrame->x()) > 1 || std::abs(frame.y() - m_placedFrame->y()) > 1)
        m_wasDragged = true;
}

void FloatingPanelAnchor::placeAfterResize()
{
    if (m_placementQueued)
        return;
    m_placementQueued = true;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer(this)] {
            if (!self)
                return;
            // Cleared before place(), so a resize during the placement can queue another one.
            self->m_placementQueued = false;
            self->place();
        },
        Qt::QueuedConnection);
}

void PanelContentSizer::attach(QWidget* panel)
{
    m_panel = panel;
    apply();
}

void PanelContentSizer::report(QSizeF size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return;
    // Stored even without a panel or while a call is queued, so the latest size wins: 200×100 and
    // then 240×120 in one turn give a single resize to 240×120.
    m_pendingSize = size;
    if (m_resizeQueued)
        return;
    m_resizeQueued = true;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer(this)] {
            if (!self)
                return;
            self->m_resizeQueued = false;
            self->apply();
        },
        Qt::QueuedConnection);
}

void PanelContentSizer::follow(QWidget* content)
{
    content->installEventFilter(this);
    report(QSizeF(content->sizeHint()));
}

bool PanelContentSizer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        if (auto* content = qobject_cast<QWidget*>(watched))
            report(QSizeF(content->sizeHint()));
    return QObject::eventFilter(watched, event);
}

void PanelContentSizer::apply()
{
    if (!m_panel || !m_pendingSize)
        return;
    const QSizeF current(m_panel->frameGeometry().size());
    if (std::abs(current.width() - m_pendingSize->width()) > 0.5
        || std::abs(current.height() - m_pendingSize->height()) > 0.5)
        m_panel->resize(m_pendingSize->toSize());
}

} // namespace veilbrook
