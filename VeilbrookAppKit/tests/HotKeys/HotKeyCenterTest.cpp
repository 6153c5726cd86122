/*
 * Runs a HotKeyCenter against a fake of the system's shortcut registration and a settings file in
 * a temporary folder, so that a test can refuse, press or count shortcuts at will. A test sets
 * handlers, stores overrides if it needs them and then calls applyStoredBindings(), the step that
 * turns both into registrations. The outcome is read from the fake's registered shortcuts, the
 * centre's unavailable set, the handlers that fired and a stored flag. That flag concerns the
 * redact shortcut alone.
 */
#include "VeilbrookAppKit/HotKeyCenter.h"

#include "Support/FakeGlobalHotKeysSupport.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

class HotKeyCenterTest : public ::testing::Test {
protected:
    HotKeyCenterTest()
        : m_defaults(m_folder.filePath("settings.json"))
    {
        auto system = std::make_unique<FakeGlobalHotKeys>();
        // The pointer is taken before the move empties the owner. The centre owns the fake from
        // then on, so m_system is valid only as long as m_center lives.
        m_system = system.get();
        m_center = std::make_unique<HotKeyCenter>(std::move(system), m_defaults);
    }

    void installAllHandlers()
    {
        for (const HotKeyAction action : allHotKeyActions)
            m_center->setHandler(action, [this, action] { m_fired.push_back(action); });
    }

    // Changes the setting only; registrations stay as they are until applyStoredBindings() is
    // called. Each call replaces the whole text, so earlier overrides are gone.
    void store(const QString& overrides) { m_defaults.setValue(stored::settingHotkeys, overrides); }
    // A flag that was never written reads as false too, so a test that needs to know whether it
    // was written asks contains().
    bool flag() const { return m_defaults.boolValue(stored::settingHotkeyUnavailable, false); }

    // Declared first because m_defaults takes its path from it. Being destroyed last, the folder
    // also outlives the settings and the centre.
    QTemporaryDir m_folder;
    UserDefaults m_defaults;
    FakeGlobalHotKeys* m_system = nullptr;
    std::unique_ptr<HotKeyCenter> m_center;
    std::vector<HotKeyAction> m_fired;
};

} // namespace

TEST_F(HotKeyCenterTest, DefaultsRegisterSixShortcutsNumberedOneToSixAndPressesRunTheirHandler)
{
    installAllHandlers();
    m_center->applyStoredBindings();
    ASSERT_EQ(m_system->registered.size(), 6u);
    std::uint32_t number = 1;
    // The registrations come in the order of their numbers, 1 to 6.
    for (const auto& [registered, action] : m_center->registrations()) {
        EXPECT_EQ(registered, number++);
        const auto spec = HotKeyBindings::defaultsByAction().at(action);
        EXPECT_EQ(m_system->registered.at(registered).keyCode, spec.keyCode);
        EXPECT_EQ(m_system->registered.at(registered).modifiers, spec.modifiers.rawValue);
    }
    EXPECT_TRUE(m_center->unavailable().empty());
    // The flag is written even when nothing failed, which flag() alone could not show.
    EXPECT_TRUE(m_defaults.contains(stored::settingHotkeyUnavailable));
    EXPECT_FALSE(flag());

    m_system->press(15, 2304);
    m_system->press(19, 2816);
    m_system->press(19, 768);
    // Key 15 is registered with 2304, not 256, so this fourth press runs no handler.
    m_system->press(15, 256);
    EXPECT_EQ(m_fired,
        (std::vector { HotKeyAction::redactClipboard, HotKeyAction::record, HotKeyAction::captureFullscreen }));
}

TEST_F(HotKeyCenterTest, ARefusedRedactShortcutSetsTheFlagAndLeavesTheOthersWorking)
{
    installAllHandlers();
    m_system->heldElsewhere.insert({ 15, 2304 });
    // A spy counts only what is emitted after it was made, so it has to exist before the bindings
    // are applied.
    QSignalSpy changed(m_center.get(), &HotKeyCenter::unavailableChanged);
    m_center->applyStoredBindings();
    EXPECT_EQ(m_center->unavailable(), std::set { HotKeyAction::redactClipboard });
    EXPECT_TRUE(flag());
    EXPECT_EQ(m_system->registered.size(), 5u);
    EXPECT_EQ(changed.count(), 1);
    m_system->press(18, 768);
    EXPECT_EQ(m_fired, std::vector { HotKeyAction::captureArea });

    // Rebinding it to a free combination clears the flag.
    store(R"({"redactClipboard":{"keyCode":15,"modifiers":2816}})");
    m_center->applyStoredBindings();
    EXPECT_TRUE(m_center->unavailable().empty());
    EXPECT_FALSE(flag());
    // Another action failing does not set the flag; nor does an unbound redact shortcut.
    m_system->heldElsewhere.insert({ 22, 768 });
    // This also drops the move to 2816 stored above. Of the six actions, redact is unbound and
    // captureWindow is refused, which leaves four registrations.
    store(R"({"redactClipboard":null})");
    m_center->applyStoredBindings();
    EXPECT_EQ(m_center->unavailable(), std::set { HotKeyAction::captureWindow });
    EXPECT_EQ(m_system->registered.size(), 4u);
    // Number 1 belongs to redactClipboard. While that is unbound the number stays free, and no
    // other action moves up into it.
    EXPECT_FALSE(m_system->registered.contains(1));
    EXPECT_FALSE(flag());
}

