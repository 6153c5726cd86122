#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Lays a translucent highlight over an area.
class HighlightTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::highlight; }
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
