#pragma once

#include "VeilbrookAppKit/HotKeyAction.h"
#include "VeilbrookAppKit/HotKeySpec.h"

#include <QString>

#include <map>
#include <optional>
#include <set>

namespace veilbrook {

// The shortcut bound to each action; an unbound action is absent. Ordered by
// action, so every walk goes in declaration order.
using HotKeyBindingMap = std::map<HotKeyAction, HotKeySpec>;
// The user's changes: a spec replaces the default, nothing unbinds the
// action, an absent action keeps its default.
using HotKeyOverrideMap = std::map<HotKeyAction, std::optional<HotKeySpec>>;

// Defaults, reserved combinations and the stored overrides of the global
// shortcuts ("veilbrook.hotkeys": a JSON object from action name to
// {"keyCode", "modifiers"} or null, compact with sorted keys).
namespace HotKeyBindings {

// The Print key, numbered as the stored bindings number keys.
inline constexpr std::uint32_t printKeyCode = 105;

// Ctrl+Alt+R, Ctrl+Shift+1, Ctrl+Shift+6, Ctrl+Shift+2, Ctrl+Shift+7 and
// Ctrl+Alt+Shift+2.
const HotKeyBindingMap& defaultsByAction();

// Combinations the desktop keeps for its own screenshots, which the user may
// not bind: Ctrl+Shift+3, 4 and 5, and the Print key alone or with Shift,
// Alt, Ctrl, Ctrl+Shift, Ctrl+Alt, Super or Super+Shift.
const std::set<HotKeySpec>& systemReserved();

// Decodes the stored text. Anything that does not decode as a whole (the
// empty text, not JSON, not an object, one member that is neither null nor a
// valid spec) gives no overrides; members named after no action are ignored.
HotKeyOverrideMap overrides(const QString& json);
// Compact JSON with sorted keys; the empty text if encoding fails.
QString encodeOverrides(const HotKeyOverrideMap& overrides);
// Defaults with the stored overrides applied.
HotKeyBindingMap effective(const QString& overridesJson);
// The first action in `bindings` (declaration order) other than `excluding`
// whose shortcut equals `spec`; nothing when none does.
std::optional<HotKeyAction> actionBound(
    const HotKeySpec& spec, const HotKeyBindingMap& bindings, std::optional<HotKeyAction> excluding = std::nullopt);

} // namespace HotKeyBindings

} // namespace veilbrook
