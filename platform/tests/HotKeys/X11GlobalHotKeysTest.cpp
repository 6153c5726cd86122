// Key grabs against an X server of the test's own, with presses sent by
// xdotool as a user's keyboard would send them.

#include "VeilbrookPlatform/GlobalHotKeys.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Key numbers stand for key positions, not characters: 15 types r on the test display, while 16
// types y there and z once the layout is German.
constexpr std::uint32_t kR = 15;
// 0x100 is Ctrl, 0x800 Alt and 0x200 Shift, so this is 0x900 and the next constant 0x300.
constexpr std::uint32_t kCtrlAlt = 0x100 | 0x800;
constexpr std::uint32_t kCtrlShift = 0x100 | 0x200;

// GoogleTest builds a new fixture for each test, so each gets its own display, and grabs or lock
// keys left on by one cannot disturb the next. A skip in SetUp() keeps the test body from running.
class X11GlobalHotKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_display.failure().isEmpty())
            GTEST_SKIP() << m_display.failure().toStdString();
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs xdotool";
    }

    bool key(const QString& combination) const
    {
        return m_display.run(QStringLiteral("xdotool"), { QStringLiteral("key"), combination }).has_value();
    }

    // Presses a combination and counts what arrives within a short while.
    int pressesAfter(QSignalSpy& spy, const QString& combination) const
    {
        // Counting from the current total lets one spy serve several presses, even after
        // takeLast() has shortened it.
        const auto before = spy.count();
        EXPECT_TRUE(key(combination));
        // qWait() keeps processing events, so a signal that depends on the event loop can arrive;
        // a plain sleep would hold it back. A result of 0 means that nothing came within 250 ms.
        QTest::qWait(250);
        return int(spy.count() - before);
    }

    PrivateDisplay m_display;
};

} // namespace

TEST_F(X11GlobalHotKeysTest, AGrabbedCombinationFiresOncePerPressAlsoWithTheLockKeysOn)
{
    auto keys = GlobalHotKeys::x11(m_display.name());
    ASSERT_TRUE(keys->installHandler());
    ASSERT_TRUE(keys->registerHotKey(1, kR, kCtrlAlt));
    // Key 18 types 1 on this display, so ctrl+shift+1 below is this registration.
    ASSERT_TRUE(keys->registerHotKey(2, 18, kCtrlShift));
    QSignalSpy spy(keys.get(), &GlobalHotKeys::pressed);

    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+r")), 1);
    // The signal's first argument is the number given at registration. takeLast() also removes the
    // entry from the spy.
    EXPECT_EQ(spy.takeLast().at(0).value<std::uint32_t>(), 1u);
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+shift+1")), 1);
    EXPECT_EQ(spy.takeLast().at(0).value<std::uint32_t>(), 2u);
    // Other modifiers, or fewer, are other combinations.
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+r")), 0);
    // With Shift added the bits are 0xB00, which must not match the registered 0x900.
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+shift+r")), 0);

    // X reports lock keys as modifiers too, so a grab for Ctrl+Alt alone would miss presses while
    // one is on. The three presses run with Num Lock on, then both locks, then Caps Lock alone.
    ASSERT_TRUE(key(QStringLiteral("Num_Lock")));
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+r")), 1);
    ASSERT_TRUE(key(QStringLiteral("Caps_Lock")));
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+r")), 1);
    ASSERT_TRUE(key(QStringLiteral("Num_Lock")));
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+r")), 1);
}

TEST_F(X11GlobalHotKeysTest, ACombinationAnotherProgramHoldsIsRefusedAndTheOthersStillWork)
{
    // A second object on the same display plays the other program. X lets just one client hold a
    // grab on a given key and modifier combination.
    auto other = GlobalHotKeys::x11(m_display.name());
    ASSERT_TRUE(other->installHandler());
    ASSERT_TRUE(other->registerHotKey(9, kR, kCtrlAlt));

    auto keys = GlobalHotKeys::x11(m_display.name());
    ASSERT_TRUE(keys->installHandler());
    EXPECT_FALSE(keys->registerHotKey(1, kR, kCtrlAlt));
    EXPECT_TRUE(keys->registerHotKey(2, 18, kCtrlShift));
    QSignalSpy spy(keys.get(), &GlobalHotKeys::pressed);
    QSignalSpy otherSpy(other.get(), &GlobalHotKeys::pressed);
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+r")), 0);
    // This spy was listening during the same wait, so the press reached the holder and was not
    // simply lost.
    EXPECT_EQ(otherSpy.count(), 1);
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+shift+1")), 1);

    // Once the other program lets go, the combination can be taken.
    other.reset();
    // Leaves the server time to process the release before the same combination is asked for
    // again.
    QTest::qWait(100);
    // The refused attempt must not have used up number 1, which is registered again here.
    EXPECT_TRUE(keys->registerHotKey(1, kR, kCtrlAlt));
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+r")), 1);
}

