// Global shortcuts on X11: passive key grabs on every root window through a
// connection of our own, so that presses arrive whatever window is focused.

#include "HotKeys/KeyPositions.h"
#include "VeilbrookPlatform/GlobalHotKeys.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <xcb/xcb.h>
// The keyboard extension's header names a field "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

namespace veilbrook {

namespace {

Q_LOGGING_CATEGORY(lcHotKeys, "com.quorvat.veilbrook.hotkeys", QtInfoMsg)

// A second press of a held key within this time is the keyboard repeating it.
constexpr qint64 kRepeatWindowMs = 1000;

// XCB allocates replies with malloc, so they must go back through free and not delete.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

// The xkb objects are reference counted; each overload drops the one reference held here.
struct XkbDeleter {
    void operator()(xkb_context* p) const { xkb_context_unref(p); }
    void operator()(xkb_keymap* p) const { xkb_keymap_unref(p); }
    void operator()(xkb_state* p) const { xkb_state_unref(p); }
};

// The keyboard description the X server uses now.
struct Keyboard {
    // Each member is built from the one before it. Destruction runs in reverse, so the state goes
    // before its keymap and the keymap before its context.
    std::unique_ptr<xkb_context, XkbDeleter> context;
    std::unique_ptr<xkb_keymap, XkbDeleter> keymap;
    std::unique_ptr<xkb_state, XkbDeleter> state;

    // Takes a snapshot: later layout changes do not reach it. Any failing step returns nothing,
    // and the pointers already filled release their objects.
    static std::optional<Keyboard> read(xcb_connection_t* connection)
    {
        // The XKB extension must be set up on this connection before the device and keymap calls
        // below can work.
        if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr))
            return std::nullopt;
        const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
        if (device < 0)
            return std::nullopt;
        Keyboard keyboard;
        keyboard.context.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
        if (!keyboard.context)
            return std::nullopt;
        keyboard.keymap.reset(
            xkb_x11_keymap_new_from_device(keyboard.context.get(), connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (!keyboard.keymap)
            return std::nullopt;
        keyboard.state.reset(xkb_x11_state_new_from_device(keyboard.keymap.get(), connection, device));
        if (!keyboard.state)
            return std::nullopt;
        return keyboard;
    }

    // Goes from stored number to key name to the server's keycode. With the usual evdev names, 15
    // becomes "AD04" and then 27. The result is XKB_KEYCODE_INVALID if the table or the keymap
    // lacks the key.
    xkb_keycode_t keycode(std::uint32_t keyCode) const
    {
        const char* name = keyPositionName(keyCode);
        return name ? xkb_keymap_key_by_name(keymap.get(), name) : XKB_KEYCODE_INVALID;
    }

    // The symbols of the first two levels of a key in the first layout.
    std::vector<xkb_keysym_t> symbols(xkb_keycode_t keycode) const
    {
        std::vector<xkb_keysym_t> result;
        for (xkb_level_index_t level = 0; level < 2; ++level) {
            const xkb_keysym_t* syms = nullptr;
            // Layout 0, levels 0 and 1, are normally the plain and the shifted symbol. A level the
            // key does not have gives a count of 0 and adds nothing.
            const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), keycode, 0, level, &syms);
            for (int i = 0; i < count; ++i)
                result.push_back(syms[i]);
        }
        return result;
    }
};

// An empty name becomes null, which makes XCB use the DISPLAY variable. The caller owns the
// returned connection and must disconnect it.
xcb_connection_t* openConnection(const QString& displayName)
{
    const QByteArray name = displayName.toLocal8Bit();
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), nullptr);
    // xcb_connect returns an object even on failure, so the error has to be asked for and the
    // failed connection still has to be released.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return connection;
}

// The real modifiers that carry Alt, Super and Num Lock on this server.
struct ModifierMasks {
    // The customary assignments, kept for any key the server's mapping does not mention.
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t numLock = XCB_MOD_MASK_2;

