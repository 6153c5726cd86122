/*
 * Turns a fraction into a whole percentage and its text, with text() relying on whole() for the
 * rounding.
 */
#include "DesignSystem/Percent.h"

#include <algorithm>
#include <cmath>

namespace veilbrook::Percent {

std::optional<int> whole(double fraction)
{
    if (!std::isfinite(fraction))
        return std::nullopt;
    // Runs after the finite test, since a NaN would pass through the clamp.
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return static_cast<int>(std::floor(clamped * 100 + 1e-9));
}

QString text(double fraction)
{
    const auto percent = whole(fraction);
    return percent ? QStringLiteral("%1%").arg(*percent) : QStringLiteral("—");
}

} // namespace veilbrook::Percent
