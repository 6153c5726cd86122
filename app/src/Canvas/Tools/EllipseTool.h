#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Draws an outlined ellipse inside the dragged rectangle.
class EllipseTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::ellipse; }
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