    // Finds which modifier bit each key sits on by looking up the symbols of every keycode in the
    // server's modifier mapping. Without a reply the defaults stand.
    static ModifierMasks read(xcb_connection_t* connection, const Keyboard& keyboard)
    {
        ModifierMasks masks;
        XcbReply<xcb_get_modifier_mapping_reply_t> reply(
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
        if (!reply)
            return masks;
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
        // The codes form eight rows, in the order Shift, Lock, Control, Mod1 to Mod5, with
        // perModifier slots each. With 4 slots per row, Mod4 is row 6 and takes codes 24 to 27;
        // its bit is 1 << 6, which equals XCB_MOD_MASK_4.
        const int perModifier = reply->keycodes_per_modifier;
        std::uint16_t alt = 0, super = 0, numLock = 0;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                // Zero fills the unused slots of a row.
                if (code == 0)
                    continue;
                const auto bit = static_cast<std::uint16_t>(1u << modifier);
                for (const xkb_keysym_t sym : keyboard.symbols(code)) {
                    if (sym == XKB_KEY_Alt_L || sym == XKB_KEY_Alt_R || sym == XKB_KEY_Meta_L)
                        alt |= bit;
                    else if (sym == XKB_KEY_Super_L || sym == XKB_KEY_Super_R)
                        super |= bit;
                    else if (sym == XKB_KEY_Num_Lock)
                        numLock |= bit;
                }
            }
        }
        // Only the real modifiers Mod1 to Mod5 can stand for these keys.
        constexpr std::uint16_t mods
            = XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
        // Bits for Shift, Lock and Control are cut off: an Alt found on Shift (1) and Mod1 (8)
        // gives 9, and 9 & 248 leaves 8. If nothing remains, the default is kept.
        if (alt & mods)
            masks.alt = alt & mods;
        if (super & mods)
            masks.super = super & mods;
        if (numLock & mods)
            masks.numLock = numLock & mods;
        return masks;
    }
};

// Runs from installHandler(), which opens the connection, through registerHotKey(), which places
// grabs, to drainEvents() and handle(), which turn key presses into the pressed signal. A non-null
// m_connection means installed; m_keyboard, m_masks and m_roots are filled with it and must not be
// relied on without it.
class X11GlobalHotKeys final : public GlobalHotKeys {
public:
    explicit X11GlobalHotKeys(QString displayName)
        : m_displayName(std::move(displayName))
    {
    }
    ~X11GlobalHotKeys() override { removeHandler(); }

