/*
 * Works out where a panel goes in two layers: functions on plain rectangles hold the arithmetic,
 * and functions on screens pick a screen and pass its available area to them. A screen is looked
 * up by its whole geometry, docks included, while the panel is clamped to the available area only.
 */
#include "Foundation/PanelPlacement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace veilbrook::PanelPlacement {

namespace {

QScreen* screenAt(std::optional<QPointF> point)
{
    if (!point)
        return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<QRectF> areas;
    // One area per screen in the same order, so an index into one list fits the other.
    for (QScreen* screen : screens)
        areas << QRectF(screen->geometry());
    const auto index = indexContaining(areas, *point);
    return index ? screens.at(*index) : nullptr;
}

} // namespace

std::optional<qsizetype> indexContaining(const QList<QRectF>& areas, QPointF point)
{
    for (qsizetype i = 0; i < areas.size(); ++i) {
        const QRectF& area = areas.at(i);
        // Half-open edges give a shared border to one screen: with two 1920-wide screens side by
        // side, x 1920 belongs to the second.
        if (point.x() >= area.x() && point.x() < area.x() + area.width() && point.y() >= area.y()
            && point.y() < area.y() + area.height())
            return i;
    }
    return std::nullopt;
}

QPointF clampInto(QRectF available, QPointF origin, QSizeF size)
{
    // For a 1920×1040 area at (0, 0) and a 300×200 panel, x may run from 8 to 1612 and y from 8 to
    // 832.
    const qreal lowX = available.x() + margin;
    const qreal highX = available.x() + available.width() - size.width() - margin;
    const qreal lowY = available.y() + margin;
    const qreal highY = available.y() + available.height() - size.height() - margin;
    // Too wide: flush with the left margin. Too tall: flush with the bottom
    // margin, so the panel's lower edge stays where the corner is.
    const qreal x = lowX > highX ? lowX : std::min(std::max(origin.x(), lowX), highX);
    // In that area a panel 1100 high has highY -68, below lowY 8, so it sits at -68 and its top is
    // cut off.
    const qreal y = lowY > highY ? highY : std::min(std::max(origin.y(), lowY), highY);
    return { x, y };
}

QPointF bottomLeftIn(QRectF available, QSizeF size, qreal inset)
{
    const QPointF corner(available.x() + inset, available.y() + available.height() - size.height() - inset);
    // For the 300×200 panel, inset 16 gives (16, 824), which the clamp leaves alone; inset 0 gives
    // (0, 840), which it pulls to (8, 832).
    return clampInto(available, corner, size);
}

QScreen* screenContaining(QPointF point)
{
    if (QScreen* screen = screenAt(point))
        return screen;
    return QGuiApplication::primaryScreen();
}

QPointF clampToVisible(QPointF origin, QSizeF size, std::optional<QPointF> near)
{
    QScreen* screen = screenAt(near);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return origin;
    return clampInto(QRectF(screen->availableGeometry()), origin, size);
}

QPointF bottomLeft(QScreen* screen, QSizeF size, qreal inset)
{
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().front();
    if (!screen)
        return { 0, 0 };
    return bottomLeftIn(QRectF(screen->availableGeometry()), size, inset);
}

} // namespace veilbrook::PanelPlacement
