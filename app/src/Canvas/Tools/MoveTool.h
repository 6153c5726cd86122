#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Selects: a click picks what lies under it, a drag draws a rubber band; a press on any object moves it.
class MoveTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::move; }
    bool movesAnyObject() const override { return true; }
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
