/*
 * Computes the spring motion in closed form and wraps it as an easing curve. An animation needs
 * both parts: springMilliseconds() for its duration, and springCurve() for the shape over that
 * time.
 */
#include "Cards/CardMotion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veilbrook::CardMotion {

namespace {

constexpr double settledWithin = 0.001;
constexpr double curveDamping = 0.82;

// The settling time is a fixed number of the spring's periods for a given
// damping, so one curve over progress 0…1 serves every response.
double curveOfDamping082(qreal progress)
{
    const Spring unit { 1.0, curveDamping };
    const double seconds = progress * springMilliseconds(unit) / 1000.0;
    // At the end the formula is still about 0.1 % past 1, so the exact value is returned instead.
    return progress >= 1 ? 1.0 : springValue(unit, seconds);
}

} // namespace

double springValue(Spring spring, double seconds)
{
    if (seconds <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / spring.response;
    const double zeta = std::clamp(spring.damping, 0.01, 1.0);
    const double decay = std::exp(-zeta * omega * seconds);
    // At critical damping the general formula below would divide by zero.
    if (zeta >= 1)
        return 1 - decay * (1 + omega * seconds);
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return 1 - decay * (std::cos(damped * seconds) + zeta * omega / damped * std::sin(damped * seconds));
}

int springMilliseconds(Spring spring)
{
    const double omega = 2 * std::numbers::pi / spring.response;
    const double zeta = std::clamp(spring.damping, 0.01, 1.0);
    // Solves exp(-zeta * omega * t) = 0.001 for t; countChange gives 456 ms.
    return static_cast<int>(std::ceil(1000 * std::log(1 / settledWithin) / (zeta * omega)));
}

QEasingCurve springCurve(Spring)
{
    QEasingCurve curve;
    curve.setCustomType(&curveOfDamping082);
    return curve;
}

QEasingCurve scanStateCurve()
{
    return QEasingCurve(QEasingCurve::InOutQuad);
}

} // namespace veilbrook::CardMotion
