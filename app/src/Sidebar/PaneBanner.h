#pragma once

class QFont;
class QLabel;
class QWidget;

namespace veilbrook {

// The failure line at the top of a side pane: an orange warning symbol and
// `label` (the caller sets its text; the tooltip goes on the returned row), in
// the small caption font and the secondary colour.
QWidget* makePaneBanner(QLabel* label, QWidget* parent);

// The small caption font of the side panes' secondary lines.
QFont captionSmall();

} // namespace veilbrook
