// The main window's menu bar: every command in its menu with its key, the
// keys of the global shortcuts as they are bound, and what the commands do.

#include "MainWindow/MainMenu.h"

#include "Foundation/AppRouter.h"
#include "Help/ShortcutsHelpSheet.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "MainWindow/StitchScreenshotsCommand.h"
#include "Shell/AppDelegate.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/GlobalHotKeys.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/XdgFoldersSupport.h"
#include "Workspace/WorkspaceModel.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace veilbrook;

namespace {

// Global shortcuts that register everything and press nothing.
class AcceptingHotKeys : public GlobalHotKeys {
public:
    // The assignment doubles as the result: the flag becomes true and true is returned.
    bool installHandler() override { return m_installed = true; }
    bool handlerInstalled() const override { return m_installed; }
    // Clears the flag and returns the negation of the value just assigned, so removal also reports
    // success.
    bool removeHandler() override { return !(m_installed = false); }
    // Accepts every combination, so no test depends on which keys other programs on the machine
    // have already taken.
    bool registerHotKey(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
    void unregisterHotKey(std::uint32_t) override { }

private:
    bool m_installed = false;
};

// Title, shown key and state of every item, submenus inside; separators as "-".
QStringList items(const QMenu& menu)
{
    // An item without a key keeps its bar, as in "Capture Area|", while one with a key reads "New
    // Redaction|Ctrl+N". A submenu's own line comes first and its items follow, indented by two
    // more spaces for each level.
    QStringList result;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            result << QStringLiteral("-");
            continue;
        }
        // PortableText keeps the key names the same in every language, so the expected strings can
        // be fixed.
        QString line = action->text() + QLatin1Char('|') + action->shortcut().toString(QKeySequence::PortableText);
        if (!action->isEnabled())
            line += QStringLiteral("|off: ") + action->toolTip();
        result << line;
        if (action->menu())
            for (const QString& inner : items(*action->menu()))
                result << QStringLiteral("  ") + inner;
    }
    return result;
}

// Searches all descendants of the bar, so items in submenus are found too. The title must match
// exactly, ellipsis included; the first match wins, and null comes back when there is none. Many
// tests use the result without checking it, so a changed title has to be changed there as well.
QAction* find(const QMenuBar& bar, const QString& title)
{
    for (QAction* action : bar.findChildren<QAction*>())
        if (action->text() == title)
            return action;
    return nullptr;
}

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override { m_xdg.emplace(m_home); }
    // Ends the redirection before m_home is destroyed and its folder removed.
    void TearDown() override { m_xdg.reset(); }

    // Must stay above m_defaults, whose initializer takes its path from this folder; members are
    // initialized in the order they are declared.
    QTemporaryDir m_home;
    std::optional<test::ScopedXdgFolders> m_xdg;
    UserDefaults m_defaults { m_home.filePath(QStringLiteral("settings.json")) };
};

} // namespace

TEST_F(MainMenuTest, EveryCommandIsInItsMenuWithItsKeyAndTheUnavailableOnesSayWhy)
{
    QWidget window;
    QMenuBar bar;
    AppRouter router;
    // No handler is set for any hot key here, which is why the capture and record lines below are
    // expected without a key.
    HotKeyCenter hotKeys(std::make_unique<AcceptingHotKeys>(), m_defaults);
    MainMenu menu(&bar, router, m_defaults, hotKeys, &window);

    QStringList titles;
    for (const QAction* action : bar.actions())
        titles << action->text();
    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ(titles, (QStringList { "&File", "&Capture", "&Help" }));

    const QStringList expected {
        // File
        "New Redaction|Ctrl+N",
        "-",
        "Settings\u2026|Ctrl+,",
        "-",
        "Close Window|Ctrl+W",
        "Quit VeilBrook|Ctrl+Q",
        // Capture
        "Capture Area|",
        "Capture Window|",
        "Capture Screen|",
        "Capture Screen (5-Second Timer)|",
        "Scrolling Capture|",
        "-",
        "Record Screen|",
        "-",
        "Redact Video\u2026|Ctrl+Shift+M",
        "Stitch Screenshots\u2026|",
        "-",
        "Copy Text from Image (OCR)|Ctrl+Shift+C",
        "-",
        "Redact Document to File\u2026 (PDF, Word, RTF\u2026)|",
        "De-identify Medical File (DICOM/EDF)\u2026|",
        // Help
        "Welcome to VeilBrook\u2026|",
        "Keyboard Shortcuts\u2026|",
        "Automate with D-Bus\u2026|",
        "-",
        "Glossary|",
        "  What is PHI?|Ctrl+Shift+/",
        "  PII|",
        "  Covered entity|",
        "  De-identification|",
        "  Quasi-identifiers (sex, age\u2026)|",
        "  Pseudonymise|",
        "  The 18 identifiers|",
        "  What's encrypted, and what isn't|",
        "-",
        "Command-Line Tool (veilbrook)\u2026|",
        "Send Feedback\u2026|",
        "-",
        "Terms of Service\u2026|",
        "Privacy Policy\u2026|",
    };
    QStringList shown;
    // The menus are joined in bar order into one list, with nothing to mark where one ends.
    for (const QAction* action : bar.actions())
        shown << items(*action->menu());
    // No expected line contains "|off: ", so this also requires every item to be enabled.
    EXPECT_EQ(shown, expected);
}

