#pragma once

#include <QColor>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace veilbrook {

// The one colour value of the system. Components are meant to lie in 0…1 but
// are never clamped.
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;

    RGBA() = default;
    RGBA(double red, double green, double blue, double alpha)
        : red(red)
        , green(green)
        , blue(blue)
        , alpha(alpha)
    {
    }

    // The colour in the device RGB space with its four components exactly as
    // stored: unclamped and at full double precision. Drawing converts it to
    // a QColor (extended RGB, which keeps components outside 0…1).
    struct DeviceColor {
        double red;
        double green;
        double blue;
        double alpha;

        double redF() const { return red; }
        double greenF() const { return green; }
        double blueF() const { return blue; }
        double alphaF() const { return alpha; }
        operator QColor() const; // NOLINT(google-explicit-constructor): a colour is drawn where a QColor is asked for
        friend bool operator==(const DeviceColor&, const DeviceColor&) = default;
    };
    DeviceColor cgColor() const { return { red, green, blue, alpha }; }

    friend bool operator==(const RGBA&, const RGBA&) = default;
    std::size_t hash() const;
};

// {"red","green","blue","alpha"}, all four numbers required.
void to_json(nlohmann::ordered_json& j, const RGBA& c);
void from_json(const nlohmann::ordered_json& j, RGBA& c);
void to_json(nlohmann::json& j, const RGBA& c);
void from_json(const nlohmann::json& j, RGBA& c);

} // namespace veilbrook

template <> struct std::hash<veilbrook::RGBA> {
    std::size_t operator()(const veilbrook::RGBA& c) const noexcept { return c.hash(); }
};
