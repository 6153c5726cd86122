#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Places the next numbered step where a press on empty canvas ends; on an object it selects it.
class CounterTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::counter; }
    bool followsDrag() const override { return false; }
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
