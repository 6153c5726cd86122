/*
 * Checks how numeric key codes and modifier sets become text for display and key sequences for
 * menus. Both uses follow one mapping: command becomes Ctrl, option Alt and control Meta. The
 * default shortcuts are looked up in HotKeyBindings, so a changed default shows up here too.
 */
#include "DesignSystem/HotKeyDisplay.h"

#include "VeilbrookAppKit/HotKeyBindings.h"

#include <gtest/gtest.h>

using namespace veilbrook;

// The session's display, when there is one, has the US layout (Xvfb's default).

TEST(HotKeyDisplay, ModifiersAndKeysReadAsTheDesktopWritesThem)
{
    const HotKeyModifiers all = HotKeyModifiers::control() | HotKeyModifiers::option() | HotKeyModifiers::shift()
        | HotKeyModifiers::command();
    // The expected text is built with A as the key and then loses that last character, which
    // leaves the modifiers with their closing plus sign.
    EXPECT_EQ(HotKeyDisplay::symbols(all),
        QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::META | Qt::Key_A)
            .toString(QKeySequence::NativeText)
            .chopped(1));
    EXPECT_EQ(
        HotKeyDisplay::symbols(HotKeyModifiers::option() | HotKeyModifiers::command()), QStringLiteral("Ctrl+Alt+"));
    EXPECT_EQ(HotKeyDisplay::symbols({}), QString());

    // A code without a name falls back to its number, as 52 does. 70000 shows that codes are not
    // cut to 16 bits, which would give 4464.
    const struct {
        std::uint32_t code;
        QString name;
    } names[] = {
        { 36, QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText) },
        { 49, QStringLiteral("Space") },
        { 96, QStringLiteral("F5") },
        { 105, QKeySequence(Qt::Key_Print).toString(QKeySequence::NativeText) },
        { 15, QStringLiteral("R") },
        { 18, QStringLiteral("1") },
        { 52, QStringLiteral("Key 52") },
        { 70000, QStringLiteral("Key 70000") },
    };
    for (const auto& c : names)
        EXPECT_EQ(HotKeyDisplay::keyName({ c.code, {} }), c.name) << c.code;
}

TEST(HotKeyDisplay, MenuShortcutsOfTheDefaultsAndOfKeysWithoutAMenuKey)
{
    const auto& defaults = HotKeyBindings::defaultsByAction();
    const auto text = [&](HotKeyAction action) {
        // Both at() and the dereference need a result, so each action asked for must have a
        // default with a menu key.
        return HotKeyDisplay::keyboardShortcut(defaults.at(action))->toString(QKeySequence::PortableText);
    };
    EXPECT_EQ(text(HotKeyAction::redactClipboard), QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(text(HotKeyAction::captureArea), QStringLiteral("Ctrl+Shift+1"));
    EXPECT_EQ(text(HotKeyAction::captureWindow), QStringLiteral("Ctrl+Shift+6"));
    EXPECT_EQ(text(HotKeyAction::captureFullscreen), QStringLiteral("Ctrl+Shift+2"));
    EXPECT_EQ(text(HotKeyAction::captureScrolling), QStringLiteral("Ctrl+Shift+7"));
    EXPECT_EQ(text(HotKeyAction::record), QStringLiteral("Ctrl+Alt+Shift+2"));
    EXPECT_EQ(HotKeyDisplay::keyboardShortcut({ 96, HotKeyModifiers::control() })->toString(QKeySequence::PortableText),
        QStringLiteral("Meta+F5"));
    // For display this code falls back to "Key 52", but no menu key stands behind that text, so
    // there is no shortcut.
    EXPECT_EQ(HotKeyDisplay::keyboardShortcut({ 52, HotKeyModifiers::command() }), std::nullopt);
    EXPECT_EQ(HotKeyDisplay::keyEquivalent({ 36, {} }), Qt::Key_Return);
}
