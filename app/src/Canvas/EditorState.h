#pragma once

#include "Canvas/CanvasTool.h"
#include "Canvas/EditorTool.h"

#include <QColor>
#include <QObject>

namespace veilbrook {

class UserDefaults;

// The window's choices for editing the picture: the current tool and the
// style of the next mark (colour, text size and font, arrow head and width,
// outline width). Sizes and widths are display points.
class EditorState : public QObject {
    Q_OBJECT
public:
    // The colour of new marks starts from the "veilbrook.defaultAnnotationColor"
    // setting when it holds a colour.
    explicit EditorState(UserDefaults* defaults = nullptr, QObject* parent = nullptr);

    EditorTool tool() const { return m_tool; }
    void setTool(EditorTool tool);
    const MarkStyle& style() const { return m_style; }
    void setColor(const QColor& color);
    void setTextSize(double size);
    void setTextFont(const QString& name);
    void setArrowHead(Annotation::ArrowHead head);
    void setArrowStroke(double width);
    void setShapeStroke(double width);

signals:
    void toolChanged();
    void styleChanged();

private:
    EditorTool m_tool = EditorTool::move;
    MarkStyle m_style;
};

} // namespace veilbrook
