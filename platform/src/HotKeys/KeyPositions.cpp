/*
 * Translates between stored key numbers and XKB key names through one constant table, searched
 * from the front in both directions. Numbers and names each occur once, so the two lookups undo
 * each other: 15 gives "AD04" and "AD04" gives 15. The numbers do not follow the order of the
 * keys; 4 is "AC06" and 5 is "AC05". The declared array size must equal the number of entries,
 * since a larger one would add entries with a null name that strcmp cannot take.
 */
#include "HotKeys/KeyPositions.h"

#include <array>
#include <cstring>
#include <utility>

namespace veilbrook {

namespace {

// Letter, digit and punctuation keys by their place; then the editing,
// navigation, function and keypad keys. The Print, Scroll Lock, Pause and
// Insert keys take the numbers 105, 107, 113 and 114.
constexpr std::array<std::pair<std::uint32_t, const char*>, 95> kPositions { {
    { 0, "AC01" },
    { 1, "AC02" },
    { 2, "AC03" },
    { 3, "AC04" },
    { 4, "AC06" },
    { 5, "AC05" },
    { 6, "AB01" },
    { 7, "AB02" },
    { 8, "AB03" },
    { 9, "AB04" },
    { 10, "LSGT" },
    { 11, "AB05" },
    { 12, "AD01" },
    { 13, "AD02" },
    { 14, "AD03" },
    { 15, "AD04" },
    { 16, "AD06" },
    { 17, "AD05" },
    { 18, "AE01" },
    { 19, "AE02" },
    { 20, "AE03" },
    { 21, "AE04" },
    { 22, "AE06" },
    { 23, "AE05" },
    { 24, "AE12" },
    { 25, "AE09" },
    { 26, "AE07" },
    { 27, "AE11" },
    { 28, "AE08" },
    { 29, "AE10" },
    { 30, "AD12" },
    { 31, "AD09" },
    { 32, "AD07" },
    { 33, "AD11" },
    { 34, "AD08" },
    { 35, "AD10" },
    { 36, "RTRN" },
    { 37, "AC09" },
    { 38, "AC07" },
    { 39, "AC11" },
    { 40, "AC08" },
    { 41, "AC10" },
    { 42, "BKSL" },
    { 43, "AB08" },
    { 44, "AB10" },
    { 45, "AB06" },
    { 46, "AB07" },
    { 47, "AB09" },
    { 48, "TAB" },
    { 49, "SPCE" },
    { 50, "TLDE" },
    { 51, "BKSP" },
    { 53, "ESC" },
    { 65, "KPDL" },
    { 67, "KPMU" },
    { 69, "KPAD" },
    { 75, "KPDV" },
    { 76, "KPEN" },
    { 78, "KPSU" },
    { 81, "KPEQ" },
    { 82, "KP0" },
    { 83, "KP1" },
    { 84, "KP2" },
    { 85, "KP3" },
    { 86, "KP4" },
    { 87, "KP5" },
    { 88, "KP6" },
    { 89, "KP7" },
    { 91, "KP8" },
    { 92, "KP9" },
    { 96, "FK05" },
    { 97, "FK06" },
    { 98, "FK07" },
    { 99, "FK03" },
    { 100, "FK08" },
    { 101, "FK09" },
    { 103, "FK11" },
    { 105, "PRSC" },
    { 107, "SCLK" },
    { 109, "FK10" },
    { 111, "FK12" },
    { 113, "PAUS" },
    { 114, "INS" },
    { 115, "HOME" },
    { 116, "PGUP" },
    { 117, "DELE" },
    { 118, "FK04" },
    { 119, "END" },
    { 120, "FK02" },
    { 121, "PGDN" },
    { 122, "FK01" },
    { 123, "LEFT" },
    { 124, "RGHT" },
    { 125, "DOWN" },
    { 126, "UP" },
} };

} // namespace

// The returned name is a string literal, so it stays valid for the whole run and the caller must
// not free it.
const char* keyPositionName(std::uint32_t keyCode)
{
    for (const auto& [code, name] : kPositions)
        if (code == keyCode)
            return name;
    return nullptr;
}

// Names must match exactly, including case. A null name is allowed because xkb_keymap_key_get_name
// returns null for a keycode without a key, and storedKeyCode() passes that straight on.
std::optional<std::uint32_t> keyCodeAtPosition(const char* name)
{
    if (!name)
        return std::nullopt;
    for (const auto& [code, position] : kPositions)
        if (std::strcmp(position, name) == 0)
            return code;
    return std::nullopt;
}

} // namespace veilbrook
