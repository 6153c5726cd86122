#pragma once

#include <QColor>

class QWidget;

namespace veilbrook {

// The shared colours of the main window, taken from the desktop's palette.
namespace DesignPalette {

QColor primary();
QColor secondary();
QColor tertiary();
QColor accent();
QColor warning();
// The background of bars (headers, the navigation and mode bars, footers).
QColor barMaterial();
QColor divider();

// Sets the widget's text colour.
void setForeground(QWidget* widget, const QColor& color);
// Fills the widget's background with the colour.
void setBackground(QWidget* widget, const QColor& color);

} // namespace DesignPalette

} // namespace veilbrook
