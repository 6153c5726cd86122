#pragma once

#include "VeilbrookAppKit/HotKeyModifiers.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace veilbrook {

// One shortcut: a key and the modifiers held with it. The key is numbered as
// the stored bindings number it (15 is R, 18 to 26 the digits, 105 the Print
// key); the platform translates it to the key at that place on the keyboard.
struct HotKeySpec {
    std::uint32_t keyCode = 0;
    HotKeyModifiers modifiers;

    friend constexpr bool operator==(const HotKeySpec&, const HotKeySpec&) = default;
    friend constexpr bool operator<(const HotKeySpec& a, const HotKeySpec& b)
    {
        return a.keyCode != b.keyCode ? a.keyCode < b.keyCode : a.modifiers.rawValue < b.modifiers.rawValue;
    }
};

} // namespace veilbrook

template <> struct std::hash<veilbrook::HotKeySpec> {
    std::size_t operator()(const veilbrook::HotKeySpec& spec) const noexcept
    {
        return std::hash<std::uint64_t>()((std::uint64_t(spec.keyCode) << 32) | spec.modifiers.rawValue);
    }
};
