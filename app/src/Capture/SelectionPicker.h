#pragma once

#include "Capture/FocusHandoff.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace veilbrook {

enum class SelectionMode { area, window };

// What a selection chose: an area on one display (display-local points, at
// least 4 × 4, not clamped to the display) or one window.
struct SelectionResult {
    enum class Kind { area, window };
    Kind kind = Kind::area;
    std::uint32_t displayID = 0; // area only
    QRectF rect; // area only
    std::uint32_t windowID = 0; // window only

    static SelectionResult area(std::uint32_t displayID, const QRectF& rect)
    {
        return { Kind::area, displayID, rect, 0 };
    }
    static SelectionResult window(std::uint32_t windowID) { return { Kind::window, 0, {}, windowID }; }
};

// The full-screen picker the area, window and scrolling captures choose with.
// GUI thread only; `select` returns at once and answers later, on the GUI
// thread, exactly once (nothing when the user cancelled, or when a selection
// is already running anywhere in the application).
class SelectionPicker {
public:
    virtual ~SelectionPicker() = default;

    virtual void select(
        SelectionMode mode, const ShareableContent& content, std::function<void(std::optional<SelectionResult>)> done)
        = 0;
    // The preview frame of the display the area was released on; reading it clears it.
    virtual std::optional<QImage> takeAreaFrame() = 0;
    // The other application the user switched to during the selection; reading it clears it.
    virtual std::optional<RunningApplication> takeLastActivatedApp() = 0;
};

class CaptureEngine;

// The application's picker over `engine`.
std::unique_ptr<SelectionPicker> makeSelectionPicker(CaptureEngine& engine);

} // namespace veilbrook
