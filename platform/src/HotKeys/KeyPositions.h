#pragma once

#include <cstdint>

namespace veilbrook {

// The place on the keyboard of a key numbered as the stored bindings number
// keys, as an XKB key name ("AD04" for the key right of E on the letter row);
// nullptr for a number without a key (modifier keys and unknown numbers).
// The numbers name places, not characters, so a layout change moves the
// characters and keeps the places.
const char* keyPositionName(std::uint32_t keyCode);

} // namespace veilbrook