TEST_F(X11GlobalHotKeysTest, ReleasedAndDuplicateAndUnknownCombinationsDoNotFire)
{
    auto keys = GlobalHotKeys::x11(m_display.name());
    ASSERT_TRUE(keys->installHandler());
    ASSERT_TRUE(keys->registerHotKey(1, kR, kCtrlAlt));
    // One combination under two numbers: the second is refused.
    EXPECT_FALSE(keys->registerHotKey(2, kR, kCtrlAlt));
    // No such key; a modifier bit this desktop has no key for.
    EXPECT_FALSE(keys->registerHotKey(3, 52, kCtrlAlt));
    // The key and the other bits are the ones accepted in the tests above, so the refusal comes
    // from the added 0x1 alone.
    EXPECT_FALSE(keys->registerHotKey(4, 18, kCtrlShift | 0x1));
    QSignalSpy spy(keys.get(), &GlobalHotKeys::pressed);
    // Number 1 was the one registration accepted so far, so nothing is left to fire after this.
    keys->unregisterHotKey(1);
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("ctrl+alt+r")), 0);
    // Super stands for the control bit and takes its own grab.
    ASSERT_TRUE(keys->registerHotKey(5, 96, 0x1000));
    EXPECT_EQ(pressesAfter(spy, QStringLiteral("super+F5")), 1);
    EXPECT_TRUE(keys->removeHandler());
    EXPECT_FALSE(keys->handlerInstalled());
    // Nobody holds this combination any more, so the refusal is due to the missing handler.
    EXPECT_FALSE(keys->registerHotKey(1, kR, kCtrlAlt));
}

TEST_F(X11GlobalHotKeysTest, HoldingTheKeysDownFiresOnce)
{
    auto keys = GlobalHotKeys::x11(m_display.name());
    ASSERT_TRUE(keys->installHandler());
    ASSERT_TRUE(keys->registerHotKey(1, kR, kCtrlAlt));
    QSignalSpy spy(keys.get(), &GlobalHotKeys::pressed);
    // The keys stay down for 1.2 seconds so that auto-repeat can set in; the repeated presses must
    // not count as new ones.
    ASSERT_TRUE(m_display.run(QStringLiteral("xdotool"), { "keydown", "ctrl+alt+r", "sleep", "1.2", "keyup", "r" }));
    QTest::qWait(250);
    EXPECT_EQ(spy.count(), 1);
    // The command above released r alone, so the modifiers are let go here.
    m_display.run(QStringLiteral("xdotool"), { "keyup", "ctrl+alt" });
}

TEST(X11GlobalHotKeys, WithoutADisplayNothingIsInstalledOrRegistered)
{
    auto keys = GlobalHotKeys::x11(QStringLiteral(":9997"));
    EXPECT_FALSE(keys->installHandler());
    EXPECT_FALSE(keys->handlerInstalled());
    EXPECT_FALSE(keys->registerHotKey(1, kR, kCtrlAlt));
    // Removing a handler that was never installed still succeeds, so clean-up need not ask first.
    EXPECT_TRUE(keys->removeHandler());
    EXPECT_EQ(keyboardLayoutCharacter(kR, QStringLiteral(":9997")), std::nullopt);
}

TEST_F(X11GlobalHotKeysTest, KeyCharactersFollowTheDisplaysLayout)
{
    EXPECT_EQ(keyboardLayoutCharacter(kR, m_display.name()), QStringLiteral("r"));
    EXPECT_EQ(keyboardLayoutCharacter(16, m_display.name()), QStringLiteral("y"));
    EXPECT_EQ(keyboardLayoutCharacter(18, m_display.name()), QStringLiteral("1"));
    EXPECT_EQ(keyboardLayoutCharacter(36, m_display.name()), std::nullopt); // Return prints nothing
    EXPECT_EQ(keyboardLayoutCharacter(122, m_display.name()), std::nullopt); // F1
    EXPECT_EQ(keyboardLayoutCharacter(52, m_display.name()), std::nullopt); // no key
    // 70000 does not fit in 16 bits; cut down to that size it would turn into 4464, a different
    // key number.
    EXPECT_EQ(keyboardLayoutCharacter(70000, m_display.name()), std::nullopt);
    m_display.run(QStringLiteral("setxkbmap"), { "-display", m_display.name(), "de" });
    // Some X servers keep their keymap whatever they are sent; ask the server itself.
    const auto keymap = m_display.run(QStringLiteral("xkbcomp"), { m_display.name(), "-" });
    // simplified() turns each run of white space, line breaks included, into one space, so the
    // pattern below need not follow xkbcomp's layout. If the command gave nothing, the empty text
    // fails to match and the test is skipped.
    const QString description = keymap ? QString::fromUtf8(*keymap).simplified() : QString();
    // AD06 is XKB's name for the sixth key of the upper letter row, which types y on a US layout
    // and z on a German one.
    const QRegularExpression german(QStringLiteral(R"(key <AD06> \{ type= "[A-Z_]+", symbols\[Group1\]= \[ z,)"));
    if (!german.match(description).hasMatch())
        GTEST_SKIP() << "this X server did not take the German layout";
    // Both keys were swapped after the first queries, so an answer remembered from the old layout
    // would fail here.
    EXPECT_EQ(keyboardLayoutCharacter(16, m_display.name()), QStringLiteral("z"));
    EXPECT_EQ(keyboardLayoutCharacter(6, m_display.name()), QStringLiteral("y"));
}
