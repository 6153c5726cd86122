/*
 * Turns the stored shortcut settings into system-wide key registrations and runs the handler of
 * the action whose shortcut is pressed. Handlers have to be set before bindings are applied,
 * because an action without one is skipped. Applying drops the old registrations, makes new ones
 * and records the actions that could not get their shortcut. A press comes back as a bare number,
 * which leads to its action through m_registrations and from there to its handler through
 * m_handlers.
 */
#include "VeilbrookAppKit/HotKeyCenter.h"

#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/GlobalHotKeys.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/UserDefaults.h"

namespace veilbrook {

HotKeyCenter::HotKeyCenter(std::unique_ptr<GlobalHotKeys> system, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_system(std::move(system))
    , m_defaults(defaults)
{
    connect(m_system.get(), &GlobalHotKeys::pressed, this, &HotKeyCenter::dispatch);
}

HotKeyCenter::~HotKeyCenter()
{
    removeAllRegistrations();
}

HotKeyCenter& HotKeyCenter::shared()
{
    // Lives as long as the process; the display server drops its grabs when
    // the process ends.
    static HotKeyCenter* center = new HotKeyCenter(GlobalHotKeys::x11(), UserDefaults::standard());
    return *center;
}

void HotKeyCenter::setHandler(HotKeyAction action, Handler handler)
{
    assertOwnThread(this);
    m_handlers[action] = std::move(handler);
}

void HotKeyCenter::applyStoredBindings()
{
    assertOwnThread(this);
    apply(HotKeyBindings::effective(m_defaults.stringValue(stored::settingHotkeys)));
    // Written after apply, which has just settled m_unavailable, so the stored flag tells the
    // outcome of this round.
    m_defaults.setValue(stored::settingHotkeyUnavailable, m_unavailable.contains(HotKeyAction::redactClipboard));
}

void HotKeyCenter::apply(const HotKeyBindingMap& bindings)
{
    removeAllRegistrations();
    setUnavailable({});
    if (!installHandlerIfNeeded()) {
        std::set<HotKeyAction> failed;
        for (const auto& [action, spec] : bindings)
            if (m_handlers.contains(action))
                failed.insert(action);
        setUnavailable(std::move(failed));
        return;
    }
    // Declaration order: of two actions on one shortcut, the later one fails.
    std::set<HotKeyAction> failed;
    for (const auto& [action, spec] : bindings) {
        // Without a handler the action is neither registered nor reported as unavailable; setting
        // one later takes effect at the next apply.
        if (!m_handlers.contains(action))
            continue;
        const std::uint32_t number = registrationNumber(action);
        if (m_system->registerHotKey(number, spec.keyCode, spec.modifiers.rawValue))
            m_registrations[number] = action;
        else
            failed.insert(action);
    }
    setUnavailable(std::move(failed));
}

void HotKeyCenter::removeAllRegistrations()
{
    for (const auto& [number, action] : m_registrations)
        m_system->unregisterHotKey(number);
    m_registrations.clear();
}

bool HotKeyCenter::installHandlerIfNeeded()
{
    return m_system->handlerInstalled() || m_system->installHandler();
}

bool HotKeyCenter::eventHandlerInstalled() const
{
    return m_system->handlerInstalled();
}

bool HotKeyCenter::removeEventHandler()
{
    return m_system->removeHandler();
}

void HotKeyCenter::dispatch(std::uint32_t number)
{
    // A number that is no longer registered, such as that of a press delivered after its shortcut
    // was removed, is ignored.
    const auto registration = m_registrations.find(number);
    if (registration == m_registrations.end())
        return;
    const auto handler = m_handlers.find(registration->second);
    if (handler == m_handlers.end() || !handler->second)
        return;
    // A copy: the handler may replace the table's entry while it runs.
    const Handler run = handler->second;
    run();
}

void HotKeyCenter::setUnavailable(std::set<HotKeyAction> actions)
{
    // Listeners hear about real changes alone: clearing an already empty set stays silent.
    if (actions == m_unavailable)
        return;
    m_unavailable = std::move(actions);
    emit unavailableChanged();
}

} // namespace veilbrook
