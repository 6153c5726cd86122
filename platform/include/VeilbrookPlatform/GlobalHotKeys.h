#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace veilbrook {

// System-wide shortcuts: key combinations that reach this program whatever
// window has the keyboard. Keys are numbered as the stored bindings number
// them (15 is R, 105 the Print key) and modifiers are the stored bits
// (command 0x100 = Ctrl, shift 0x200, option 0x800 = Alt, control 0x1000 =
// Super). GUI thread only; presses are delivered there.
class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Connects to the source of presses once; true when it is connected.
    virtual bool installHandler() = 0;
    virtual bool handlerInstalled() const = 0;
    // Stops listening; true when nothing is left installed.
    virtual bool removeHandler() = 0;
    // Takes the combination under `number`; false when the desktop refuses it
    // (another program holds it, the key does not exist, no connection).
    virtual bool registerHotKey(std::uint32_t number, std::uint32_t keyCode, std::uint32_t modifiers) = 0;
    // Releases the combination under `number`; an unknown number is ignored.
    virtual void unregisterHotKey(std::uint32_t number) = 0;

    // Key grabs on the X display named by $DISPLAY (or `displayName`), the
    // Num Lock and Caps Lock variants included. Without a display (a Wayland
    // session without XWayland) installHandler() answers false.
    static std::unique_ptr<GlobalHotKeys> x11(const QString& displayName = {});

signals:
    // Once per press of a registered combination; holding the keys down does
    // not repeat it.
    void pressed(std::uint32_t number);
};

// What the keyboard layout of the X display prints for a key numbered as the
// stored bindings number keys: the unshifted character of the current layout
// ("r" for 15 on a US layout, "z" for 16 on a German one); nothing for a key
// that prints nothing, a number with no key, or no display.
std::optional<QString> keyboardLayoutCharacter(std::uint32_t keyCode, const QString& displayName = {});

// The number, as the stored bindings number keys, of the key the X display
// reports under `nativeKeycode` (the key code of a key event); nothing for a
// key without a number (a modifier key), an unknown code, or no display.
std::optional<std::uint32_t> storedKeyCode(std::uint32_t nativeKeycode, const QString& displayName = {});

} // namespace veilbrook
