/*
 * Keeps shortcut registrations in a map from number to combination. A handler must be installed
 * before registration succeeds, and press() searches the same map to emit the matching number.
 */
#include "Support/FakeGlobalHotKeysSupport.h"

namespace veilbrook::test {

bool FakeGlobalHotKeys::installHandler()
{
    // Refused attempts are counted too.
    ++installCalls;
    m_installed = !refuseInstall;
    return m_installed;
}

bool FakeGlobalHotKeys::removeHandler()
{
    if (refuseRemove)
        return false;
    m_installed = false;
    return true;
}

bool FakeGlobalHotKeys::registerHotKey(std::uint32_t number, std::uint32_t keyCode, std::uint32_t modifiers)
{
    if (!m_installed || registered.contains(number) || heldElsewhere.contains({ keyCode, modifiers }))
        return false;
    // A combination can belong to one number only: if 1 holds it, registering 2 for it fails.
    for (const auto& [other, registration] : registered)
        if (registration == Registration { keyCode, modifiers })
            return false;
    registered[number] = { keyCode, modifiers };
    return true;
}

void FakeGlobalHotKeys::unregisterHotKey(std::uint32_t number)
{
    registered.erase(number);
}

void FakeGlobalHotKeys::press(std::uint32_t keyCode, std::uint32_t modifiers)
{
    for (const auto& [number, registration] : registered)
        if (registration == Registration { keyCode, modifiers })
            emit pressed(number);
}

} // namespace veilbrook::test
