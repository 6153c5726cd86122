/*
 * Converts redaction styles to and from text for JSON, and gives each a display label. The names
 * in rawValue serve both directions: writing emits them, and parsing compares against them, so
 * changing one there changes what is written and what is accepted.
 */
#include "VeilbrookKit/RedactionStyle.h"

#include "VeilbrookKit/Json.h"

namespace veilbrook {

QString rawValue(RedactionStyle style)
{
    switch (style) {
    case RedactionStyle::solid:
        return QStringLiteral("solid");
    case RedactionStyle::gradient:
        return QStringLiteral("gradient");
    case RedactionStyle::blur:
        return QStringLiteral("blur");
    case RedactionStyle::pixelate:
        return QStringLiteral("pixelate");
    }
    // Reached only by a value outside the enumerators, which gives a null string.
    return {};
}

template <> std::optional<RedactionStyle> fromRawValue<RedactionStyle>(const QString& raw)
{
    // The match is exact: "blur" is found, "Blur" gives nullopt. A style left out of
    // allRedactionStyles could be written but not read back.
    for (RedactionStyle style : allRedactionStyles())
        if (rawValue(style) == raw)
            return style;
    return std::nullopt;
}

const std::array<RedactionStyle, 4>& allRedactionStyles()
{
    static const std::array<RedactionStyle, 4> all { RedactionStyle::solid, RedactionStyle::gradient,
        RedactionStyle::blur, RedactionStyle::pixelate };
    return all;
}

QString label(RedactionStyle style)
{
    switch (style) {
    case RedactionStyle::solid:
        return QStringLiteral("Colored box");
    case RedactionStyle::gradient:
        return QStringLiteral("Gradient");
    case RedactionStyle::blur:
        return QStringLiteral("Blur");
    case RedactionStyle::pixelate:
        return QStringLiteral("Pixelate");
    }
    return {};
}

bool isReversible(RedactionStyle style)
{
    // A style not named here counts as irreversible, so a new one needs a decision.
    return style == RedactionStyle::blur || style == RedactionStyle::pixelate;
}

namespace {

// A template, so both JSON types share the same checks and errors.
template <typename J> RedactionStyle decodeStyle(const J& j)
{
    if (!j.is_string())
        throw JsonDecodeError("a redaction style must be text");
    if (auto style = fromRawValue<RedactionStyle>(QString::fromStdString(j.template get<std::string>())))
        return *style;
    throw JsonDecodeError("unknown redaction style");
}

} // namespace

void to_json(nlohmann::json& j, RedactionStyle style)
{
    j = rawValue(style).toStdString();
}
void to_json(nlohmann::ordered_json& j, RedactionStyle style)
{
    j = rawValue(style).toStdString();
}
void from_json(const nlohmann::json& j, RedactionStyle& style)
{
    // decodeStyle throws before the assignment, so on bad input the caller's style stays
    // unchanged.
    style = decodeStyle(j);
}
void from_json(const nlohmann::ordered_json& j, RedactionStyle& style)
{
    style = decodeStyle(j);
}

} // namespace veilbrook
