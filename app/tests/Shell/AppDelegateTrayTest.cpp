// The tray item's menu and the delegate's part in the quick flows, as widgets.

#include "MainWindow/MainWindow.h"
#include "Shell/AppDelegate.h"
#include "Shell/RedactClipboardFlow.h"
#include "VeilbrookAppKit/HotKeyCenter.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace veilbrook;

namespace {

// Keeps the XDG folders inside a temporary home for the length of a test. The delegates are locals
// of the test bodies, so they are destroyed before TearDown gives the folders up.
class AppDelegateTrayTest : public ::testing::Test {
protected:
    void SetUp() override { m_xdg.emplace(m_home); }
    void TearDown() override { m_xdg.reset(); }

    // An item's label as a menu shows it: a lone "&" marks the mnemonic and
    // is not shown, "&&" shows one "&".
    static QString shown(const QString& text)
    {
        QString result;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'&') {
                if (i + 1 < text.size() && text[i + 1] == u'&')
                    result += text[++i];
                continue;
            }
            result += text[i];
        }
        return result;
    }

    // Shown label and shortcut of every item; separators as "-".
    static QStringList items(const QMenu& menu)
    {
        QStringList result;
        for (const QAction* action : menu.actions())
            result << (action->isSeparator() ? QStringLiteral("-")
                                             : shown(action->text()) + QLatin1Char('|')
                        + action->shortcut().toString(QKeySequence::PortableText));
        return result;
    }

    QTemporaryDir m_home;
    std::optional<test::ScopedXdgFolders> m_xdg;
};

} // namespace

TEST_F(AppDelegateTrayTest, TheMenuListsEveryCommandAndShowsTheShortcutsThatWork)
{
    // Declared before the delegate, which works on it, so that it is destroyed after it.
    UserDefaults defaults(m_home.filePath("settings.json"));
    AppDelegate delegate(defaults);
    ASSERT_NE(delegate.trayMenu(), nullptr);
    delegate.applicationDidFinishLaunching(false);
    const QStringList expected {
        "Capture Area|Ctrl+Shift+1",
        "Capture Window|Ctrl+Shift+6",
        "Capture Screen|Ctrl+Shift+2",
        "Scrolling Capture|Ctrl+Shift+7",
        "-",
        "Record Screen|Ctrl+Alt+Shift+2",
        "-",
        "Redact Text & Copy Clipboard|Ctrl+Alt+R",
        "-",
        "Open VeilBrook|",
        "Settings\u2026|Ctrl+,",
        "-",
        "Quit VeilBrook|Ctrl+Q",
    };
    // Comparing whole lists pins the order and the separators as well as the labels.
    EXPECT_EQ(items(*delegate.trayMenu()), expected);
    for (const QAction* action : delegate.trayMenu()->actions())
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();

    // A changed binding shows at once; an unbound action shows none and still works.
    defaults.setValue(stored::settingHotkeys, QStringLiteral(R"({"redactClipboard":{"keyCode":96,"modifiers":4096}})"));
    // The same menu is read again with no call to the delegate in between, so the changed setting
    // alone has to update the item.
    EXPECT_TRUE(items(*delegate.trayMenu()).contains(QStringLiteral("Redact Text & Copy Clipboard|Meta+F5")));
    defaults.setValue(stored::settingHotkeys, QStringLiteral(R"({"redactClipboard":null})"));
    // QStringList::contains compares whole entries, so the bare bar at the end matches only if no
    // shortcut is left.
    EXPECT_TRUE(items(*delegate.trayMenu()).contains(QStringLiteral("Redact Text & Copy Clipboard|")));
    delegate.applicationWillTerminate();
    // The centre is shared by the whole process, so registrations left here would reach the tests
    // that run after this one.
    EXPECT_TRUE(HotKeyCenter::shared().registrations().empty());
}

