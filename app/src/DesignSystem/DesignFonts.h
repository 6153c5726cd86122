#pragma once

#include <QFont>

namespace veilbrook {

// The named fonts of the main window, relative to the application's font so
// that they follow the desktop's size setting.
namespace DesignFonts {

// Pane titles: a step below the body size, semibold.
QFont paneTitle();
// Empty-state titles: a step above the body size, medium weight.
QFont emptyTitle();
// Empty-state subtitles: a little below the body size.
QFont emptySubtitle();
// Small print: banners, badges, footers.
QFont caption();
// The smallest print: badges, column headers, counts.
QFont caption2();
// Short messages: the callout size.
QFont callout();
// Section titles: a step below the body size.
QFont subheadline();
// A bold line of body size.
QFont headline();
// Titles of a detail view and of cards.
QFont title2();
QFont title3();
// The body font made monospaced (input and output text).
QFont monospacedBody();

} // namespace DesignFonts

} // namespace veilbrook
