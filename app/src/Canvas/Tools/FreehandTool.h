#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Draws a stroke along the pointer's path, at the arrow width.
class FreehandTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::freehand; }
    bool collectsPath() const override { return true; }
    // A stroke ending near its start needs this many points to count as one.
    static constexpr std::size_t shortStrokePoints = 9;
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
