/*
 * Ties the box entry of the editor's tools to its drag preview and to the mark its release adds to
 * the model.
 */
#pragma once

#include "Canvas/CanvasTool.h"

namespace veilbrook {

// Draws an outlined box.
class BoxTool : public CanvasTool {
public:
    EditorTool tool() const override { return EditorTool::box; }
    void paintPreview(QPainter& painter, QPointF from, QPointF to, const std::vector<QPointF>& path,
        const MarkStyle& style) const override;
    void finish(const CanvasPress& press) const override;
};

} // namespace veilbrook
