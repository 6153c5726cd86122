#pragma once

#include <cstdint>
#include <optional>

namespace veilbrook {

// The place on the keyboard of a key numbered as the stored bindings number
// keys, as an XKB key name ("AD04" for the key right of E on the letter row);
// nullptr for a number without a key (modifier keys and unknown numbers).
// The numbers name places, not characters, so a layout change moves the
// characters and keeps the places.
const char* keyPositionName(std::uint32_t keyCode);
// The number of the key at an XKB key name; nothing for a place without one.
std::optional<std::uint32_t> keyCodeAtPosition(const char* name);

} // namespace veilbrook
