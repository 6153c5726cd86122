#pragma once

#include "VeilbrookKit/RGBA.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

namespace veilbrook {

// A backdrop behind a framed image: a linear gradient through `stops`.
// Stored data names a backdrop only by `id`.
struct GradientBackdrop {
    QString id;
    QString name;
    std::vector<RGBA> stops;
    double angleDegrees = 0;

    // No colour stops: no backdrop at all.
    bool isNone() const { return stops.empty(); }

    friend bool operator==(const GradientBackdrop&, const GradientBackdrop&) = default;
    std::size_t hash() const;
};

// The fixed backdrops.
namespace Backgrounds {

// "none", "None", no stops, angle 0.
const GradientBackdrop& none();
// The presets in their fixed order; the first is none().
const std::vector<GradientBackdrop>& presets();
// The first preset with exactly this identifier, or nothing.
const GradientBackdrop* preset(const QString& id);
// The backdrop of window captures: the preset "mist", else none().
const GradientBackdrop& windowBackdrop();

} // namespace Backgrounds
} // namespace veilbrook

template <> struct std::hash<veilbrook::GradientBackdrop> {
    std::size_t operator()(const veilbrook::GradientBackdrop& b) const noexcept { return b.hash(); }
};
