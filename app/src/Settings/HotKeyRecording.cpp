/*
 * Turns key presses into stored shortcuts and decides which shortcuts may be bound. A press goes
 * through modifiers() and keyCode(), whose results together form a HotKeySpec, and refusal() then
 * checks that spec against fixed rules, the current bindings and the menu shortcuts. Shortcuts are
 * compared as numbers, so the tables here and the stored bindings have to use the same key
 * numbering. The tables are function-local statics: built on first use, handed out by const
 * reference and kept until the program exits.
 */
#include "Settings/HotKeyRecording.h"

#include "VeilbrookPlatform/GlobalHotKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <unordered_map>

namespace veilbrook::HotKeyRecording {

namespace {

// Short names for the modifier values, so that the shortcut table below stays readable.
constexpr HotKeyModifiers command = HotKeyModifiers::command();
constexpr HotKeyModifiers shift = HotKeyModifiers::shift();
constexpr HotKeyModifiers option = HotKeyModifiers::option();

// Qt's keys on a US layout, for presses whose place on the keyboard is not known.
const std::unordered_map<int, std::uint32_t>& usKeys()
{
    // Both characters of a key map to one number, because Qt reports the shifted symbol when Shift
    // is held: Shift+1 arrives as Key_Exclam and gives 18, the same as Key_1. Without the second
    // entry the shifted press would find no number. Shift+Tab likewise arrives as Key_Backtab and
    // gives 48. Return and Enter stay apart as 36 and 76.
    static const std::unordered_map<int, std::uint32_t> table = {
        { Qt::Key_A, 0 },
        { Qt::Key_S, 1 },
        { Qt::Key_D, 2 },
        { Qt::Key_F, 3 },
        { Qt::Key_H, 4 },
        { Qt::Key_G, 5 },
        { Qt::Key_Z, 6 },
        { Qt::Key_X, 7 },
        { Qt::Key_C, 8 },
        { Qt::Key_V, 9 },
        { Qt::Key_B, 11 },
        { Qt::Key_Q, 12 },
        { Qt::Key_W, 13 },
        { Qt::Key_E, 14 },
        { Qt::Key_R, 15 },
        { Qt::Key_Y, 16 },
        { Qt::Key_T, 17 },
        { Qt::Key_1, 18 },
        { Qt::Key_Exclam, 18 },
        { Qt::Key_2, 19 },
        { Qt::Key_At, 19 },
        { Qt::Key_3, 20 },
        { Qt::Key_NumberSign, 20 },
        { Qt::Key_4, 21 },
        { Qt::Key_Dollar, 21 },
        { Qt::Key_6, 22 },
        { Qt::Key_AsciiCircum, 22 },
        { Qt::Key_5, 23 },
        { Qt::Key_Percent, 23 },
        { Qt::Key_Equal, 24 },
        { Qt::Key_Plus, 24 },
        { Qt::Key_9, 25 },
        { Qt::Key_ParenLeft, 25 },
        { Qt::Key_7, 26 },
        { Qt::Key_Ampersand, 26 },
        { Qt::Key_Minus, 27 },
        { Qt::Key_Underscore, 27 },
        { Qt::Key_8, 28 },
        { Qt::Key_Asterisk, 28 },
        { Qt::Key_0, 29 },
        { Qt::Key_ParenRight, 29 },
        { Qt::Key_BracketRight, 30 },
        { Qt::Key_BraceRight, 30 },
        { Qt::Key_O, 31 },
        { Qt::Key_U, 32 },
        { Qt::Key_BracketLeft, 33 },
        { Qt::Key_BraceLeft, 33 },
        { Qt::Key_I, 34 },
        { Qt::Key_P, 35 },
        { Qt::Key_Return, 36 },
        { Qt::Key_Enter, 76 },
        { Qt::Key_L, 37 },
        { Qt::Key_J, 38 },
        { Qt::Key_Apostrophe, 39 },
        { Qt::Key_QuoteDbl, 39 },
        { Qt::Key_K, 40 },
        { Qt::Key_Semicolon, 41 },
        { Qt::Key_Colon, 41 },
        { Qt::Key_Backslash, 42 },
        { Qt::Key_Bar, 42 },
        { Qt::Key_Comma, 43 },
        { Qt::Key_Less, 43 },
        { Qt::Key_Slash, 44 },
        { Qt::Key_Question, 44 },
        { Qt::Key_N, 45 },
        { Qt::Key_M, 46 },
        { Qt::Key_Period, 47 },
        { Qt::Key_Greater, 47 },
        { Qt::Key_Tab, 48 },
        { Qt::Key_Backtab, 48 },
        { Qt::Key_Space, 49 },
        { Qt::Key_QuoteLeft, 50 },
        { Qt::Key_AsciiTilde, 50 },
        { Qt::Key_Backspace, 51 },
        { Qt::Key_Escape, 53 },
        { Qt::Key_F1, 122 },
        { Qt::Key_F2, 120 },
        { Qt::Key_F3, 99 },
        { Qt::Key_F4, 118 },
        { Qt::Key_F5, 96 },
        { Qt::Key_F6, 97 },
        { Qt::Key_F7, 98 },
        { Qt::Key_F8, 100 },
        { Qt::Key_F9, 101 },
        { Qt::Key_F10, 109 },
        { Qt::Key_F11, 103 },
        { Qt::Key_F12, 111 },
        { Qt::Key_Print, 105 },
        { Qt::Key_ScrollLock, 107 },
        { Qt::Key_Pause, 113 },
        { Qt::Key_Insert, 114 },
        { Qt::Key_Home, 115 },
        { Qt::Key_PageUp, 116 },
        { Qt::Key_Delete, 117 },
        { Qt::Key_End, 119 },
        { Qt::Key_PageDown, 121 },
        { Qt::Key_Left, 123 },
        { Qt::Key_Right, 124 },
        { Qt::Key_Down, 125 },
        { Qt::Key_Up, 126 },
    };
    return table;
}

// Pressing Ctrl on the way to Ctrl+C sends a key event of its own. Such events must not count as
// the shortcut's key, so keyCode() asks here first and returns nothing for them.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

const std::set<std::uint32_t>& functionKeyCodes()
{
    // These are the numbers that usKeys() gives F1 to F12, listed in that order, starting with F1
    // as 122 and F2 as 120. A change to one table has to be made in the other, or refusal() would
    // demand a modifier for a function key.
    static const std::set<std::uint32_t> codes { 122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111 };
    return codes;
}

const std::map<HotKeySpec, QString>& fixedMenuShortcuts()
{
    // A lookup matches the key and the whole set of modifiers, so one key can appear more than
    // once: 8 with command is "Copy", while 8 with shift and command is "Copy Text from Image".
    // The key numbers are those of usKeys(), for example 12 for Q. The names end up in the refusal
    // text, so they should read well before the word "command".
    static const std::map<HotKeySpec, QString> table {
        { { 44, shift | command }, QStringLiteral("What is PHI?") },
        { { 46, shift | command }, QStringLiteral("Redact Video") },
        { { 8, shift | command }, QStringLiteral("Copy Text from Image") },
        // Ctrl+Alt+2: beside Capture Screen's Ctrl+Shift+2, and clear of Record
        // Screen's default Ctrl+Alt+Shift+2.
        { { 19, option | command }, QStringLiteral("Capture Screen (5-Second Timer)") },
        { { 43, command }, QStringLiteral("Settings") },
        { { 12, command }, QStringLiteral("Quit") },
        { { 13, command }, QStringLiteral("Close Window") },
        { { 8, command }, QStringLiteral("Copy") },
        { { 9, command }, QStringLiteral("Paste") },
        { { 7, command }, QStringLiteral("Cut") },
        { { 0, command }, QStringLiteral("Select All") },
        { { 6, command }, QStringLiteral("Undo") },
        { { 1, command }, QStringLiteral("Save") },
    };
    return table;
}

QString title(HotKeyAction action)
{
    // There is no default case, which lets compilers warn when a new action is added without a
    // title. A value outside the enumeration gets the empty string below.
    switch (action) {
    case HotKeyAction::redactClipboard:
        return QStringLiteral("Redact Text & Copy Clipboard");
    case HotKeyAction::captureArea:
        return QStringLiteral("Capture Area");
    case HotKeyAction::captureWindow:
        return QStringLiteral("Capture Window");
    case HotKeyAction::captureFullscreen:
        return QStringLiteral("Capture Screen");
    case HotKeyAction::captureScrolling:
        return QStringLiteral("Scrolling Capture");
    case HotKeyAction::record:
        return QStringLiteral("Record Screen");
    }
    return {};
}

// Starts from no modifiers and adds one for each flag that is held, so Ctrl+Shift gives command |
// shift. A flag without a test here, such as the keypad flag, leaves the result unchanged.
HotKeyModifiers modifiers(Qt::KeyboardModifiers held)
{
    HotKeyModifiers result;
    if (held & Qt::ControlModifier)
        result = result | HotKeyModifiers::command();
    if (held & Qt::AltModifier)
        result = result | HotKeyModifiers::option();
    if (held & Qt::ShiftModifier)
        result = result | HotKeyModifiers::shift();
    if (held & Qt::MetaModifier)
        result = result | HotKeyModifiers::control();
    return result;
}

std::optional<std::uint32_t> keyCode(const QKeyEvent& event)
{
    // This has to come before the scan code lookup, since a modifier key has a place on the
    // keyboard too.
    if (isModifierKey(event.key()))
        return std::nullopt;
    // The X display names the key's place, which is what the stored number means.
    if (event.nativeScanCode() != 0 && QGuiApplication::platformName() == QLatin1String("xcb"))
        if (const auto code = storedKeyCode(event.nativeScanCode()))
            return code;
    // Reached on platforms other than xcb, for a zero scan code, or when storedKeyCode() has no
    // answer. Here the reported character decides, not the place: Key_A gives 0 wherever the
    // layout puts that letter.
    const auto it = usKeys().find(event.key());
    if (it == usKeys().end())
        return std::nullopt;
    return it->second;
}

// The checks run in order and the first that fails supplies the text, so a candidate with several
// conflicts reports one of them.
std::optional<QString> refusal(const HotKeySpec& candidate, HotKeyAction action, const HotKeyBindingMap& bindings)
{
    const HotKeyModifiers mods = candidate.modifiers;
    // Shift or Alt alone is not enough: Shift+A, key 0, is refused here, while F1, key 122, passes
    // without a modifier.
    if (!mods.contains(HotKeyModifiers::command()) && !mods.contains(HotKeyModifiers::control())
        && !functionKeyCodes().contains(candidate.keyCode))
        return QStringLiteral("Global shortcuts need Ctrl or Super (function keys are fine on their own).");
    if (HotKeyBindings::systemReserved().contains(candidate))
        return QStringLiteral("Used by the desktop's screenshot keys (Print, Ctrl+Shift+3/4/5).");
    // The message uses the other action's row label, for example "Already used by Capture Area."
    if (const auto other = HotKeyBindings::actionBound(candidate, bindings, action))
        return QStringLiteral("Already used by ") + title(*other) + QLatin1Char('.');
    // With key 12 and command this finds "Quit" and the text becomes "Used by the Quit command."
    const auto fixed = fixedMenuShortcuts().find(candidate);
    if (fixed != fixedMenuShortcuts().end())
        return QStringLiteral("Used by the ") + fixed->second + QStringLiteral(" command.");
    return std::nullopt;
}

} // namespace veilbrook::HotKeyRecording