TEST_F(AppDelegateTrayTest, OpenVeilBrookShowsTheMainWindowAgainAndRedactRunsTheClipboardFlow)
{
    UserDefaults defaults(m_home.filePath("settings.json"));
    AppDelegate delegate(defaults);
    ASSERT_NE(delegate.trayMenu(), nullptr);
    QAction* open = nullptr;
    QAction* redact = nullptr;
    for (QAction* action : delegate.trayMenu()->actions()) {
        if (action->text() == QStringLiteral("Open VeilBrook"))
            open = action;
        // The raw label holds "&&" for the ampersand on show, so it is compared in its shown form.
        if (shown(action->text()) == QStringLiteral("Redact Text & Copy Clipboard"))
            redact = action;
    }
    ASSERT_TRUE(open && redact);
    open->trigger();
    ASSERT_NE(delegate.mainWindow(), nullptr);
    EXPECT_TRUE(delegate.mainWindow()->isVisible());
    delegate.mainWindow()->close();
    // The second trigger finds a window that was closed rather than none at all, and has to bring
    // it back.
    open->trigger();
    EXPECT_TRUE(delegate.mainWindow()->isVisible());

    // The spy is in place before the trigger, so a flow that finishes at once is counted too. The
    // wait below runs the event loop and ends at the first signal, or after 10 seconds.
    QSignalSpy finished(&delegate.clipboardFlow(), &RedactClipboardFlow::finished);
    redact->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !finished.isEmpty(); }, 10000));
}

TEST_F(AppDelegateTrayTest, TextOpenedFromThePanelBecomesTheInputAndLeavesTheMailbox)
{
    UserDefaults defaults(m_home.filePath("settings.json"));
    AppDelegate delegate(defaults);
    // Covers both ways a request is picked up: this one is posted before there is a window and
    // taken when it is shown, the later one is taken by the open window with no further call.
    delegate.services().router().setScrubbedTextRequest(
        ScrubbedTextRequest { .original = QStringLiteral("Alice Smith, MRN 448812") });
    delegate.showMainWindow();
    EXPECT_EQ(delegate.services().workspace().inputText(), QStringLiteral("Alice Smith, MRN 448812"));
    EXPECT_FALSE(delegate.services().router().scrubbedTextRequest());
    delegate.services().router().setScrubbedTextRequest(ScrubbedTextRequest { .original = QStringLiteral("Bob") });
    EXPECT_EQ(delegate.services().workspace().inputText(), QStringLiteral("Bob"));
    EXPECT_FALSE(delegate.services().router().scrubbedTextRequest());
}

TEST_F(AppDelegateTrayTest, ARulesFileNamedInCapitalsIsARulesFileAndOtherFilesDoNothing)
{
    UserDefaults defaults(m_home.filePath("settings.json"));
    AppDelegate delegate(defaults);
    delegate.openFiles({ "/tmp/notes.txt" });
    EXPECT_FALSE(delegate.services().router().importRulesRequest());
    EXPECT_FALSE(delegate.services().router().loadVideoRequest());
    // A file of another kind does not even bring up the window.
    EXPECT_EQ(delegate.mainWindow(), nullptr);
    delegate.openFiles({ "/tmp/R.VEILBROOKRULES", "/tmp/s.veilbrookrules" });
    ASSERT_TRUE(delegate.services().router().importRulesRequest());
    // Two rules files were passed and the request holds the first, with the capitals of its path
    // intact.
    EXPECT_EQ(delegate.services().router().importRulesRequest()->url, QUrl::fromLocalFile("/tmp/R.VEILBROOKRULES"));
}

namespace veilbrook {
namespace {

class AppDelegateLaunchTest : public ::testing::Test {
protected:
    void SetUp() override { m_xdg.emplace(m_home); }
    void TearDown() override { m_xdg.reset(); }
    QTemporaryDir m_home;
    std::optional<test::ScopedXdgFolders> m_xdg;
};

TEST_F(AppDelegateLaunchTest, OnlyTheSoleInstanceSweepsWhatEarlierRunsLeft)
{
    UserDefaults defaults(m_home.filePath("settings.json"));
    // Asked for after SetUp has moved the XDG folders, so the scratch folder is the temporary
    // home's and not the user's.
    const QString scratch = AppPaths::ensureCacheDir() + QStringLiteral("/DecryptedVideoScratch");
    ASSERT_TRUE(QDir().mkpath(scratch));
    const QString left = QDir(scratch).filePath(QStringLiteral("LEFT.mov"));
    // The cautious launch comes first and must leave the file. Each round writes the file anew and
    // uses a delegate of its own, so the second starts from the same state.
    for (const bool sole : { false, true }) {
        SCOPED_TRACE(sole ? "the sole instance" : "not sure to be alone");
        QFile file(left);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        AppDelegate delegate(defaults);
        // The result is checked straight afterwards without running the event loop, so the sweep
        // has to be done when this call returns.
        delegate.applicationDidFinishLaunching(sole);
        // Another instance's file stays unless this one holds the lock.
        EXPECT_EQ(QFileInfo::exists(left), !sole);
    }
}

} // namespace
} // namespace veilbrook
