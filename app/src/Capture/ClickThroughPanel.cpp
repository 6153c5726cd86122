/*
 * Turns a top-level widget into a panel that ignores clicks and focus, and checks for that state.
 */
#include "Capture/ClickThroughPanel.h"

#include <QWidget>

namespace veilbrook::ClickThroughPanel {

namespace {
constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
    | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint;
}

void configure(QWidget* panel)
{
    // Replaces the widget's earlier flags and hides it if visible, hence the call before showing.
    panel->setWindowFlags(panelFlags);
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setAttribute(Qt::WA_TranslucentBackground);
    panel->setAttribute(Qt::WA_TransparentForMouseEvents);
    panel->setFocusPolicy(Qt::NoFocus);
}

bool isClickThrough(const QWidget* panel)
{
    // The whole mask is compared, since a nonzero result would need only one shared flag.
    return (panel->windowFlags() & panelFlags) == panelFlags && panel->testAttribute(Qt::WA_ShowWithoutActivating)
        && panel->testAttribute(Qt::WA_TransparentForMouseEvents);
}

} // namespace veilbrook::ClickThroughPanel
