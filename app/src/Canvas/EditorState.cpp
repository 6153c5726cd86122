/*
 * Holds the current tool and the style for new marks, and tells listeners when either changes.
 * Each setter drops a value equal to the stored one, and the colour and number setters also drop
 * unusable ones. A value is stored before its signal goes out, so a directly connected slot that
 * reads tool() or style() sees the new one.
 */
#include "Canvas/EditorState.h"

#include "DesignSystem/Color.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <cmath>

namespace veilbrook {

EditorState::EditorState(UserDefaults* defaults, QObject* parent)
    : QObject(parent)
{
    // Without defaults, or when the text gives no colour, MarkStyle's own colour stays.
    if (defaults)
        if (const auto color = Color::fromHex(defaults->stringValue(stored::settingDefaultAnnotationColor)))
            m_style.color = *color;
}

void EditorState::setTool(EditorTool tool)
{
    if (tool == m_tool)
        return;
    m_tool = tool;
    emit toolChanged();
}

void EditorState::setColor(const QColor& color)
{
    if (!color.isValid() || color == m_style.color)
        return;
    m_style.color = color;
    emit styleChanged();
}

void EditorState::setTextSize(double size)
{
    // NaN fails both comparisons that follow, so only isfinite keeps it out.
    if (!std::isfinite(size) || size <= 0 || size == m_style.textSize)
        return;
    m_style.textSize = size;
    emit styleChanged();
}

void EditorState::setTextFont(const QString& name)
{
    if (name == m_style.textFont)
        return;
    m_style.textFont = name;
    emit styleChanged();
}

void EditorState::setArrowHead(Annotation::ArrowHead head)
{
    if (head == m_style.arrowHead)
        return;
    m_style.arrowHead = head;
    emit styleChanged();
}

void EditorState::setArrowStroke(double width)
{
    if (!std::isfinite(width) || width <= 0 || width == m_style.arrowStrokeWidth)
        return;
    m_style.arrowStrokeWidth = width;
    emit styleChanged();
}

void EditorState::setShapeStroke(double width)
{
    if (!std::isfinite(width) || width <= 0 || width == m_style.shapeStrokeWidth)
        return;
    m_style.shapeStrokeWidth = width;
    emit styleChanged();
}

} // namespace veilbrook
