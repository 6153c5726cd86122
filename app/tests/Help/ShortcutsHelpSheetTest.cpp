/*
 * Checks that the shortcuts help sheet words its example after the stored shortcut, shows both
 * example commands unchanged and closes on Return. Each sheet is built on settings in a temporary
 * directory, and its widgets are found by object name.
 */
#include "Help/ShortcutsHelpSheet.h"

#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(ShortcutsHelpSheet, TheWorkedExampleNamesTheRedactClipboardShortcutAsItIsBound)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    // Each pair holds a stored value and the ending it must give: an empty value names the default
    // shortcut, a bound one its keys, and a null one the command itself, as there are no keys to
    // name.
    const std::pair<QString, QString> cases[] = {
        { QString(), "same as Ctrl+Alt+R, but yours to remap." },
        { R"({"redactClipboard":{"keyCode":96,"modifiers":4096}})", "same as Meta+F5, but yours to remap." },
        { R"({"redactClipboard":null})", "same as Redact Text & Copy Clipboard, but yours to remap." },
    };
    for (const auto& [stored, ending] : cases) {
        defaults.setValue(stored::settingHotkeys, stored);
        // The sheet is built after the value is stored, so each case starts from its own binding.
        ShortcutsHelpSheet sheet(defaults);
        const QString text = sheet.findChild<QLabel*>(QStringLiteral("workedExampleText"))->text();
        EXPECT_TRUE(text.endsWith(ending)) << text.toStdString();
    }
}

TEST(ShortcutsHelpSheet, EachCommandIsShownWholeAndReturnCloses)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    ShortcutsHelpSheet sheet(defaults);
    for (const auto& [name, command] : { std::pair { QStringLiteral("textExample"), ShortcutsHelpSheet::textExample() },
             std::pair { QStringLiteral("imageExample"), ShortcutsHelpSheet::imageExample() } }) {
        auto* box = sheet.findChild<QPlainTextEdit*>(name);
        // Stops the test here if the name is not found, since the next checks use the pointer.
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_EQ(box->toPlainText(), command);
        // The clipboard is the display's, shared with tests beside this one,
        // so the button is only looked at.
        EXPECT_NE(sheet.findChild<QPushButton*>(name + QStringLiteral("Copy")), nullptr);
    }
    sheet.show();
    QSignalSpy accepted(&sheet, &QDialog::accepted);
    QTest::keyClick(&sheet, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_FALSE(sheet.isVisible());
}
