// The shortcut recorder: refusals, what a recorded or removed shortcut
// stores, and Restore Defaults, with key presses sent to the window.

#include "Settings/ShortcutsSettingsTab.h"

#include "Settings/HotKeyRecording.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/GlobalHotKeys.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// In these specs command is the key shown as Ctrl and control the one shown as Super, so { 15,
// ctrl } below means Super+R, while Ctrl+Shift+2 is written shift | cmd.
constexpr HotKeyModifiers cmd = HotKeyModifiers::command();
constexpr HotKeyModifiers shift = HotKeyModifiers::shift();
constexpr HotKeyModifiers opt = HotKeyModifiers::option();
constexpr HotKeyModifiers ctrl = HotKeyModifiers::control();

class ShortcutsSettingsTabTest : public ::testing::Test {
protected:
    // Reads the raw stored text, which is empty when nothing is stored. The name before :: is
    // looked up among namespaces and types only, so this method doesn't hide the namespace of the
    // same name.
    QString stored() const { return m_defaults.stringValue(stored::settingHotkeys); }

    // Must stay above m_defaults: members are built in order, and the settings path is taken from
    // this folder.
    QTemporaryDir m_dir;
    UserDefaults m_defaults { m_dir.filePath("settings.json") };
};

} // namespace

TEST(HotKeyRecording, RefusalsComeInTheirOrder)
{
    // With no overrides the effective map is the built-in one, where captureFullscreen holds { 19,
    // shift | cmd }. That is why the same keys are refused for captureArea but accepted for
    // captureFullscreen, whose own binding is no conflict.
    const HotKeyBindingMap defaults = HotKeyBindings::effective({});
    const QString needsModifier = "Global shortcuts need Ctrl or Super (function keys are fine on their own).";
    const struct {
        HotKeySpec candidate;
        HotKeyAction action;
        std::optional<QString> refusal;
    } rows[] = {
        { { 15, {} }, HotKeyAction::captureArea, needsModifier }, // R
        { { 15, shift }, HotKeyAction::captureArea, needsModifier },
        { { 15, opt | shift }, HotKeyAction::captureArea, needsModifier },
        { { 96, {} }, HotKeyAction::captureArea, std::nullopt }, // F5 alone
        { { 96, shift }, HotKeyAction::captureArea, std::nullopt },
        { { 15, ctrl }, HotKeyAction::captureArea, std::nullopt }, // Super+R
        { { 21, shift | cmd }, HotKeyAction::captureArea,
            "Used by the desktop's screenshot keys (Print, Ctrl+Shift+3/4/5)." },
        { { 105, cmd }, HotKeyAction::captureArea, "Used by the desktop's screenshot keys (Print, Ctrl+Shift+3/4/5)." },
        { { 19, shift | cmd }, HotKeyAction::captureArea, "Already used by Capture Screen." },
        { { 19, shift | cmd }, HotKeyAction::captureFullscreen, std::nullopt },
        { { 43, cmd }, HotKeyAction::captureArea, "Used by the Settings command." },
        { { 8, shift | cmd }, HotKeyAction::record, "Used by the Copy Text from Image command." },
        { { 19, opt | cmd }, HotKeyAction::record, "Used by the Capture Screen (5-Second Timer) command." },
        // Record Screen's own default is clear of every menu command.
        { { 19, opt | shift | cmd }, HotKeyAction::record, std::nullopt },
    };
    for (const auto& row : rows)
        EXPECT_EQ(HotKeyRecording::refusal(row.candidate, row.action, defaults), row.refusal)
            << row.candidate.keyCode << "/" << row.candidate.modifiers.rawValue;
    // No default collides with a menu command.
    for (const auto& [action, spec] : HotKeyBindings::defaultsByAction())
        EXPECT_FALSE(HotKeyRecording::fixedMenuShortcuts().contains(spec)) << rawValue(action).toStdString();
}

