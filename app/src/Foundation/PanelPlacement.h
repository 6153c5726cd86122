#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QScreen;

namespace veilbrook {

// Where floating panels go: the bottom-left corner of the available area of
// a screen (its work area, without panels and docks), `inset` in from both
// edges and never closer than 8 to any edge of that area. Coordinates are
// Qt's global ones (device-independent pixels, origin top-left, y downwards).
// GUI thread only.
namespace PanelPlacement {

inline constexpr qreal margin = 8;
inline constexpr qreal panelInset = 16;

// The first screen whose whole area holds the point (its right and bottom
// edges excluded); else the primary screen, which may be absent too.
QScreen* screenContaining(QPointF point);
// Keeps a panel of `size` at least 8 inside the available area of the screen
// under `near` (else the primary screen); with no screen, `origin` unchanged.
QPointF clampToVisible(QPointF origin, QSizeF size, std::optional<QPointF> near);
// The top-left corner that puts a panel of `size` at the bottom-left of the
// screen's available area (else the primary's, else the first's); (0, 0) with
// no screen.
QPointF bottomLeft(QScreen* screen, QSizeF size, qreal inset);

// The same rules over given areas, for any list of screens.
// Index of the first area holding the point; nothing when none does.
std::optional<qsizetype> indexContaining(const QList<QRectF>& areas, QPointF point);
// A panel that does not fit between the margins sits at the left margin and
// at the bottom margin.
QPointF clampInto(QRectF available, QPointF origin, QSizeF size);
QPointF bottomLeftIn(QRectF available, QSizeF size, qreal inset);

} // namespace PanelPlacement

} // namespace veilbrook
