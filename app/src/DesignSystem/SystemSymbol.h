#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace veilbrook {

// The small pictures of buttons and labels, named as the rest of the
// application names them ("doc.on.doc", "sparkles", …). The desktop's icon
// theme is used where it has a matching icon; otherwise the application's own
// drawing (an SVG resource) is shown, tinted.
namespace SystemSymbol {

// Whether the application ships a drawing of the symbol.
bool exists(const QString& name);

QIcon icon(const QString& name, const QColor& tint = QColor());
QPixmap pixmap(const QString& name, int size, const QColor& tint);

} // namespace SystemSymbol

} // namespace veilbrook
