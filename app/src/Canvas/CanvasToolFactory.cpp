/*
 * Maps an editor tool to a new object that holds its behaviour on the canvas; EditableCanvas asks
 * for one when it is built and again when the chosen tool changes.
 */
#include "Canvas/CanvasToolFactory.h"

#include "Canvas/Tools/ArrowTool.h"
#include "Canvas/Tools/BlurTool.h"
#include "Canvas/Tools/BoxTool.h"
#include "Canvas/Tools/CounterTool.h"
#include "Canvas/Tools/EllipseTool.h"
#include "Canvas/Tools/FilledBoxTool.h"
#include "Canvas/Tools/FreehandTool.h"
#include "Canvas/Tools/HighlightTool.h"
#include "Canvas/Tools/MoveTool.h"
#include "Canvas/Tools/RedactTool.h"
#include "Canvas/Tools/TextTool.h"

namespace veilbrook {

std::unique_ptr<CanvasTool> makeCanvasTool(EditorTool tool)
{
    // A new tool needs its own case here; without one, choosing it would give the move behaviour.
    switch (tool) {
    case EditorTool::move:
        return std::make_unique<MoveTool>();
    case EditorTool::redact:
        return std::make_unique<RedactTool>();
    case EditorTool::arrow:
        return std::make_unique<ArrowTool>();
    case EditorTool::box:
        return std::make_unique<BoxTool>();
    case EditorTool::filledBox:
        return std::make_unique<FilledBoxTool>();
    case EditorTool::ellipse:
        return std::make_unique<EllipseTool>();
    case EditorTool::highlight:
        return std::make_unique<HighlightTool>();
    case EditorTool::freehand:
        return std::make_unique<FreehandTool>();
    case EditorTool::text:
        return std::make_unique<TextTool>();
    case EditorTool::counter:
        return std::make_unique<CounterTool>();
    case EditorTool::blur:
        return std::make_unique<BlurTool>();
    }
    // Reached when the value matches no case. The caller still gets an object, which
    // EditableCanvas counts on, since it uses its tool without a null check.
    return std::make_unique<MoveTool>();
}

} // namespace veilbrook
