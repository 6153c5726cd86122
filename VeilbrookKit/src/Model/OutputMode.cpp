/*
 * Converts output modes and detection tiers to and from their stored names; reading is
 * case-sensitive and gives nullopt for an unknown name.
 */
#include "VeilbrookKit/OutputMode.h"

#include "VeilbrookKit/DetectionTier.h"

namespace veilbrook {

QString rawValue(OutputMode mode)
{
    // Every value other than redact is written as pseudonymise, so a further mode would need its
    // own branch here and in the reader below.
    return mode == OutputMode::redact ? QStringLiteral("redact") : QStringLiteral("pseudonymise");
}

template <> std::optional<OutputMode> fromRawValue<OutputMode>(const QString& raw)
{
    if (raw == QLatin1String("redact"))
        return OutputMode::redact;
    if (raw == QLatin1String("pseudonymise"))
        return OutputMode::pseudonymise;
    return std::nullopt;
}

QString rawValue(DetectionTier tier)
{
    return tier == DetectionTier::deterministic ? QStringLiteral("deterministic") : QStringLiteral("foundationModel");
}

template <> std::optional<DetectionTier> fromRawValue<DetectionTier>(const QString& raw)
{
    if (raw == QLatin1String("deterministic"))
        return DetectionTier::deterministic;
    if (raw == QLatin1String("foundationModel"))
        return DetectionTier::foundationModel;
    return std::nullopt;
}

} // namespace veilbrook
