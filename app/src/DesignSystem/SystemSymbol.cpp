/*
 * Turns a symbol name into a picture. icon() looks the name up in a table of desktop theme names
 * and takes the theme's icon if no tint was asked for; otherwise it builds an icon from pixmap(),
 * which renders an SVG from the application's resources and recolours it. The table is the one
 * piece of state kept between calls, so each pixmap is drawn anew.
 */
#include "DesignSystem/SystemSymbol.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

namespace veilbrook::SystemSymbol {

namespace {

// The desktop icon theme's name for a symbol, where the theme has a fitting one.
const QHash<QString, QString>& themeNames()
{
    static const QHash<QString, QString> table = {
        { QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy") },
        { QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send") },
        { QStringLiteral("square.and.arrow.down"), QStringLiteral("document-save") },
        { QStringLiteral("clock.arrow.circlepath"), QStringLiteral("document-open-recent") },
        { QStringLiteral("sidebar.right"), QStringLiteral("view-right-pane") },
        { QStringLiteral("xmark"), QStringLiteral("window-close") },
        { QStringLiteral("xmark.circle"), QStringLiteral("edit-clear") },
        { QStringLiteral("folder.badge.plus"), QStringLiteral("document-open") },
        { QStringLiteral("chevron.left"), QStringLiteral("go-previous") },
        { QStringLiteral("arrow.clockwise"), QStringLiteral("view-refresh") },
        { QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste") },
        { QStringLiteral("doc"), QStringLiteral("text-x-generic") },
        { QStringLiteral("photo"), QStringLiteral("image-x-generic") },
    };
    return table;
}

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/symbols/%1.svg").arg(name);
}

} // namespace

bool exists(const QString& name)
{
    return QFile::exists(resourcePath(name));
}

QPixmap pixmap(const QString& name, int size, const QColor& tint)
{
    // The bitmap holds size times ratio real pixels while painting stays in logical units: size 16
    // at ratio 2 gives 32 by 32 pixels, still drawn into a 16 by 16 rectangle.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content. Clearing it also makes a missing drawing come back as an
    // empty picture of the right size.
    result.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // The drawings are black on transparent; the tint takes their shape.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // An invalid tint means the window text colour of this moment; the finished pixmap does not
    // follow a later palette change.
    painter.fillRect(
        QRectF(0, 0, size, size), tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText));
    return result;
}

QIcon icon(const QString& name, const QColor& tint)
{
    // The theme's icon only where the desktop has one; a machine without an
    // icon theme gets the application's own drawing.
    const QString themeName = themeNames().value(name);
    // A name without a table entry, such as "sparkles", yields an empty string and goes straight
    // to the drawing.
    if (!themeName.isEmpty() && !tint.isValid() && QIcon::hasThemeIcon(themeName)) {
        const QIcon themed = QIcon::fromTheme(themeName);
        if (!themed.isNull())
            return themed;
    }
    QIcon drawn;
    for (int size : { 16, 24, 32 })
        drawn.addPixmap(pixmap(name, size, tint));
    return drawn;
}

} // namespace veilbrook::SystemSymbol
