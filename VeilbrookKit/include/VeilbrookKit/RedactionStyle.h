#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <array>

namespace veilbrook {

// How a region is covered. Stored by name ("solid", "gradient", "blur",
// "pixelate"); any other text does not decode.
enum class RedactionStyle { solid, gradient, blur, pixelate };

QString rawValue(RedactionStyle style);
template <> std::optional<RedactionStyle> fromRawValue<RedactionStyle>(const QString& raw);
const std::array<RedactionStyle, 4>& allRedactionStyles();

// The name shown to the user ("Colored box", "Gradient", "Blur", "Pixelate").
QString label(RedactionStyle style);
// True for the styles derived from the pixels they cover (blur, pixelate).
bool isReversible(RedactionStyle style);

// JSON: the raw value as text; decoding anything else throws JsonDecodeError.
void to_json(nlohmann::json& j, RedactionStyle style);
void from_json(const nlohmann::json& j, RedactionStyle& style);
void to_json(nlohmann::ordered_json& j, RedactionStyle style);
void from_json(const nlohmann::ordered_json& j, RedactionStyle& style);

} // namespace veilbrook
