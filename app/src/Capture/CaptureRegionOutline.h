#pragma once

#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QWidget>

#include <optional>

namespace veilbrook {

struct ScreenDisplay;

// A thin frame around the area of a scrolling capture while its frames are
// taken: two one-point borders (the accent colour outside, white within) in
// a margin of 2 points around the area, so the area itself stays uncovered.
// The panel never takes the focus or a click. One outline at a time per
// owner. GUI thread only.
class CaptureRegionOutline {
public:
    static constexpr qreal margin = 2;

    CaptureRegionOutline() = default;
    ~CaptureRegionOutline();
    CaptureRegionOutline(const CaptureRegionOutline&) = delete;
    CaptureRegionOutline& operator=(const CaptureRegionOutline&) = delete;

    // Outlines `rect`, given in the display's own points (origin at its
    // top-left), replacing any outline shown before; shows nothing when
    // there is no screen.
    void show(const ScreenDisplay& display, const QRectF& rect);
    void hide();

    // The panel, while an outline shows.
    QWidget* panel() const { return m_panel; }

    // The panel's frame in Qt's global coordinates: the area moved by the
    // display's origin and grown by the margin on every side; nothing when
    // there is no screen.
    static std::optional<QRectF> panelFrame(const QRectF& displayBounds, const QRectF& rect, bool haveScreens);

    // The part of a panel of `size` that is drawn and covers the screen: its
    // margin only. The window is shaped to it, so that the area inside is
    // neither covered (without a compositor an unshaped panel is an opaque
    // box) nor filled in a grab as one of this application's windows.
    static QRegion borderRegion(const QSize& size);

private:
    QPointer<QWidget> m_panel;
};

} // namespace veilbrook
