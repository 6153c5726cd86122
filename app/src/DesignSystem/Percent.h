#pragma once

#include <QString>

#include <optional>

namespace veilbrook {

// Whole percentages of fractions (confidences, slider positions), shown the
// same way everywhere.
namespace Percent {

// The fraction clamped to [0, 1], times 100, cut toward zero; a guard keeps a
// binary rounding error from costing a point (0.29 gives 29, 0.999 gives 99).
// Nothing for a value that is not a finite number.
std::optional<int> whole(double fraction);

// "87%", or "—" for a value that is not a finite number.
QString text(double fraction);

} // namespace Percent

} // namespace veilbrook