TEST_F(MainMenuTest, CaptureItemsShowTheBindingInForceOnceTheirShortcutWorks)
{
    QWidget window;
    QMenuBar bar;
    AppRouter router;
    HotKeyCenter hotKeys(std::make_unique<AcceptingHotKeys>(), m_defaults);
    // Handlers are set before the menu is built. Empty ones are enough: having a handler is what
    // makes an item show its key.
    for (HotKeyAction action : allHotKeyActions)
        hotKeys.setHandler(action, [] {});
    MainMenu menu(&bar, router, m_defaults, hotKeys, &window);
    // Reads the action anew at each call, so the same lambda serves before and after the bindings
    // change.
    const auto key
        = [&](HotKeyAction action) { return menu.actionFor(action)->shortcut().toString(QKeySequence::PortableText); };
    EXPECT_EQ(key(HotKeyAction::captureArea), "Ctrl+Shift+1");
    EXPECT_EQ(key(HotKeyAction::captureWindow), "Ctrl+Shift+6");
    EXPECT_EQ(key(HotKeyAction::captureFullscreen), "Ctrl+Shift+2");
    EXPECT_EQ(key(HotKeyAction::captureScrolling), "Ctrl+Shift+7");
    EXPECT_EQ(key(HotKeyAction::record), "Ctrl+Alt+Shift+2");
    // The timed capture has no hot key of its own, although it asks for the same mode as the item
    // bound to Ctrl+Shift+2.
    EXPECT_EQ(find(bar, QStringLiteral("Capture Screen (5-Second Timer)"))->shortcut(), QKeySequence());
    // The item shows the key; the global shortcut, not the window, takes it.
    EXPECT_EQ(menu.actionFor(HotKeyAction::captureArea)->shortcutContext(), Qt::WidgetShortcut);

    // Unbinding and rebinding show at once.
    m_defaults.setValue(
        stored::settingHotkeys, QStringLiteral(R"({"captureArea":{"keyCode":96,"modifiers":4096},"record":null})"));
    // The menu is not rebuilt after the setting is written; the stored pair 96 and 4096 has to
    // appear as Meta+F5 on the existing action.
    EXPECT_EQ(key(HotKeyAction::captureArea), "Meta+F5");
    // A null in the stored object means unbound, so the key disappears instead of going back to
    // its default.
    EXPECT_EQ(key(HotKeyAction::record), "");
    // An action the stored object doesn't mention keeps its default key.
    EXPECT_EQ(key(HotKeyAction::captureWindow), "Ctrl+Shift+6");
}

