/*
 * Reads the shared colours from the application palette on each call, except for the fixed warning
 * colour, and applies colours to single widgets. The secondary, tertiary and divider colours are
 * the primary text colour made more transparent, so they follow both light and dark palettes.
 */
#include "DesignSystem/DesignPalette.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace veilbrook::DesignPalette {

namespace {

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

QColor primary()
{
    return QApplication::palette().color(QPalette::WindowText);
}
QColor secondary()
{
    return withAlpha(primary(), 0.65);
}
QColor tertiary()
{
    return withAlpha(primary(), 0.45);
}
QColor accent()
{
    return QApplication::palette().color(QPalette::Highlight);
}
QColor warning()
{
    return QColor(0xE0, 0x7B, 0x1A);
}
QColor barMaterial()
{
    return QApplication::palette().color(QPalette::Window).darker(104);
}
QColor divider()
{
    return withAlpha(primary(), 0.15);
}

void setForeground(QWidget* widget, const QColor& color)
{
    // Widgets draw text with different roles: labels with WindowText, edit fields with Text,
    // buttons with ButtonText. Setting the three covers each kind.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
    // Without this a child widget lets its parent's background show through.
    widget->setAutoFillBackground(true);
}

} // namespace veilbrook::DesignPalette
