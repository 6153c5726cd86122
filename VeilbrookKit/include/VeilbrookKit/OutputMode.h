#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

namespace veilbrook {

// Numbered type tokens, or keyed pseudonyms. Stored by name.
enum class OutputMode { redact, pseudonymise };

QString rawValue(OutputMode mode);
template <> std::optional<OutputMode> fromRawValue<OutputMode>(const QString& raw);

} // namespace veilbrook
