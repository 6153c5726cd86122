#pragma once

#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"

#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <vector>

namespace veilbrook {

// The cover boxes drawn over the playing or previewed clip: one box per
// rectangle of the clip's pixels, placed in the picture's display rectangle.
// Blur and pixelate are shown as solid boxes; clicks pass through.
class CoverOverlay : public QWidget {
    Q_OBJECT
public:
    explicit CoverOverlay(QWidget* parent = nullptr);

    // The boxes, in this widget's pixels, for `regions` of a clip of
    // `videoSize` shown in `displayRect`: one scale from the widths, the
    // position rounded down and the size rounded up.
    static std::vector<QRect> boxes(
        const QSizeF& videoSize, const QRectF& displayRect, const std::vector<QRectF>& regions);

    void setCovers(const QSizeF& videoSize, const QRectF& displayRect, std::vector<QRectF> regions);
    void setLook(RedactionStyle style, const RGBA& solid, const RGBA& gradientStart, const RGBA& gradientEnd);
    const std::vector<QRect>& shownBoxes() const { return m_boxes; }
    // The fill of a box as drawn: a flat colour, or a gradient from the top-left corner.
    bool drawsGradient() const { return m_style == RedactionStyle::gradient; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QRect> m_boxes;
    RedactionStyle m_style = RedactionStyle::solid;
    RGBA m_solid { 0, 0, 0, 1 };
    RGBA m_gradientStart { 0, 0, 0, 1 };
    RGBA m_gradientEnd { 0, 0, 0, 1 };
};

} // namespace veilbrook
