#pragma once

#include "VeilbrookPlatform/GlobalHotKeys.h"

#include <map>
#include <set>
#include <utility>

namespace veilbrook::test {

// Global shortcuts without a desktop: records what is registered, refuses
// what it is told to (as if another program held it), and presses on demand.
class FakeGlobalHotKeys : public GlobalHotKeys {
public:
    struct Registration {
        std::uint32_t keyCode;
        std::uint32_t modifiers;
        friend bool operator==(const Registration&, const Registration&) = default;
    };

    bool installHandler() override;
    bool handlerInstalled() const override { return m_installed; }
    bool removeHandler() override;
    bool registerHotKey(std::uint32_t number, std::uint32_t keyCode, std::uint32_t modifiers) override;
    void unregisterHotKey(std::uint32_t number) override;

    // Presses a combination: fires the number registered for it, if any.
    void press(std::uint32_t keyCode, std::uint32_t modifiers);

    bool refuseInstall = false;
    bool refuseRemove = false;
    // Combinations held by another program.
    std::set<std::pair<std::uint32_t, std::uint32_t>> heldElsewhere;
    int installCalls = 0;
    std::map<std::uint32_t, Registration> registered;

private:
    bool m_installed = false;
};

} // namespace veilbrook::test
