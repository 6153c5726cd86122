#pragma once

#include "VeilbrookAppKit/HotKeyBindings.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <set>

namespace veilbrook {

class GlobalHotKeys;
class UserDefaults;

// Connects the six actions to the desktop's global shortcuts: registers the
// effective bindings, runs the handler of the action whose shortcut was
// pressed, and publishes the actions whose shortcut could not be taken. One
// shared instance for the process; GUI thread only.
class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void()>;

    HotKeyCenter(std::unique_ptr<GlobalHotKeys> system, UserDefaults& defaults, QObject* parent = nullptr);
    ~HotKeyCenter() override;

    // Shortcuts of the X display of this session, settings of this user.
    static HotKeyCenter& shared();

    // The actions whose registration failed in the last application of bindings.
    const std::set<HotKeyAction>& unavailable() const { return m_unavailable; }
    // What each action does; an action without a handler is not registered.
    void setHandler(HotKeyAction action, Handler handler);
    bool hasHandler(HotKeyAction action) const { return m_handlers.contains(action); }
    // The registered shortcuts: registration number to action.
    const std::map<std::uint32_t, HotKeyAction>& registrations() const { return m_registrations; }

    // Registers the bindings that follow from "veilbrook.hotkeys" and writes
    // "veilbrook.hotkeyUnavailable": true exactly when the redact-clipboard
    // shortcut is bound and could not be registered.
    void applyStoredBindings();
    // Unregisters every shortcut; `unavailable` and the event source stay.
    void removeAllRegistrations();

    // The source of presses, connected by the first application of bindings.
    bool eventHandlerInstalled() const;
    // Disconnects it; false when that failed (it then stays as it was).
    bool removeEventHandler();

signals:
    void unavailableChanged();

private:
    void apply(const HotKeyBindingMap& bindings);
    bool installHandlerIfNeeded();
    void dispatch(std::uint32_t number);
    void setUnavailable(std::set<HotKeyAction> actions);

    std::unique_ptr<GlobalHotKeys> m_system;
    UserDefaults& m_defaults;
    std::set<HotKeyAction> m_unavailable;
    std::map<HotKeyAction, Handler> m_handlers;
    std::map<std::uint32_t, HotKeyAction> m_registrations;
};

} // namespace veilbrook
