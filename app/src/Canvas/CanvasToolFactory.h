#pragma once

#include "Canvas/CanvasTool.h"
#include "Canvas/EditorTool.h"

#include <memory>

namespace veilbrook {

// The canvas's behaviour for one editor tool.
std::unique_ptr<CanvasTool> makeCanvasTool(EditorTool tool);

} // namespace veilbrook
