/*
 * Lays out a caller's label beside a warning symbol in a new row widget, and derives the small
 * font that the label gets.
 */
#include "Sidebar/PaneBanner.h"

#include "DesignSystem/DesignFonts.h"
#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>

namespace veilbrook {

QFont captionSmall()
{
    QFont font = DesignFonts::caption();
    // Needs a caption font sized in points, because pointSizeF() gives -1 for one sized in pixels.
    font.setPointSizeF(font.pointSizeF() - 1);
    return font;
}

QWidget* makePaneBanner(QLabel* label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 7, 12, 7);
    line->setSpacing(6);
    auto* symbol = new QLabel(row);
    symbol->setPixmap(SystemSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 12, QColor(255, 149, 0)));
    line->addWidget(symbol, 0, Qt::AlignVCenter);
    // The row becomes the label's owner and deletes it along with itself.
    label->setParent(row);
    // Any markup inside a message is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(captionSmall());
    DesignPalette::setForeground(label, DesignPalette::secondary());
    line->addWidget(label, 1, Qt::AlignVCenter);
    return row;
}

} // namespace veilbrook
