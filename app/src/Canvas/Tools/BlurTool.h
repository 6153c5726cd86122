#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Blurs an area; cosmetic only, the pixels stay partly recoverable.
class BlurTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::blur; }
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
