#pragma once

#include "VeilbrookAppKit/HotKeySpec.h"

#include <QKeySequence>
#include <QString>

#include <optional>

namespace veilbrook {

// How shortcuts read in menus and settings, in the desktop's own words:
// command is Ctrl, option Alt, shift Shift and control Super, written as Qt
// writes them ("Ctrl+Alt+R"). Key names follow the keyboard layout of the X
// display where there is one, else the US layout.
namespace HotKeyDisplay {

// The modifiers as Qt writes them before a key, in Qt's order ("Ctrl+Alt+"); empty for none.
QString symbols(HotKeyModifiers modifiers);
// "Space", "Return", "F5", "Print", "R" …; "Key " and the number for a key without a name.
QString keyName(const HotKeySpec& spec);
// What the layout prints for the key; nothing for keys that print nothing.
std::optional<QString> layoutCharacter(std::uint32_t keyCode);
// The menu key of the shortcut's key, without modifiers; nothing when it has none.
std::optional<Qt::Key> keyEquivalent(const HotKeySpec& spec);
// The whole shortcut for a menu; nothing when the key has no menu key.
std::optional<QKeySequence> keyboardShortcut(const HotKeySpec& spec);

} // namespace HotKeyDisplay

} // namespace veilbrook
