#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Opens a text label where a press on empty canvas ends; on an object it selects it.
class TextTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::text; }
    bool movesAnyObject() const override { return true; }
    bool followsDrag() const override { return false; }
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
