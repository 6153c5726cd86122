#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

namespace veilbrook {

// Which detector tiers a detection stack runs. Stored by name.
enum class DetectionTier { deterministic, foundationModel };

QString rawValue(DetectionTier tier);
template <> std::optional<DetectionTier> fromRawValue<DetectionTier>(const QString& raw);

// What the main window shows for the tier.
QString displayName(DetectionTier tier);

} // namespace veilbrook
