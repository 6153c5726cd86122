#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Draws an arrow from the press to the release; its ends are not cut to the image.
class ArrowTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::arrow; }
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
