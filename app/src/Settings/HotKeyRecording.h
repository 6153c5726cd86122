#pragma once

#include "VeilbrookAppKit/HotKeyAction.h"
#include "VeilbrookAppKit/HotKeyBindings.h"
#include "VeilbrookAppKit/HotKeySpec.h"

#include <QString>

#include <map>
#include <optional>
#include <set>

class QKeyEvent;

namespace veilbrook {

// What the shortcut recorder knows: how a key press becomes a shortcut, and
// which shortcuts it refuses and why.
namespace HotKeyRecording {

// Key numbers of the function keys F1 to F12, which may be bound without Ctrl or Super.
const std::set<std::uint32_t>& functionKeyCodes();
// Shortcuts of the application's own menu commands, by command name.
const std::map<HotKeySpec, QString>& fixedMenuShortcuts();
// The row label of an action.
QString title(HotKeyAction action);

// The modifiers of a key press: Ctrl is command, Alt option, Shift shift,
// Super control; other modifiers are ignored.
HotKeyModifiers modifiers(Qt::KeyboardModifiers held);
// The key of a press, numbered as the stored bindings number keys: by its
// place on the keyboard where the X display tells it, else by the key Qt
// reports on a US layout. Nothing for modifier keys and keys without a number.
std::optional<std::uint32_t> keyCode(const QKeyEvent& event);

// Why `candidate` may not be bound to `action`, or nothing when it may.
std::optional<QString> refusal(const HotKeySpec& candidate, HotKeyAction action, const HotKeyBindingMap& bindings);

inline constexpr std::uint32_t escapeKeyCode = 53;
inline constexpr std::uint32_t backspaceKeyCode = 51;

} // namespace HotKeyRecording

} // namespace veilbrook
