#include "DesignSystem/SystemSymbol.h"

#include <QApplication>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPalette>

namespace veilbrook::SystemSymbol {

namespace {

struct Symbol {
    const char* themeName;
    const char16_t* glyph;
};

const QHash<QString, Symbol>& symbols()
{
    static const QHash<QString, Symbol> table = {
        { "doc.on.doc", { "edit-copy", u"\u2398" } },
        { "checkmark", { "", u"\u2713" } },
        { "square.and.arrow.up", { "document-send", u"\u21EA" } },
        { "square.and.arrow.down", { "document-save", u"\u2913" } },
        { "clock.arrow.circlepath", { "document-open-recent", u"\u27F2" } },
        { "sidebar.right", { "view-right-pane", u"\u25E8" } },
        { "sparkles", { "", u"\u2726" } },
        { "exclamationmark.triangle.fill", { "", u"\u26A0" } },
        { "xmark", { "window-close", u"\u2715" } },
        { "xmark.circle", { "edit-clear", u"\u2297" } },
        { "folder.badge.plus", { "document-open", u"\u2295" } },
        { "chevron.left", { "go-previous", u"\u2039" } },
        { "arrow.clockwise", { "view-refresh", u"\u21BB" } },
        { "doc.on.clipboard", { "edit-paste", u"\u2397" } },
        { "eye.slash", { "", u"\u25CC" } },
        { "bubble.left.and.text.bubble.right", { "", u"\u2709" } },
        { "book", { "", u"\u2759" } },
        { "checkmark.shield", { "", u"\u2714" } },
        { "doc", { "text-x-generic", u"\u25A4" } },
        { "photo", { "image-x-generic", u"\u25A7" } },
        { "doc.richtext", { "", u"\u25A4" } },
        { "doc.text", { "", u"\u25A4" } },
        { "text.alignleft", { "", u"\u2261" } },
        { "waveform.path.ecg", { "", u"\u223F" } },
        { "rectangle.fill", { "", u"\u25AC" } },
    };
    return table;
}

} // namespace

QPixmap pixmap(const QString& name, int size, const QColor& tint)
{
    const auto it = symbols().constFind(name);
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    if (it == symbols().constEnd())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(qMax(6, size * 9 / 10));
    painter.setFont(font);
    painter.setPen(tint.isValid() ? tint : QApplication::palette().color(QPalette::WindowText));
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QString::fromUtf16(it->glyph));
    return result;
}

QIcon icon(const QString& name, const QColor& tint)
{
    const auto it = symbols().constFind(name);
    if (it != symbols().constEnd() && *it->themeName && !tint.isValid()) {
        const QIcon themed = QIcon::fromTheme(QString::fromLatin1(it->themeName));
        if (!themed.isNull())
            return themed;
    }
    QIcon drawn;
    for (int size : { 16, 24, 32 })
        drawn.addPixmap(pixmap(name, size, tint));
    return drawn;
}

} // namespace veilbrook::SystemSymbol