TEST_F(MainMenuTest, EachChoicePostsAFreshRequest)
{
    QWidget window;
    QMenuBar bar;
    AppRouter router;
    HotKeyCenter hotKeys(std::make_unique<AcceptingHotKeys>(), m_defaults);
    MainMenu menu(&bar, router, m_defaults, hotKeys, &window);

    QSignalSpy welcome(&router, &AppRouter::welcomeRequestChanged);
    QSignalSpy cli(&router, &AppRouter::cliHelpRequestChanged);
    QSignalSpy glossary(&router, &AppRouter::glossaryRequestChanged);
    find(bar, QStringLiteral("Welcome to VeilBrook\u2026"))->trigger();
    find(bar, QStringLiteral("Welcome to VeilBrook\u2026"))->trigger();
    // Two identical choices must give two signals: a second request may not be dropped for looking
    // like the first.
    EXPECT_EQ(welcome.count(), 2);
    find(bar, QStringLiteral("Command-Line Tool (veilbrook)\u2026"))->trigger();
    EXPECT_EQ(cli.count(), 1);
    find(bar, QStringLiteral("The 18 identifiers"))->trigger();
    ASSERT_TRUE(router.glossaryRequest());
    // The request carries the glossary's identifier for the term, not the title shown in the menu.
    EXPECT_EQ(router.glossaryRequest()->term, "safeharbor");
    find(bar, QStringLiteral("What's encrypted, and what isn't"))->trigger();
    EXPECT_EQ(router.glossaryRequest()->term, "encryption");
    EXPECT_EQ(glossary.count(), 2);

    // Settings are asked for by a signal of the menu itself, not through the router.
    QSignalSpy settings(&menu, &MainMenu::settingsRequested);
    find(bar, QStringLiteral("Settings\u2026"))->trigger();
    EXPECT_EQ(settings.count(), 1);

    QSignalSpy stitch(&router, &AppRouter::stitchRequestChanged);
    find(bar, QStringLiteral("Stitch Screenshots\u2026"))->trigger();
    find(bar, QStringLiteral("Stitch Screenshots\u2026"))->trigger();
    EXPECT_EQ(stitch.count(), 2);

    // Each choice of the video command is a request of its own, naming no
    // file: the window answers with its open panel.
    QSignalSpy video(&router, &AppRouter::loadVideoRequestChanged);
    find(bar, QStringLiteral("Redact Video\u2026"))->trigger();
    ASSERT_TRUE(router.loadVideoRequest());
    EXPECT_TRUE(router.loadVideoRequest()->urls.isEmpty());
    find(bar, QStringLiteral("Redact Video\u2026"))->trigger();
    EXPECT_EQ(video.count(), 2);
}

TEST_F(MainMenuTest, TheStillCaptureCommandsAskForTheirCapture)
{
    QWidget window;
    QMenuBar bar;
    AppRouter router;
    HotKeyCenter hotKeys(std::make_unique<AcceptingHotKeys>(), m_defaults);
    MainMenu menu(&bar, router, m_defaults, hotKeys, &window);
    std::vector<std::pair<CaptureMode, double>> asked;
    // Connected without a receiver object, the lambda runs directly inside trigger(), so the list
    // can be checked as soon as that returns.
    QObject::connect(&menu, &MainMenu::captureRequested,
        [&](CaptureMode mode, double delaySeconds) { asked.emplace_back(mode, delaySeconds); });
    // The last two cases share a mode and differ only in the delay, 0 against 5 seconds, so the
    // pair has to be compared as a whole.
    const std::vector<std::pair<QString, std::pair<CaptureMode, double>>> cases {
        { QStringLiteral("Capture Area"), { CaptureMode::area, 0 } },
        { QStringLiteral("Capture Window"), { CaptureMode::window, 0 } },
        { QStringLiteral("Capture Screen"), { CaptureMode::fullscreen, 0 } },
        { QStringLiteral("Capture Screen (5-Second Timer)"), { CaptureMode::fullscreen, 5 } },
    };
    for (const auto& [title, request] : cases) {
        // Starting from an empty list makes the comparison below prove that one choice gives
        // exactly one request.
        asked.clear();
        QAction* item = find(bar, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        EXPECT_EQ(asked, (std::vector<std::pair<CaptureMode, double>> { request })) << title.toStdString();
    }
    // The scrolling capture is a toggle of its own, titled after its state.
    asked.clear();
    QSignalSpy toggled(&menu, &MainMenu::scrollingCaptureToggled);
    // The pointer is kept because the title changes below, after which a search for the old title
    // would find nothing.
    QAction* scrolling = find(bar, QStringLiteral("Scrolling Capture"));
    ASSERT_NE(scrolling, nullptr);
    EXPECT_TRUE(scrolling->isEnabled());
    scrolling->trigger();
    // The toggle must not also send an ordinary capture request.
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(toggled.count(), 1);
    // No capture runs behind this menu, so the test reports the state itself, and the title
    // follows.
    menu.setScrollingCaptureActive(true);
    EXPECT_EQ(scrolling->text(), QStringLiteral("Stop Scrolling Capture"));
    // Only the text changes; the action stays the same object, so pointers to it and its
    // connections remain valid.
    EXPECT_EQ(menu.actionFor(HotKeyAction::captureScrolling), scrolling);
    menu.setScrollingCaptureActive(false);
    EXPECT_EQ(scrolling->text(), QStringLiteral("Scrolling Capture"));
}

TEST_F(MainMenuTest, TheRecordingItemTogglesAndReadsStopWhileARecordingIsUnderWay)
{
    QWidget window;
    QMenuBar bar;
    AppRouter router;
    HotKeyCenter hotKeys(std::make_unique<AcceptingHotKeys>(), m_defaults);
    MainMenu menu(&bar, router, m_defaults, hotKeys, &window);
    QSignalSpy toggles(&menu, &MainMenu::recordToggleRequested);
    QAction* item = menu.actionFor(HotKeyAction::record);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->text(), QStringLiteral("Record Screen"));
    item->trigger();
    menu.setRecordingBusy(true);
    EXPECT_EQ(item->text(), QStringLiteral("Stop Recording"));
    // The item sends the same signal while it reads Stop Recording. The menu doesn't say whether
    // to start or stop; that is left to the receiver, and the two choices add up to the count of 2
    // below.
    item->trigger();
    menu.setRecordingBusy(false);
    EXPECT_EQ(item->text(), QStringLiteral("Record Screen"));
    EXPECT_EQ(toggles.count(), 2);
}

