/*
 * Maps regions given in clip pixels to whole-pixel boxes in the widget and paints them. setCovers
 * computes and stores the boxes, setLook stores the colours and style, and paintEvent draws from
 * what both have stored, so the two can be called in either order.
 */
#include "Video/CoverOverlay.h"

#include <QLinearGradient>
#include <QPainter>

#include <cmath>

namespace veilbrook {

namespace {

QColor colorOf(const RGBA& c)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

} // namespace

CoverOverlay::CoverOverlay(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("coverOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing is filled behind the boxes, so what lies below the widget stays visible between
    // them.
    setAttribute(Qt::WA_NoSystemBackground);
}

std::vector<QRect> CoverOverlay::boxes(
    const QSizeF& videoSize, const QRectF& displayRect, const std::vector<QRectF>& regions)
{
    // With a 1920-pixel clip shown 960 wide from x = 10, the scale is 0.5; a region at x = 101, 51
    // wide, becomes a box at 60, 26 wide.
    const double scale = videoSize.width() > 0 ? displayRect.width() / videoSize.width() : 1;
    std::vector<QRect> result;
    result.reserve(regions.size());
    for (const QRectF& r : regions) {
        const double x = std::floor(displayRect.x() + scale * r.x());
        const double y = std::floor(displayRect.y() + scale * r.y());
        const double w = std::ceil(scale * r.width());
        const double h = std::ceil(scale * r.height());
        // Converting NaN or infinity to int is undefined, so such a region gets no box.
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
            continue;
        result.emplace_back(int(x), int(y), int(w), int(h));
    }
    return result;
}

void CoverOverlay::setCovers(const QSizeF& videoSize, const QRectF& displayRect, std::vector<QRectF> regions)
{
    std::vector<QRect> next = boxes(videoSize, displayRect, regions);
    // Compared after rounding, so a change that leaves every box on the same pixels costs no
    // repaint.
    if (next == m_boxes)
        return;
    m_boxes = std::move(next);
    update();
}

void CoverOverlay::setLook(RedactionStyle style, const RGBA& solid, const RGBA& gradientStart, const RGBA& gradientEnd)
{
    m_style = style;
    m_solid = solid;
    m_gradientStart = gradientStart;
    m_gradientEnd = gradientEnd;
    update();
}

void CoverOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(Qt::NoPen);
    for (const QRect& box : m_boxes) {
        if (m_style == RedactionStyle::gradient) {
            // QRect::bottomRight() lies one pixel inside the true corner, so (1, 1) is added to
            // end the gradient at the box's edge.
            QLinearGradient fill(box.topLeft(), box.bottomRight() + QPoint(1, 1));
            fill.setColorAt(0, colorOf(m_gradientStart));
            fill.setColorAt(1, colorOf(m_gradientEnd));
            painter.fillRect(box, fill);
        } else {
            // Blur and pixelate are not worked out live: a solid box hides at least as much.
            painter.fillRect(box, colorOf(m_solid));
        }
    }
}

} // namespace veilbrook
