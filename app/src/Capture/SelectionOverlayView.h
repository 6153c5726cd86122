#pragma once

#include "Capture/SelectionOverlayModel.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace veilbrook {

// What one display's overlay window shows during a selection: the display's
// preview under a dimming, the dragged rectangle with its size, the window
// under the pointer, the loupe and the hint bar. Its coordinates are the
// display-local points of that display. Pointer input arrives through
// `pressAt`, `dragTo`, `releaseAt`, `hoverAt` and `hoverEnded`: by default
// from its own mouse events, or, with a pointer route set, from whoever
// routes the overlay's pointer (one window holds the grab for all displays).
class SelectionOverlayView : public QWidget {
    Q_OBJECT
public:
    // Takes the pointer events of this view with their global position.
    using PointerRoute = std::function<void(SelectionOverlayView* view, QEvent::Type type, const QPointF& global)>;
    // Answers whether it handled the key.
    using KeyHandler = std::function<bool(int key)>;

    // `displayBounds` in global points.
    SelectionOverlayView(SelectionSession* session, std::uint32_t displayID, const QRectF& displayBounds,
        DisplayPreview* preview, QWidget* parent = nullptr);

    std::uint32_t displayID() const { return m_displayID; }
    const QRectF& displayBounds() const { return m_displayBounds; }
    void setPointerRoute(PointerRoute route) { m_route = std::move(route); }
    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }

    void pressAt(const QPointF& local);
    void dragTo(const QPointF& local);
    void releaseAt(const QPointF& local);
    void hoverAt(const QPointF& local);
    void hoverEnded();

    // What the view shows, for its owner and tests.
    std::optional<QPointF> cursor() const { return m_cursor; }
    bool isDraggingArea() const { return m_draggingArea; }
    std::optional<QRectF> localPending() const;
    std::optional<QRectF> hoveredLocalRect() const;
    std::optional<WindowTarget> targetAt(const QPointF& local) const;
    QString hintText() const;

    // The pure rules of the drawing.
    static QString sizeLabelText(const QRectF& rect);
    static QPointF sizeLabelOrigin(const QRectF& rect, const QSizeF& view);
    static QPointF loupeCentre(const QPointF& cursor, const QSizeF& display);
    // The normalised rectangle of a drag, or none below 4 × 4 points.
    static std::optional<QRectF> dragRect(const QPointF& start, const QPointF& end);

signals:
    void areaChosen(const QRectF& rect, quint32 displayID);
    void windowChosen(quint32 windowID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void routeOrHandle(QEvent::Type type, const QPointF& local);
    void paintHintBar(QPainter& painter);

    QPointer<SelectionSession> m_session;
    std::uint32_t m_displayID;
    QRectF m_displayBounds;
    QPointer<DisplayPreview> m_preview;
    PointerRoute m_route;
    KeyHandler m_keyHandler;
    std::optional<QPointF> m_cursor;
    bool m_draggingArea = false;
    std::optional<QPointF> m_pressPoint;
    SelectionMode m_pressMode = SelectionMode::area;
};

} // namespace veilbrook
