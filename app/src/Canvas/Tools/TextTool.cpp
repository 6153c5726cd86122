/*
 * Selects the object under the release point, or else asks for a text field there, passing the
 * point in source and canvas coordinates.
 */
#include "Canvas/Tools/TextTool.h"

namespace veilbrook {

void TextTool::finish(const CanvasPress& press) const
{
    if (press.model.objectID(press.endSource())) {
        press.selectionClick();
        return;
    }
    if (press.openTextField)
        press.openTextField(press.endSource(), press.end);
}

} // namespace veilbrook
