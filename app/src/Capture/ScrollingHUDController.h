#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScreen;

namespace veilbrook {

class FloatingPanelAnchor;

// What the scrolling capture's panel shows: the headline, the count of kept
// frames (or the limit warning) and the Stitch button. Dragging its
// background moves the panel.
class ScrollingHUDView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 360;

    explicit ScrollingHUDView(QWidget* parent = nullptr);

    void setState(int frameCount, bool reachedLimit);

    QLabel* countLabel() const { return m_count; }
    QWidget* limitRow() const { return m_limit; }
    QPushButton* stitchButton() const { return m_stitch; }

signals:
    void stitchPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_count = nullptr;
    QWidget* m_limit = nullptr;
    QPushButton* m_stitch = nullptr;
    std::optional<QPoint> m_dragOffset;
};

// The small floating panel of a running scrolling capture: tells the user to
// scroll, shows how many frames were kept, warns when no more can be, and
// carries the Stitch button that ends the capture. It never takes the focus
// from the application being scrolled, and sits at the bottom-left of its
// screen until the user drags it. GUI thread only.
class ScrollingHUDController : public QObject {
    Q_OBJECT
public:
    explicit ScrollingHUDController(QObject* parent = nullptr);
    ~ScrollingHUDController() override;

    // "Scroll the content — VeilBrook is capturing".
    static QString headline();
    // "1 frame captured", "12 frames captured".
    static QString countText(int frameCount);
    // "Frame limit reached — stop to stitch".
    static QString limitText();

    // Shows the panel on `screen` (the primary screen when none) with a count
    // of 0; the Stitch button runs `onStop`. While shown, only moves the panel
    // to the given screen, keeping its count and action.
    void show(QScreen* screen, std::function<void()> onStop);
    // Sets the shown values; does nothing while no panel shows.
    void update(int frameCount, bool reachedLimit);
    void dismiss();

    bool isShowing() const { return static_cast<bool>(m_panel); }
    int frameCount() const { return m_frameCount; }
    bool reachedLimit() const { return m_reachedLimit; }
    // The panel and its content while shown.
    QWidget* panel() const { return m_panel; }
    ScrollingHUDView* view() const { return m_view; }

private:
    QPointer<QWidget> m_panel;
    QPointer<ScrollingHUDView> m_view;
    std::unique_ptr<FloatingPanelAnchor> m_anchor;
    std::function<void()> m_onStop;
    int m_frameCount = 0;
    bool m_reachedLimit = false;
};

} // namespace veilbrook
