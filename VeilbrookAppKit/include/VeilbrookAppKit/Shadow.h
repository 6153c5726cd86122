#pragma once

#include <cstddef>
#include <functional>

namespace veilbrook {

// The drop shadow of a framed image, measured against the padding.
struct Shadow {
    // Vertical offset as a fraction of the padding; negative moves the shadow
    // down in the finished image.
    double yOffsetRatio = 0;
    // Blur radius as a fraction of the padding.
    double blurRatio = 0;
    // Alpha of the black shadow colour.
    double opacity = 0;

    static Shadow soft() { return { -0.2, 0.6, 0.35 }; }
    static Shadow none() { return { 0, 0, 0 }; }

    friend bool operator==(const Shadow&, const Shadow&) = default;
    std::size_t hash() const;
};

} // namespace veilbrook

template <> struct std::hash<veilbrook::Shadow> {
    std::size_t operator()(const veilbrook::Shadow& s) const noexcept { return s.hash(); }
};