TEST_F(HotKeyCenterTest, OfTwoActionsOnOneShortcutTheLaterInDeclarationOrderFails)
{
    installAllHandlers();
    // Written in the opposite order on purpose: the stored order does not matter.
    store(R"({"captureWindow":{"keyCode":18,"modifiers":768},"captureArea":{"keyCode":18,"modifiers":768}})");
    m_center->applyStoredBindings();
    // The override moves captureWindow from key 22 onto captureArea's key 18. Declared later, it
    // is the one that loses.
    EXPECT_EQ(m_center->unavailable(), std::set { HotKeyAction::captureWindow });
    m_system->press(18, 768);
    EXPECT_EQ(m_fired, std::vector { HotKeyAction::captureArea });
}

TEST_F(HotKeyCenterTest, ActionsWithoutAHandlerAreNeitherRegisteredNorUnavailable)
{
    m_center->applyStoredBindings();
    EXPECT_TRUE(m_system->registered.empty());
    EXPECT_TRUE(m_center->unavailable().empty());
    EXPECT_FALSE(flag());
    // A handler set after an application takes effect only with the next one.
    m_center->setHandler(HotKeyAction::redactClipboard, [this] { m_fired.push_back(HotKeyAction::redactClipboard); });
    m_center->applyStoredBindings();
    EXPECT_EQ(m_system->registered.size(), 1u);
}

TEST_F(HotKeyCenterTest, ApplyingTwiceKeepsOneRegistrationPerActionAndDroppedShortcutsGoQuiet)
{
    installAllHandlers();
    m_center->applyStoredBindings();
    m_center->applyStoredBindings();
    EXPECT_EQ(m_system->registered.size(), 6u);
    // The second application keeps the connection to the event source and does not install it
    // again.
    EXPECT_EQ(m_system->installCalls, 1);

    store(R"({"captureArea":{"keyCode":96,"modifiers":0}})");
    m_center->applyStoredBindings();
    // Key 18 was captureArea's default. After the move to key 96 the old combination must not run
    // anything.
    m_system->press(18, 768);
    EXPECT_TRUE(m_fired.empty());
    m_system->press(96, 0);
    EXPECT_EQ(m_fired, std::vector { HotKeyAction::captureArea });

    m_center->removeAllRegistrations();
    EXPECT_TRUE(m_system->registered.empty());
    m_system->press(96, 0);
    // The one entry comes from the press before the registrations were removed.
    EXPECT_EQ(m_fired.size(), 1u);
}

TEST_F(HotKeyCenterTest, WithoutAnEventSourceEveryBoundActionWithAHandlerIsUnavailable)
{
    installAllHandlers();
    m_system->refuseInstall = true;
    store(R"({"record":null})");
    m_center->applyStoredBindings();
    // Without an event source all bound actions fail together: six less the unbound record. Redact
    // is among the five, so the flag is set as well.
    EXPECT_EQ(m_center->unavailable().size(), 5u);
    EXPECT_FALSE(m_center->unavailable().contains(HotKeyAction::record));
    EXPECT_TRUE(flag());
    EXPECT_TRUE(m_system->registered.empty());
    // The next application tries the connection again.
    m_system->refuseInstall = false;
    m_center->applyStoredBindings();
    EXPECT_TRUE(m_center->unavailable().empty());
    // The refused attempt counts too, so the successful one is the second.
    EXPECT_EQ(m_system->installCalls, 2);
}

TEST_F(HotKeyCenterTest, RemovingTheEventSourceIsReportedAndAFailureLeavesItInstalled)
{
    installAllHandlers();
    m_center->applyStoredBindings();
    ASSERT_TRUE(m_center->eventHandlerInstalled());
    m_system->refuseRemove = true;
    // A refused removal returns false, and the centre goes on reporting the source as installed,
    // so a later call can try again.
    EXPECT_FALSE(m_center->removeEventHandler());
    EXPECT_TRUE(m_center->eventHandlerInstalled());
    m_system->refuseRemove = false;
    m_center->removeAllRegistrations();
    EXPECT_TRUE(m_center->removeEventHandler());
    EXPECT_FALSE(m_center->eventHandlerInstalled());
}
