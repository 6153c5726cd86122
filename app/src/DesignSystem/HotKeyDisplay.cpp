/*
 * Turns a stored key number and its modifiers into text for display and into Qt key sequences for
 * menus. Both routes look in the table of special keys first and then ask layoutCharacter(), which
 * prefers the live keyboard layout to the US table. Modifiers go through one mapping, so the
 * written form and the menu shortcut agree. No state is kept between calls, so a changed layout
 * can show at the next call.
 */
#include "DesignSystem/HotKeyDisplay.h"

#include "VeilbrookPlatform/GlobalHotKeys.h"

#include <array>
#include <utility>

namespace veilbrook::HotKeyDisplay {

namespace {

// Keys that print nothing, by the number the stored bindings give them.
constexpr std::array<std::pair<std::uint32_t, Qt::Key>, 30> kSpecialKeys { {
    { 49, Qt::Key_Space },
    { 36, Qt::Key_Return },
    { 48, Qt::Key_Tab },
    { 53, Qt::Key_Escape },
    { 51, Qt::Key_Backspace },
    { 117, Qt::Key_Delete },
    { 123, Qt::Key_Left },
    { 124, Qt::Key_Right },
    { 126, Qt::Key_Up },
    { 125, Qt::Key_Down },
    { 115, Qt::Key_Home },
    { 119, Qt::Key_End },
    { 116, Qt::Key_PageUp },
    { 121, Qt::Key_PageDown },
    { 122, Qt::Key_F1 },
    { 120, Qt::Key_F2 },
    { 99, Qt::Key_F3 },
    { 118, Qt::Key_F4 },
    { 96, Qt::Key_F5 },
    { 97, Qt::Key_F6 },
    { 98, Qt::Key_F7 },
    { 100, Qt::Key_F8 },
    { 101, Qt::Key_F9 },
    { 109, Qt::Key_F10 },
    { 103, Qt::Key_F11 },
    { 111, Qt::Key_F12 },
    { 105, Qt::Key_Print },
    { 107, Qt::Key_ScrollLock },
    { 113, Qt::Key_Pause },
    { 114, Qt::Key_Insert },
} };

// The US layout's characters, for when no X display can be asked.
constexpr std::array<std::pair<std::uint32_t, char>, 48> kUSCharacters { {
    { 0, 'a' },
    { 1, 's' },
    { 2, 'd' },
    { 3, 'f' },
    { 4, 'h' },
    { 5, 'g' },
    { 6, 'z' },
    { 7, 'x' },
    { 8, 'c' },
    { 9, 'v' },
    { 11, 'b' },
    { 12, 'q' },
    { 13, 'w' },
    { 14, 'e' },
    { 15, 'r' },
    { 16, 'y' },
    { 17, 't' },
    { 18, '1' },
    { 19, '2' },
    { 20, '3' },
    { 21, '4' },
    { 22, '6' },
    { 23, '5' },
    { 24, '=' },
    { 25, '9' },
    { 26, '7' },
    { 27, '-' },
    { 28, '8' },
    { 29, '0' },
    { 30, ']' },
    { 31, 'o' },
    { 32, 'u' },
    { 33, '[' },
    { 34, 'i' },
    { 35, 'p' },
    { 37, 'l' },
    { 38, 'j' },
    { 39, '\'' },
    { 40, 'k' },
    { 41, ';' },
    { 42, '\\' },
    { 43, ',' },
    { 44, '/' },
    { 45, 'n' },
    { 46, 'm' },
    { 47, '.' },
    { 50, '`' },
    { 10, '<' },
} };

// Searches the table in order; 49 gives Qt::Key_Space, and a number not listed gives nothing,
// which sends callers on to the layout lookup.
std::optional<Qt::Key> specialKey(std::uint32_t keyCode)
{
    for (const auto& [code, key] : kSpecialKeys)
        if (code == keyCode)
            return key;
    return std::nullopt;
}

// The names cross over here: command becomes Qt's Control and control becomes Qt's Meta. symbols()
// and keyboardShortcut() both depend on this mapping, so a change alters the shown text and the
// working shortcut together.
Qt::KeyboardModifiers qtModifiers(HotKeyModifiers modifiers)
{
    Qt::KeyboardModifiers result;
    if (modifiers.contains(HotKeyModifiers::command()))
        result |= Qt::ControlModifier;
    if (modifiers.contains(HotKeyModifiers::option()))
        result |= Qt::AltModifier;
    if (modifiers.contains(HotKeyModifiers::shift()))
        result |= Qt::ShiftModifier;
    if (modifiers.contains(HotKeyModifiers::control()))
        result |= Qt::MetaModifier;
    return result;
}

} // namespace

QString symbols(HotKeyModifiers modifiers)
{
    const Qt::KeyboardModifiers qt = qtModifiers(modifiers);
    if (!qt)
        return {};
    // Qt writes modifiers only in front of a key: write one and take it off.
    const QString text = QKeySequence(QKeyCombination(qt, Qt::Key_A)).toString(QKeySequence::NativeText);
    // Key_A is written as a single letter, so dropping one character leaves just the modifiers:
    // "Ctrl+Alt+A" becomes "Ctrl+Alt+".
    return text.left(text.size() - 1);
}

std::optional<QString> layoutCharacter(std::uint32_t keyCode)
{
    // Numbers beyond 16 bits are turned away before the keyboard is asked; the US table has none
    // that large.
    if (keyCode > 0xFFFF)
        return std::nullopt;
    // When the display has no character for the key, the search goes on to the US table instead of
    // ending here.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        if (auto character = keyboardLayoutCharacter(keyCode))
            return character;
    for (const auto& [code, character] : kUSCharacters)
        if (code == keyCode)
            return QString(QLatin1Char(character));
    return std::nullopt;
}

QString keyName(const HotKeySpec& spec)
{
    // Special keys come first so that Space or Return reads as a name, whatever character a layout
    // may give for it.
    if (const auto key = specialKey(spec.keyCode))
        return QKeySequence(*key).toString(QKeySequence::NativeText);
    if (const auto character = layoutCharacter(spec.keyCode))
        return character->toUpper();
    return QStringLiteral("Key %1").arg(spec.keyCode);
}

std::optional<Qt::Key> keyEquivalent(const HotKeySpec& spec)
{
    if (const auto key = specialKey(spec.keyCode))
        return key;
    const auto character = layoutCharacter(spec.keyCode);
    // An empty string has no first character to turn into a key, so it counts as no key.
    if (!character || character->isEmpty())
        return std::nullopt;
    // Qt numbers printing keys by their upper-case character.
    const QString upper = character->left(1).toUpper();
    // Upper-casing can lengthen a text: "ß" becomes "SS", which is no single key, so there is no
    // menu key for it.
    if (upper.size() != 1)
        return std::nullopt;
    // For example "r" becomes "R", whose code 0x52 is also the value of Qt::Key_R.
    return static_cast<Qt::Key>(upper.front().unicode());
}

std::optional<QKeySequence> keyboardShortcut(const HotKeySpec& spec)
{
    const auto key = keyEquivalent(spec);
    if (!key)
        return std::nullopt;
    // With the US table, key 15 with command and option gives Ctrl+Alt+R.
    return QKeySequence(QKeyCombination(qtModifiers(spec.modifiers), *key));
}

} // namespace veilbrook::HotKeyDisplay