TEST(HotKeyRecording, KeyPressesBecomeStoredKeysAndModifiers)
{
    // The keypad flag only says where a key sits, so it must be dropped, leaving the four
    // modifiers.
    EXPECT_EQ(HotKeyRecording::modifiers(
                  Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier | Qt::KeypadModifier),
        cmd | opt | shift | ctrl);
    // Codes name a key, not a character: 2 and @ both give 19, so the digit and its shifted sign
    // are the same shortcut key. A modifier pressed alone gives no code and so can't be taken as a
    // finished shortcut.
    const struct {
        Qt::Key key;
        std::optional<std::uint32_t> code;
    } rows[] = { { Qt::Key_R, 15 }, { Qt::Key_2, 19 }, { Qt::Key_At, 19 }, { Qt::Key_F1, 122 }, { Qt::Key_F12, 111 },
        { Qt::Key_Escape, 53 }, { Qt::Key_Backspace, 51 }, { Qt::Key_Print, 105 }, { Qt::Key_Comma, 43 },
        { Qt::Key_Shift, std::nullopt }, { Qt::Key_Control, std::nullopt }, { Qt::Key_VolumeUp, std::nullopt } };
    for (const auto& row : rows) {
        const QKeyEvent event(QEvent::KeyPress, row.key, Qt::NoModifier);
        EXPECT_EQ(HotKeyRecording::keyCode(event), row.code) << row.key;
    }
}

