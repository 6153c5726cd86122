#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QWidget>

#include <optional>

namespace veilbrook {

// Keeps one floating panel at the bottom-left corner of its home screen's
// available area (inset 16) until the user drags it; afterwards it stays
// where it was dropped, pulled back inside the screen's area when it grows
// across the 8-pixel margin. A resize is followed by one placement on the
// next turn of the event loop, however many resizes came. GUI thread only.
class FloatingPanelAnchor : public QObject {
    Q_OBJECT
public:
    // Watches the panel and places it at once; the owner shows it afterwards.
    FloatingPanelAnchor(QWidget* panel, QScreen* home, QObject* parent = nullptr);
    ~FloatingPanelAnchor() override;

    // A given screen becomes the home screen (nothing keeps the old one); then
    // the panel is placed again.
    void rehome(QScreen* screen);
    // Stops watching and forgets the panel, its placement and the drag. Not
    // reused: the owner makes a new anchor for the next showing.
    void invalidate();

    bool wasDragged() const { return m_wasDragged; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void noteMove();
    void placeAfterResize();

    QPointer<QWidget> m_panel;
    QPointer<QScreen> m_homeScreen;
    std::optional<QRectF> m_placedFrame;
    bool m_wasDragged = false;
    bool m_placementQueued = false;
};

// Lets a panel's content decide the panel's size: every reported size is
// applied on the next turn of the event loop, at most once per turn, and only
// when it differs from the panel's by more than half a pixel.
class PanelContentSizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Takes the panel and applies a size reported before, at once.
    void attach(QWidget* panel);
    // A size of the content; widths or heights of 0 or less are ignored.
    void report(QSizeF size);
    // Reports the content's preferred size whenever its layout changes.
    void follow(QWidget* content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QPointer<QWidget> m_panel;
    std::optional<QSizeF> m_pendingSize;
    bool m_resizeQueued = false;
};

} // namespace veilbrook
