#include "Capture/FocusHandoff.h"

namespace veilbrook::FocusHandoff {

// Stand-in until the X11 activation tracking lands: nothing to hand back to.
void beginTrackingPreviousApp() { }

std::optional<RunningApplication> handBackTarget() { return std::nullopt; }

bool yield(const std::optional<RunningApplication>&) { return false; }

} // namespace veilbrook::FocusHandoff
