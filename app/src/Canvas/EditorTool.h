#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

#include <array>
#include <optional>

namespace veilbrook {

// The tools of the image editor, in the order of the toolbar's buttons.
enum class EditorTool { move, redact, arrow, box, filledBox, ellipse, highlight, freehand, text, counter, blur };

inline constexpr std::array<EditorTool, 11> allEditorTools { EditorTool::move, EditorTool::redact, EditorTool::arrow,
    EditorTool::box, EditorTool::filledBox, EditorTool::ellipse, EditorTool::highlight, EditorTool::freehand,
    EditorTool::text, EditorTool::counter, EditorTool::blur };

QString rawValue(EditorTool tool);
template <> std::optional<EditorTool> fromRawValue<EditorTool>(const QString& raw);

// The button's accessibility label, its symbol and its tooltip.
QString toolLabel(EditorTool tool);
QString toolIcon(EditorTool tool);
QString toolHelp(EditorTool tool);
// The tools that act on a click: select, text and step.
bool isTapTool(EditorTool tool);

} // namespace veilbrook
