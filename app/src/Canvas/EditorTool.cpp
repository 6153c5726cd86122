/*
 * Answers questions about an editor tool from one constant table of its raw name, label, symbol
 * and help text. The accessors go through facts(), which uses the enum value as the row number.
 * fromRawValue goes the other way by trying the tools of allEditorTools in turn.
 */
#include "Canvas/EditorTool.h"

namespace veilbrook {

namespace {

struct ToolFacts {
    const char* raw;
    const char* label;
    const char* icon;
    const char* help;
};

const ToolFacts& facts(EditorTool tool)
{
    // Rows must keep the order of the enum: EditorTool::box is 3 and reads the fourth row. A row
    // too few still compiles and leaves null pointers at the end.
    static const std::array<ToolFacts, 11> table { {
        { "move", "Select", "cursorarrow", "Select an item to delete it" },
        { "redact", "Redact", "rectangle.fill", "Drag to redact anything missed" },
        { "arrow", "Arrow", "arrow.up.right", "Drag to draw an arrow" },
        { "box", "Box", "rectangle", "Drag to draw an outline box" },
        { "filledBox", "Filled box", "square.fill",
            "Drag to draw a filled box \u2014 set its colour with the colour well" },
        { "ellipse", "Ellipse", "circle", "Drag to draw an ellipse" },
        { "highlight", "Highlight", "highlighter", "Drag to highlight an area" },
        { "freehand", "Draw", "scribble", "Drag to draw freehand" },
        { "text", "Text", "textformat", "Click to place a text label" },
        { "counter", "Step", "number.circle", "Click to place a numbered step" },
        { "blur", "Blur", "drop", "Drag to blur an area \u2014 cosmetic only, use Redact to remove information" },
    } };
    return table.at(static_cast<std::size_t>(tool));
}

} // namespace

QString rawValue(EditorTool tool)
{
    return QString::fromLatin1(facts(tool).raw);
}

template <> std::optional<EditorTool> fromRawValue<EditorTool>(const QString& raw)
{
    // The match is exact and case-sensitive: "box" gives EditorTool::box, "Box" gives nullopt.
    for (EditorTool tool : allEditorTools)
        if (raw == QLatin1String(facts(tool).raw))
            return tool;
    return std::nullopt;
}

QString toolLabel(EditorTool tool)
{
    return QString::fromUtf8(facts(tool).label);
}

QString toolIcon(EditorTool tool)
{
    return QString::fromLatin1(facts(tool).icon);
}

QString toolHelp(EditorTool tool)
{
    // Some help texts hold a dash that Latin-1 lacks, hence UTF-8.
    return QString::fromUtf8(facts(tool).help);
}

bool isTapTool(EditorTool tool)
{
    return tool == EditorTool::move || tool == EditorTool::text || tool == EditorTool::counter;
}

} // namespace veilbrook