TEST_F(ShortcutsSettingsTabTest, RecordingAShortcutStoresItsOverride)
{
    ShortcutsSettingsTab tab(m_defaults, nullptr);
    tab.show();
    HotKeyRecorderRow* row = tab.row(HotKeyAction::captureArea);
    EXPECT_EQ(row->recordButton()->text(), "Ctrl+Shift+1");
    EXPECT_FALSE(tab.restoreButton()->isEnabled());
    row->recordButton()->click();
    EXPECT_TRUE(row->isRecording());
    EXPECT_EQ(row->recordButton()->text(), "Type shortcut\u2026");
    EXPECT_TRUE(row->removeButton()->isHidden());

    // A plain R is refused for lack of a modifier. A refusal shows its notice and leaves the
    // recorder running, so the next press is simply another try.
    QTest::keyClick(&tab, Qt::Key_R);
    EXPECT_TRUE(row->isRecording());
    EXPECT_EQ(row->notice(), "Global shortcuts need Ctrl or Super (function keys are fine on their own).");
    QTest::keyClick(&tab, Qt::Key_F5);
    EXPECT_FALSE(row->isRecording());
    // Only the changed action is written, with 96 for F5 and 0 for no modifiers.
    EXPECT_EQ(stored(), R"({"captureArea":{"keyCode":96,"modifiers":0}})");
    EXPECT_EQ(row->recordButton()->text(), "F5");
    EXPECT_EQ(row->notice(), "");
    EXPECT_TRUE(tab.restoreButton()->isEnabled());

    // The default again keeps no override.
    row->startRecording();
    QTest::keyClick(&tab, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    // Ctrl+Shift+1 is the default, so the override is dropped and an empty object is left. Restore
    // Defaults is off because no override remains, even though the setting itself still exists.
    EXPECT_EQ(stored(), "{}");
    EXPECT_FALSE(tab.restoreButton()->isEnabled());
}

TEST_F(ShortcutsSettingsTabTest, EscapeCancelsKeepingTheRefusalAndBackspaceUnbinds)
{
    ShortcutsSettingsTab tab(m_defaults, nullptr);
    tab.show();
    HotKeyRecorderRow* row = tab.row(HotKeyAction::captureArea);
    row->startRecording();
    QTest::keyClick(&tab, Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(row->notice(), "Already used by Capture Screen.");
    QTest::keyClick(&tab, Qt::Key_Escape);
    EXPECT_FALSE(row->isRecording());
    EXPECT_EQ(row->notice(), "Already used by Capture Screen.");
    EXPECT_FALSE(m_defaults.contains(stored::settingHotkeys));

    // Escape with a modifier is an ordinary candidate.
    row->startRecording();
    EXPECT_EQ(row->notice(), "");
    QTest::keyClick(&tab, Qt::Key_Backspace);
    EXPECT_FALSE(row->isRecording());
    // Unbinding is stored as an explicit null. A missing entry would mean the default, and the
    // shortcut would come back.
    EXPECT_EQ(stored(), R"({"captureArea":null})");
    EXPECT_EQ(row->recordButton()->text(), "Record Shortcut");
    EXPECT_TRUE(row->removeButton()->isHidden());
    EXPECT_TRUE(tab.restoreButton()->isEnabled());

    tab.restoreButton()->click();
    // Restoring takes away the stored text, null entry included, unlike recording a default by
    // hand, which leaves {}.
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(row->recordButton()->text(), "Ctrl+Shift+1");
    EXPECT_FALSE(tab.restoreButton()->isEnabled());
}

TEST_F(ShortcutsSettingsTabTest, WhileARowRecordsNoKeyReachesTheWindow)
{
    ShortcutsSettingsTab tab(m_defaults, nullptr);
    auto* other = new QPushButton("other", &tab);
    int pressed = 0;
    auto* action = new QAction(&tab);
    // Ctrl+W is both this action's shortcut and the key of the fixed Close Window command. One
    // press therefore tests two things: the action must not fire, and the recorder must still see
    // the key and refuse it.
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    tab.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++pressed; });
    tab.show();
    // The press goes to a focused child, not to the tab, so the recorder has to catch it before
    // the focus widget does.
    other->setFocus();
    tab.row(HotKeyAction::record)->startRecording();
    QTest::keyClick(other, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(tab.row(HotKeyAction::record)->notice(), "Used by the Close Window command.");
    // Leaving the tab stops the recording.
    tab.hide();
    EXPECT_FALSE(tab.row(HotKeyAction::record)->isRecording());
}

TEST_F(ShortcutsSettingsTabTest, StoredTextThatDoesNotDecodeShowsDefaultsAndIsReplacedWhole)
{
    // Text that can't be decoded counts as no overrides, so the rows show defaults. Recording then
    // writes a new object in its place, and nothing of the old text is kept.
    m_defaults.setValue(stored::settingHotkeys, QStringLiteral("garbage"));
    ShortcutsSettingsTab tab(m_defaults, nullptr);
    tab.show();
    EXPECT_EQ(tab.row(HotKeyAction::redactClipboard)->recordButton()->text(), "Ctrl+Alt+R");
    tab.row(HotKeyAction::captureWindow)->startRecording();
    QTest::keyClick(&tab, Qt::Key_F6);
    EXPECT_EQ(stored(), R"({"captureWindow":{"keyCode":97,"modifiers":0}})");
}

// On a real X display: keys typed with xdotool reach the recorder by their
// place on the keyboard, and the saved shortcut is grabbed at once.
TEST_F(ShortcutsSettingsTabTest, AShortcutTypedOnTheDisplayIsRecordedAndGrabbed)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        GTEST_SKIP() << "needs xdotool";
    // True only when xdotool ends within ten seconds with exit code 0. The wait doesn't run the
    // window's event loop, so keys sent here are handled later, in qWait.
    const auto run = [&](const QStringList& arguments) {
        QProcess process;
        process.start(xdotool, arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    };

    // Declared before the tab, and so destroyed after it, because the tab is handed a pointer to
    // it.
    HotKeyCenter center(GlobalHotKeys::x11(), m_defaults);
    int fired = 0;
    center.setHandler(HotKeyAction::captureArea, [&] { ++fired; });
    ShortcutsSettingsTab tab(m_defaults, &center);
    tab.show();
    // X refuses focus for a window that isn't viewable yet, so the exposure must come before
    // windowfocus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
    ASSERT_TRUE(run({ "windowfocus", "--sync", QString::number(tab.winId()) }));
    HotKeyRecorderRow* row = tab.row(HotKeyAction::captureArea);
    row->startRecording();
    // Ctrl+Alt+Shift+9: free on a bare display.
    ASSERT_TRUE(run({ "key", "--clearmodifiers", "ctrl+alt+shift+9" }));
    QDeadlineTimer deadline(5000);
    while (row->isRecording() && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_FALSE(row->isRecording()) << row->notice().toStdString();
    // 25 is the code of the 9 key, and 2816 holds Ctrl, Alt and Shift in one number.
    EXPECT_EQ(stored(), R"({"captureArea":{"keyCode":25,"modifiers":2816}})");
    EXPECT_FALSE(center.unavailable().contains(HotKeyAction::captureArea));

    // Recording is over, so this second press can count only through the global grab.
    ASSERT_TRUE(run({ "key", "--clearmodifiers", "ctrl+alt+shift+9" }));
    deadline.setRemainingTime(5000);
    while (fired == 0 && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(fired, 1);
    center.removeAllRegistrations();
}
