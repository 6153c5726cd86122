/*
 * Builds preset buttons and a bar that paints its own divider. The two functions return a new
 * widget owned by the parent passed in; the bar takes its edge at construction and reads it on
 * each paint.
 */
#include "DesignSystem/Controls.h"

#include "DesignSystem/DesignPalette.h"
#include "DesignSystem/SystemSymbol.h"

#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace veilbrook {

QToolButton* iconButton(const QString& symbol, const QString& help, const QString& accessibleName, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    if (!symbol.isEmpty())
        button->setIcon(SystemSymbol::icon(symbol));
    button->setToolTip(help);
    button->setAccessibleName(accessibleName);
    return button;
}

QPushButton* linkButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The accent is read once here, so the button keeps it if the application palette changes
    // later.
    DesignPalette::setForeground(button, DesignPalette::accent());
    return button;
}

RuledBar::RuledBar(Edge edge, QWidget* parent)
    : QWidget(parent)
    , m_edge(edge)
{
}

void RuledBar::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setPen(DesignPalette::divider());
    // Rows count from 0, so a bar 30 pixels high has its bottom line at 29.
    const int y = m_edge == Edge::top ? 0 : height() - 1;
    painter.drawLine(0, y, width(), y);
}

} // namespace veilbrook
