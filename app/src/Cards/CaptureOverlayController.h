#pragma once

#include "Capture/CaptureCardActions.h"
#include "Foundation/FloatingPanelAnchor.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace veilbrook {

class CaptureOverlayView;
class CaptureStore;

// The window that carries the card stack: frameless, above other windows,
// never taking the keyboard focus, movable by its background.
class CardPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize initialSize { 352, 120 };
    explicit CardPanel(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint m_grab;
};

// Shows the card panel while the capture store holds a capture or a
// recording and hides it when it holds neither. The panel is made the first
// time there is a card, shown again at the bottom-left corner of the screen
// under the pointer each time it was hidden, and brought to the front on
// every change of the lists. Changes made within one turn of the event loop
// lead to one synchronisation. GUI thread only.
class CaptureOverlayController : public QObject {
    Q_OBJECT
public:
    // Cards already in the store are shown at once.
    CaptureOverlayController(CaptureStore& store, CaptureCardActions actions, QObject* parent = nullptr);
    ~CaptureOverlayController() override;

    // Brings the panel in line with the store.
    void sync();

    CardPanel* panel() const { return m_panel; }
    CaptureOverlayView* view() const { return m_view; }
    FloatingPanelAnchor* anchor() const { return m_anchor; }
    // How many synchronisations ran (for tests).
    int syncCount() const { return m_syncs; }

signals:
    // The panel was made (sharing needs a window to start from).
    void panelCreated(QWidget* panel);

private:
    void scheduleSync();

    CaptureStore& m_store;
    CaptureCardActions m_actions;
    PanelContentSizer* m_sizer = nullptr;
    QPointer<CardPanel> m_panel;
    CaptureOverlayView* m_view = nullptr;
    QPointer<FloatingPanelAnchor> m_anchor;
    bool m_syncQueued = false;
    int m_syncs = 0;
};

} // namespace veilbrook
