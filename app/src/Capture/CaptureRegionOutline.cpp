/*
 * Draws a two-colour frame just outside a chosen area, in a parentless widget of its own. Showing
 * drops the earlier panel, computes the new frame, then masks the widget down to its border.
 * Hiding, also run on destruction, disposes of the panel.
 */
#include "Capture/CaptureRegionOutline.h"

#include "Capture/ClickThroughPanel.h"
#include "DesignSystem/DesignPalette.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace veilbrook {

namespace {

// The accent border at the panel's edge and a white one a point further in.
class OutlineView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // A one-wide pen straddles its path, so the half-point inset keeps the outer stroke inside
        // the widget.
        const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(DesignPalette::accent(), 1));
        painter.drawRect(outer);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9f), 1));
        painter.drawRect(outer.adjusted(1, 1, -1, -1));
    }
};

} // namespace

CaptureRegionOutline::~CaptureRegionOutline()
{
    hide();
}

std::optional<QRectF> CaptureRegionOutline::panelFrame(
    const QRectF& displayBounds, const QRectF& rect, bool haveScreens)
{
    if (!haveScreens)
        return std::nullopt;
    // A rectangle with negative width or height is flipped first. With the display at (1920, 0),
    // 100x50 at (10, 20) becomes 104x54 at (1928, 18).
    const QRectF global = rect.normalized().translated(displayBounds.topLeft());
    return global.adjusted(-margin, -margin, margin, margin);
}

QRegion CaptureRegionOutline::borderRegion(const QSize& size)
{
    const QRect whole(QPoint(0, 0), size);
    const int inset = static_cast<int>(std::ceil(margin));
    return QRegion(whole) - QRegion(whole.adjusted(inset, inset, -inset, -inset));
}

void CaptureRegionOutline::show(const ScreenDisplay& display, const QRectF& rect)
{
    hide();
    const auto frame = panelFrame(display.bounds, rect, !QGuiApplication::screens().isEmpty());
    if (!frame)
        return;
    auto* panel = new OutlineView;
    ClickThroughPanel::configure(panel);
    panel->setObjectName(QStringLiteral("captureRegionOutline"));
    // Rounds outward to whole coordinates; the mask below needs this final size.
    panel->setGeometry(frame->toAlignedRect());
    panel->setMask(borderRegion(panel->size()));
    panel->show();
    m_panel = panel;
}

void CaptureRegionOutline::hide()
{
    if (!m_panel)
        return;
    m_panel->hide();
    // Deletion waits for the event loop, while the cleared pointer lets a new panel be shown at
    // once.
    m_panel->deleteLater();
    m_panel = nullptr;
}

} // namespace veilbrook
