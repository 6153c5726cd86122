#pragma once

namespace veilbrook {

// The still captures a hot key or a menu command asks for: an area chosen by
// dragging, a window chosen by clicking, or the whole display under the
// pointer.
enum class CaptureMode { area, window, fullscreen };

} // namespace veilbrook
