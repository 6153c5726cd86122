/*
 * Keeps one floating panel in step with the capture store. Both store signals lead to
 * scheduleSync(), which queues a single sync() for a later turn of the event loop; the constructor
 * calls sync() directly. sync() hides the panel when both lists are empty, and otherwise makes it
 * if needed, anchors it if it was hidden, and shows it. The view inside follows the store by
 * itself, so nothing here touches single cards.
 */
#include "Cards/CaptureOverlayController.h"

#include "Capture/CaptureStore.h"
#include "Cards/CaptureOverlayView.h"
#include "Foundation/FloatingPanelAnchor.h"
#include "Foundation/FloatingWindows.h"
#include "Foundation/PanelPlacement.h"

#include <QCursor>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace veilbrook {

CardPanel::CardPanel(QWidget* parent)
    : QWidget(parent,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
            | Qt::NoDropShadowWindowHint)
{
    setObjectName(QStringLiteral("captureCardPanel"));
    setWindowTitle(QStringLiteral("VeilBrook Capture Cards"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    FloatingWindows::useTranslucentBackground(this);
    setFocusPolicy(Qt::NoFocus);
    resize(initialSize);
}

void CardPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Where in the window the pointer took hold: a press at (130, 215) on a frame at (100, 200)
    // gives (30, 15), and each move keeps that distance.
    m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
    // The window manager moves it where it can; otherwise the moves below do.
    if (windowHandle() && windowHandle()->startSystemMove())
        m_grab = QPoint(-1, -1);
}

void CardPanel::mouseMoveEvent(QMouseEvent* event)
{
    // (-1, -1) means that the window manager does the moving, so these events must not move the
    // window as well.
    if ((event->buttons() & Qt::LeftButton) && m_grab != QPoint(-1, -1))
        move(event->globalPosition().toPoint() - m_grab);
}

CaptureOverlayController::CaptureOverlayController(CaptureStore& store, CaptureCardActions actions, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_actions(std::move(actions))
    , m_sizer(new PanelContentSizer(this))
{
    connect(&store, &CaptureStore::itemsChanged, this, &CaptureOverlayController::scheduleSync);
    connect(&store, &CaptureStore::recordingsChanged, this, &CaptureOverlayController::scheduleSync);
    // A recording finished before the panel existed must still get its card:
    // its movie is only reachable from there.
    sync();
}

CaptureOverlayController::~CaptureOverlayController()
{
    if (m_anchor)
        m_anchor->invalidate();
    // The panel has no parent to delete it. The view is its child and goes with it.
    delete m_panel.data();
}

void CaptureOverlayController::scheduleSync()
{
    if (m_syncQueued)
        return;
    m_syncQueued = true;
    QMetaObject::invokeMethod(
        this,
        [self = QPointer(this)] {
            if (!self)
                return;
            // Cleared before sync(), so that a change arriving while it runs queues another pass
            // instead of being dropped.
            self->m_syncQueued = false;
            self->sync();
        },
        Qt::QueuedConnection);
}

void CaptureOverlayController::sync()
{
    ++m_syncs;
    if (m_store.items().empty() && m_store.recordings().empty()) {
        // The panel is hidden, not deleted; the next card finds it invisible and gets it a new
        // anchor below.
        if (m_panel)
            m_panel->hide();
        return;
    }
    if (!m_panel) {
        m_panel = new CardPanel;
        auto* layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
        m_view = new CaptureOverlayView(m_store, m_actions, m_panel);
        layout->addWidget(m_view, 0, Qt::AlignTop | Qt::AlignLeft);
        m_sizer->follow(m_view);
        m_sizer->attach(m_panel);
        emit panelCreated(m_panel);
    }
    // Only a hidden panel gets a new anchor. A further change while it is visible leaves the
    // present anchor in place.
    if (!m_panel->isVisible()) {
        if (m_anchor) {
            m_anchor->invalidate();
            m_anchor->deleteLater();
        }
        m_anchor = new FloatingPanelAnchor(m_panel, PanelPlacement::screenContaining(QCursor::pos()), this);
        FloatingWindows::joinEveryDesktop(m_panel);
    }
    m_panel->show();
    m_panel->raise();
}

} // namespace veilbrook