TEST_F(MainMenuTest, TheWindowCarriesOutNewRedactionAndBothHelpCommands)
{
    AppDelegate delegate(m_defaults);
    // The window has to be shown before mainWindow() is dereferenced on the next line.
    delegate.showMainWindow();
    MainWindow& window = *delegate.mainWindow();
    QMenuBar& bar = *window.menuBar();
    WorkspaceModel& workspace = delegate.services().workspace();

    // Each stitch request opens the panel once.
    int panels = 0;
    // Stands in for the file dialog, which would otherwise wait for a user. The empty list means
    // that nothing was chosen, so only the number of openings matters.
    window.stitchCommand()->setFilesPrompt([&] {
        ++panels;
        return QStringList();
    });
    find(bar, QStringLiteral("Stitch Screenshots\u2026"))->trigger();
    find(bar, QStringLiteral("Stitch Screenshots\u2026"))->trigger();
    EXPECT_EQ(panels, 2);

    // Text and the typing flag are both set first, so that the checks after New Redaction can tell
    // a real reset from a state that was empty all along.
    workspace.setInputText(QStringLiteral("Call Jane Doe"));
    window.contentView()->state().setStartedTyping(true);
    find(bar, QStringLiteral("New Redaction"))->trigger();
    EXPECT_TRUE(workspace.inputText().isEmpty());
    EXPECT_FALSE(window.contentView()->state().startedTyping());

    // Keyboard Shortcuts opens the settings on their Shortcuts tab.
    find(bar, QStringLiteral("Keyboard Shortcuts\u2026"))->trigger();
    EXPECT_EQ(m_defaults.stringValue(stored::settingSettingsTab), "shortcuts");
    QWidget* settings = nullptr;
    // The settings are a top-level window, so they are looked up among the application's by class
    // name, namespace included. Hidden ones are passed over, as the command has to bring the
    // window into view.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("veilbrook::SettingsWindow") && widget->isVisible())
            settings = widget;
    EXPECT_NE(settings, nullptr);

    // The D-Bus help shows once however often it is asked for, and Return closes it.
    find(bar, QStringLiteral("Automate with D-Bus\u2026"))->trigger();
    find(bar, QStringLiteral("Automate with D-Bus\u2026"))->trigger();
    ASSERT_NE(window.shortcutsHelp(), nullptr);
    // The second request must reuse the open sheet; a second child would mean that the sheets pile
    // up.
    EXPECT_EQ(window.findChildren<ShortcutsHelpSheet*>().size(), 1);
    EXPECT_TRUE(window.shortcutsHelp()->isVisible());
    QTest::keyClick(window.shortcutsHelp(), Qt::Key_Return);
    // Polled for up to two seconds, since the sheet may go only once events have run; the window
    // must then report null and not keep a pointer to the closed sheet.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.shortcutsHelp() == nullptr; }, 2000));
}