    bool installHandler() override
    {
        if (m_connection)
            return true;
        m_connection = openConnection(m_displayName);
        if (!m_connection) {
            qCInfo(lcHotKeys) << "no X display: global shortcuts are not available";
            return false;
        }
        auto keyboard = Keyboard::read(m_connection);
        if (!keyboard) {
            qCWarning(lcHotKeys) << "the X server's keyboard could not be read";
            // Brings m_connection back to null, so handlerInstalled() tells the truth and a later
            // call can try again.
            disconnect();
            return false;
        }
        m_keyboard = std::move(*keyboard);
        m_masks = ModifierMasks::read(m_connection, *m_keyboard);
        // Held keys then repeat as presses without releases in between, which
        // tells a held shortcut from one pressed again.
        xcb_xkb_per_client_flags(m_connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
            XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        // Each screen has its own root window, and a grab on one root does not cover the others.
        for (auto it = xcb_setup_roots_iterator(setup); it.rem; xcb_screen_next(&it))
            m_roots.push_back(it.data->root);
        xcb_flush(m_connection);
        // Wakes drainEvents() from the Qt event loop whenever the connection's socket has data.
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drainEvents(); });
        return true;
    }

    bool handlerInstalled() const override { return m_connection != nullptr; }

    bool removeHandler() override
    {
        if (!m_connection)
            return true;
        // unregisterHotKey() erases from m_grabs, which would invalidate an iterator walking it,
        // so the numbers are copied first.
        std::vector<std::uint32_t> numbers;
        for (const auto& [number, grab] : m_grabs)
            numbers.push_back(number);
        for (const std::uint32_t number : numbers)
            unregisterHotKey(number);
        disconnect();
        return true;
    }

    // Returns false and leaves no grab behind if the handler is not installed, the number or
    // combination is taken, the key or a modifier cannot be expressed, or the server refuses.
    bool registerHotKey(std::uint32_t number, std::uint32_t keyCode, std::uint32_t modifiers) override
    {
        if (!m_connection || m_grabs.contains(number))
            return false;
        const xkb_keycode_t keycode = m_keyboard->keycode(keyCode);
        // Keycodes in the core protocol have 8 bits while a keymap may go higher. Cast down, 256
        // would become 0, which X reads as any key.
        if (keycode == XKB_KEYCODE_INVALID || keycode > 255) {
            qCInfo(lcHotKeys) << "no key for key code" << keyCode;
            return false;
        }
        // Bits this desktop cannot express are refused rather than dropped:
        // the shortcut would otherwise fire on a different combination.
        constexpr std::uint32_t known = 0x100 | 0x200 | 0x800 | 0x1000;
        // 0x300 passes as Control and Shift; 0x500 contains the unlisted bit 0x400 and is refused.
        if (modifiers & ~known)
            return false;
        const Grab grab { static_cast<xcb_keycode_t>(keycode), maskFor(modifiers) };
        // The server does not object when one client grabs the same combination twice, so the
        // clash must be found here. handle() would report only the first of the two numbers.
        for (const auto& [other, held] : m_grabs)
            if (held.keycode == grab.keycode && held.mask == grab.mask)
                return false;
        // All requests are sent before the first answer is awaited, which avoids a round trip
        // between them. Two roots with four lock variants make eight requests.
        std::vector<xcb_void_cookie_t> cookies;
        for (const xcb_window_t root : m_roots)
            for (const std::uint16_t variant : lockVariants())
                cookies.push_back(xcb_grab_key_checked(m_connection, 1, root, grab.mask | variant, grab.keycode,
                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool refused = false;
        // Goes on after a refusal so that every request's error is collected and freed.
        for (const auto& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_connection, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        if (refused || xcb_connection_has_error(m_connection)) {
            // Some variants may have been granted. Keeping them would make the shortcut work only
            // in certain Caps Lock or Num Lock states.
            ungrab(grab);
            qCInfo(lcHotKeys) << "shortcut" << number << "is held by another program";
            scheduleDrain();
            return false;
        }
        m_grabs.emplace(number, grab);
        qCDebug(lcHotKeys) << "shortcut" << number << "registered";
        scheduleDrain();
        return true;
    }

    // An unknown number is ignored. The grab is released before the entry is erased, since the
    // entry holds the keycode and mask needed for that.
    void unregisterHotKey(std::uint32_t number) override
    {
        const auto it = m_grabs.find(number);
        if (it == m_grabs.end())
            return;
        if (m_connection)
            ungrab(it->second);
        m_grabs.erase(it);
    }

private:
    // The mask is stored without lock bits, the same form handle() compares against.
    struct Grab {
        xcb_keycode_t keycode = 0;
        std::uint16_t mask = 0;
    };

    // Turns stored modifier bits into this server's mask: 0x900 is 0x100 and 0x800, giving Control
    // (4) and, with Alt on Mod1 (8), the mask 12.
    std::uint16_t maskFor(std::uint32_t modifiers) const
    {
        std::uint16_t mask = 0;
        if (modifiers & 0x100)
            mask |= XCB_MOD_MASK_CONTROL;
        if (modifiers & 0x200)
            mask |= XCB_MOD_MASK_SHIFT;
        if (modifiers & 0x800)
            mask |= m_masks.alt;
        if (modifiers & 0x1000)
            mask |= m_masks.super;
        return mask;
    }

    // A combination fires with Caps Lock and Num Lock on or off.
    std::vector<std::uint16_t> lockVariants() const
    {
        // X matches a grab's modifiers exactly, so each lock state needs its own grab. With Num
        // Lock on Mod2 the variants are 0, 2, 16 and 18.
        std::vector<std::uint16_t> variants { 0, XCB_MOD_MASK_LOCK };
        if (m_masks.numLock) {
            variants.push_back(m_masks.numLock);
            variants.push_back(m_masks.numLock | XCB_MOD_MASK_LOCK);
        }
        return variants;
    }

    // Strips the lock and mouse button bits from an event's state. Control with Caps Lock and Num
    // Lock on Mod2 arrives as 4 + 2 + 16 = 22 and is compared as 4.
    std::uint16_t significantMask() const
    {
        return XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | m_masks.alt | m_masks.super;
    }

    void ungrab(const Grab& grab)
    {
        // Releases only this connection's own grabs; another program's stay.
        for (const xcb_window_t root : m_roots)
            for (const std::uint16_t variant : lockVariants())
                xcb_ungrab_key(m_connection, grab.keycode, root, grab.mask | variant);
        // The ungrab requests wait in XCB's buffer until flushed, and no reply is awaited here
        // that would send them.
        xcb_flush(m_connection);
    }

    // Queued rather than called directly, so pressed is not emitted while registerHotKey() is
    // still running.
    void scheduleDrain()
    {
        // Replies waited for above may have brought events along; they sit
        // in the connection's queue where the socket no longer signals them.
        QMetaObject::invokeMethod(
            this, [this] { drainEvents(); }, Qt::QueuedConnection);
    }

    void drainEvents()
    {
        // A queued call can arrive after the handler was removed.
        if (!m_connection)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            handle(event);
            std::free(event);
            // A receiver of pressed may have called removeHandler(), and then polling the old
            // connection must stop.
            if (!m_connection)
                return;
        }
        if (xcb_connection_has_error(m_connection)) {
            qCWarning(lcHotKeys) << "the X connection was lost: global shortcuts stop";
            // The server drops the grabs with the connection, so there is nothing to ungrab.
            // Emptying the map frees the numbers for registration after a new installHandler().
            m_grabs.clear();
            disconnect();
        }
    }

    void handle(const xcb_generic_event_t* event)
    {
        // The top bit only says whether the event came through SendEvent; the lower seven are its
        // type.
        const auto type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
            const std::uint16_t state = press->state & significantMask();
            // The first press of a key creates an entry with down false, so it never counts as a
            // repeat.
            auto& held = m_held[press->detail];
            const bool repeat = held.down && !held.since.hasExpired();
            // Renewed on repeats too, so a long hold stays one press. With presses at 0, 500 and
            // 530 ms only the first is reported. If a release goes missing, a press more than a
            // second after the last one counts as new.
            held = { true, QDeadlineTimer(kRepeatWindowMs) };
            if (repeat)
                return;
            for (const auto& [number, grab] : m_grabs) {
                if (grab.keycode == press->detail && grab.mask == state) {
                    emit pressed(number);
                    // Leaves the loop at once because a receiver may have changed m_grabs.
                    return;
                }
            }
        } else if (type == XCB_KEY_RELEASE) {
            const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event);
            // After a release the next press counts as new, however soon it comes.
            m_held.erase(release->detail);
        }
    }

    // Leaves m_grabs alone: callers empty it first or have not filled it yet.
    void disconnect()
    {
        // The notifier watches the socket that xcb_disconnect closes, so it has to go first.
        m_notifier.reset();
        m_keyboard.reset();
        m_roots.clear();
        m_held.clear();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
    }

    struct Held {
        bool down = false;
        // Despite its name this is a deadline, one repeat window after the latest press.
        QDeadlineTimer since;
    };

    QString m_displayName;
    xcb_connection_t* m_connection = nullptr;
    std::optional<Keyboard> m_keyboard;
    ModifierMasks m_masks;
    std::vector<xcb_window_t> m_roots;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Keyed by the caller's number, which pressed reports back.
    std::map<std::uint32_t, Grab> m_grabs;
    std::map<xcb_keycode_t, Held> m_held;
};

} // namespace

