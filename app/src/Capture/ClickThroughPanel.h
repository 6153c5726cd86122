#pragma once

class QWidget;

namespace veilbrook {

// The capture panels that must never take the focus or a click (the
// countdown, the region outline): frameless, above other windows, left alone
// by the window manager, shown without activation and transparent for input,
// so clicks reach the windows beneath.
namespace ClickThroughPanel {

// Sets the flags and attributes on a top-level widget before it is shown.
void configure(QWidget* panel);
// Whether the widget has them all.
bool isClickThrough(const QWidget* panel);

} // namespace ClickThroughPanel

} // namespace veilbrook
