/*
 * Binds the picker interface to the overlay controller, which is built over the given engine and
 * the standard user defaults.
 */
#include "Capture/SelectionOverlayController.h"
#include "Capture/SelectionPicker.h"
#include "VeilbrookPlatform/UserDefaults.h"

namespace veilbrook {

std::unique_ptr<SelectionPicker> makeSelectionPicker(CaptureEngine& engine)
{
    return std::make_unique<SelectionOverlayController>(engine, UserDefaults::standard());
}

} // namespace veilbrook