// Does not contact the X server; a missing display shows only when installHandler() returns false.
std::unique_ptr<GlobalHotKeys> GlobalHotKeys::x11(const QString& displayName)
{
    return std::make_unique<X11GlobalHotKeys>(displayName);
}

// Gives the unshifted character a stored key produces in the layout now in effect: 12 is "q" on a
// US layout and "a" on a French one. It opens a connection of its own for each call, so it works
// without an installed handler.
std::optional<QString> keyboardLayoutCharacter(std::uint32_t keyCode, const QString& displayName)
{
    // Unknown numbers are turned away before the cost of connecting.
    if (!keyPositionName(keyCode))
        return std::nullopt;
    xcb_connection_t* connection = openConnection(displayName);
    if (!connection)
        return std::nullopt;
    std::optional<QString> result;
    if (const auto keyboard = Keyboard::read(connection)) {
        const xkb_keycode_t keycode = keyboard->keycode(keyCode);
        // Uses the active layout, whereas Keyboard::symbols() looks at the first one only.
        const xkb_layout_index_t layout = xkb_state_serialize_layout(keyboard->state.get(), XKB_STATE_LAYOUT_EFFECTIVE);
        const xkb_keysym_t* syms = nullptr;
        if (keycode != XKB_KEYCODE_INVALID
            && xkb_keymap_key_get_syms_by_level(keyboard->keymap.get(), keycode, layout, 0, &syms) >= 1) {
            std::array<char, 16> buffer {};
            // The returned size counts the closing zero byte: "é" takes two bytes and gives 3,
            // hence size - 1 below. Zero means no character and -1 a buffer too small, and both
            // leave the text empty.
            const int size = xkb_keysym_to_utf8(syms[0], buffer.data(), buffer.size());
            const QString text = size > 1 ? QString::fromUtf8(buffer.data(), size - 1) : QString();
            // Keys that print nothing visible (Return, Tab, Escape) have no character.
            if (!text.isEmpty() && text.front().isPrint())
                result = text;
        }
    }
    xcb_disconnect(connection);
    return result;
}

// The reverse of Keyboard::keycode(): with evdev names, 27 is "AD04" and gives 15. Keys outside
// the table, such as the modifier keys, give nothing.
std::optional<std::uint32_t> storedKeyCode(std::uint32_t nativeKeycode, const QString& displayName)
{
    if (nativeKeycode == 0 || nativeKeycode > 255)
        return std::nullopt;
    xcb_connection_t* connection = openConnection(displayName);
    if (!connection)
        return std::nullopt;
    std::optional<std::uint32_t> result;
    if (const auto keyboard = Keyboard::read(connection))
        result = keyCodeAtPosition(xkb_keymap_key_get_name(keyboard->keymap.get(), nativeKeycode));
    xcb_disconnect(connection);
    return result;
}

} // namespace veilbrook
