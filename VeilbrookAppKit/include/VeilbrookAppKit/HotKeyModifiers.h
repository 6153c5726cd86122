#pragma once

#include <cstdint>

namespace veilbrook {

// The modifiers held with a shortcut's key, as a bit set whose values are the
// stored ones: command 0x100, shift 0x200, option 0x800, control 0x1000. On
// this desktop command is Ctrl, option is Alt and control is Super. Any
// combination is valid, the empty set too; other bits are carried unchanged.
struct HotKeyModifiers {
    std::uint32_t rawValue = 0;

    static constexpr std::uint32_t commandBit = 0x100;
    static constexpr std::uint32_t shiftBit = 0x200;
    static constexpr std::uint32_t optionBit = 0x800;
    static constexpr std::uint32_t controlBit = 0x1000;

    static constexpr HotKeyModifiers command() { return { commandBit }; }
    static constexpr HotKeyModifiers shift() { return { shiftBit }; }
    static constexpr HotKeyModifiers option() { return { optionBit }; }
    static constexpr HotKeyModifiers control() { return { controlBit }; }

    constexpr bool contains(HotKeyModifiers other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isSubset(HotKeyModifiers of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isEmpty() const { return rawValue == 0; }

    constexpr HotKeyModifiers operator|(HotKeyModifiers other) const { return { rawValue | other.rawValue }; }
    constexpr HotKeyModifiers operator&(HotKeyModifiers other) const { return { rawValue & other.rawValue }; }
    constexpr HotKeyModifiers operator-(HotKeyModifiers other) const { return { rawValue & ~other.rawValue }; }

    friend constexpr bool operator==(HotKeyModifiers, HotKeyModifiers) = default;
};

} // namespace veilbrook
