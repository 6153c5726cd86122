#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Draws a redaction box over what detection missed; the box is cut to the image.
class RedactTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::redact; }
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
