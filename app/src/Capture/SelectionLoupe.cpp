/*
 * Draws a round magnifier for a frame: an enlarged patch around the cursor, a crosshair, a box at
 * the centre and a coordinate label. paint() asks sampledSquare() which frame pixels to enlarge
 * and coordinateLabel() for the text. Cursor positions are in points and the image scale turns
 * them into frame pixels. The functions keep no state, and values that aren't finite are caught
 * before any conversion to an integer.
 */
#include "Capture/SelectionLoupe.h"

#include "DesignSystem/DesignPalette.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace veilbrook::SelectionLoupe {

namespace {

// Larger than any frame; keeps the pixel arithmetic inside int.
constexpr double maxPixels = 1 << 20;

} // namespace

QRect sampledSquare(
    const QSize& frameSize, const QPointF& cursor, double imageScale, double diameter, double magnification)
{
    // Written as a negated comparison so that NaN is turned away along with 0 and below.
    if (frameSize.isEmpty() || !(magnification > 0))
        return {};
    // The circle's width in points, shrunk by the magnification, then turned into pixels: 120 / 8
    // * 2 gives 30.
    const double side = diameter / magnification * imageScale;
    if (!std::isfinite(side) || !(side > 0) || !std::isfinite(cursor.x()) || !std::isfinite(cursor.y()))
        return {};
    const double w = frameSize.width();
    const double h = frameSize.height();
    // Centres the square on the cursor, then slides it back inside the frame. With a side of 30,
    // position 200 starts at 185, while position 4 would start at -11 and is moved to 0. A square
    // larger than the frame starts at 0 and is cropped at the end.
    const auto origin = [side](double position, double extent) {
        double value = position - side / 2;
        value = std::max(value, 0.0);
        return std::min(value, std::max(extent - side, 0.0));
    };
    const double x = origin(imageScale * cursor.x(), w);
    const double y = origin(imageScale * cursor.y(), h);
    if (!std::isfinite(x) || !std::isfinite(y))
        return {};
    // Rounding outwards keeps partly covered pixels: 185.5 to 215.5 becomes 185 to 216.
    const double x0 = std::floor(std::min(x, maxPixels));
    const double y0 = std::floor(std::min(y, maxPixels));
    const double x1 = std::ceil(std::min(x + side, maxPixels));
    const double y1 = std::ceil(std::min(y + side, maxPixels));
    // QRect's second point is inclusive, hence the 1 taken off each end.
    const QRect square(
        QPoint(static_cast<int>(x0), static_cast<int>(y0)), QPoint(static_cast<int>(x1) - 1, static_cast<int>(y1) - 1));
    return square.intersected(QRect(QPoint(0, 0), frameSize));
}

QString wholePart(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("\u2014");
    // Cuts towards zero, so 12.9 gives 12 and -0.5 gives 0.
    const double truncated = std::trunc(value);
    // 2^63 is exactly representable; every double below it converts.
    constexpr double limit = 9223372036854775808.0;
    // Converting a double outside the range of long long is undefined, so such values stop at its
    // ends. -2^63 itself fits, which is why the lower check is strict.
    if (truncated >= limit)
        return QString::number(std::numeric_limits<long long>::max());
    if (truncated < -limit)
        return QString::number(std::numeric_limits<long long>::min());
    return QString::number(static_cast<long long>(truncated));
}

QString coordinateLabel(const QPointF& cursor)
{
    return QStringLiteral("%1, %2").arg(wholePart(cursor.x()), wholePart(cursor.y()));
}

void paint(QPainter& painter, const QPointF& centre, const QImage& frame, const QPointF& cursor, double imageScale,
    double diameter, double magnification)
{
    if (!(diameter > 0) || !std::isfinite(diameter) || !std::isfinite(centre.x()) || !std::isfinite(centre.y()))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF circle(centre.x() - diameter / 2, centre.y() - diameter / 2, diameter, diameter);

    // The shadow: a few widening rings of black fading out, 6 points wide.
    for (int ring = 6; ring >= 1; --ring) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(84.0 / 6)));
        painter.drawEllipse(circle.adjusted(-ring, -ring, ring, ring));
    }

    QPainterPath clip;
    clip.addEllipse(circle);
    painter.setClipPath(clip);
    const QRect square = sampledSquare(frame.size(), cursor, imageScale, diameter, magnification);
    if (square.isEmpty()) {
        painter.fillRect(circle, Qt::black);
    } else {
        // Without smoothing, each enlarged pixel stays a sharp block.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(circle, frame, QRectF(square));
    }
    QColor cross = DesignPalette::accent();
    cross.setAlphaF(0.9F);
    painter.fillRect(QRectF(centre.x() - 0.5, circle.top(), 1, diameter), cross);
    painter.fillRect(QRectF(circle.left(), centre.y() - 0.5, diameter, 1), cross);
    if (magnification > 0 && std::isfinite(magnification)) {
        const double side = std::min(magnification, diameter);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen's width so the outline stays within its size: at magnification 8,
        // a 7-wide rectangle with a 1-wide pen covers 8.
        painter.drawRect(QRectF(centre.x() - side / 2 + 0.5, centre.y() - side / 2 + 0.5, side - 1, side - 1));
    }
    // The clip must go before the rest, as the label lies partly outside the circle.
    painter.setClipping(false);
    painter.setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.85 * 255)), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(circle.adjusted(1, 1, -1, -1));

    // The label hangs 18 points below the circle's lower edge, centred.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(10);
    painter.setFont(font);
    const QString text = coordinateLabel(cursor);
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(text) + 10, metrics.height() + 2);
    const QRectF capsule(
        centre.x() - size.width() / 2, circle.bottom() - size.height() + 18, size.width(), size.height());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, static_cast<int>(0.6 * 255)));
    painter.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
    painter.setPen(Qt::white);
    painter.drawText(capsule, Qt::AlignCenter, text);
    painter.restore();
}

} // namespace veilbrook::SelectionLoupe
