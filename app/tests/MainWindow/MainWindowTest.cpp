/*
 * Tests the delegate that owns the main window inside this process, and the hand-over from a
 * second launch to the first between two real processes. The fixture redirects the XDG folders
 * before each test body, so a delegate built in the body starts with fresh ones. Each of those
 * bodies also gives the delegate a settings file in its own temporary folder. The settings object
 * is declared before the delegate that works on it, and so is destroyed after it.
 */
#include "MainWindow/MainWindow.h"

#include "Foundation/AppRouter.h"
#include "MainWindow/ContentView.h"
#include "Shell/AppDelegate.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace veilbrook;

namespace {

// Environment of a fresh user: own XDG folders, own socket folder.
QProcessEnvironment freshEnvironment(const QTemporaryDir& home)
{
    auto env = QProcessEnvironment::systemEnvironment();
    // Where DISPLAY is not set, Qt's offscreen platform lets the application start without an X
    // server; otherwise the inherited platform choice stays.
    if (!env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : { "data", "config", "cache", "tmp", "runtime" })
        QDir().mkpath(home.filePath(name));
    // The XDG rules want the runtime folder open to its owner alone (0700), while mkpath leaves
    // the mode to the umask.
    QFile::setPermissions(
        home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    // With a temporary folder of its own, a stray socket found there can only come from the
    // processes under test.
    env.insert("TMPDIR", home.filePath("tmp"));
    return env;
}

// Points the XDG folders of this process at a fresh folder for one test.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { m_xdg.emplace(m_home); }
    void TearDown() override { m_xdg.reset(); }
    QTemporaryDir m_home;
    // Optional so that the redirection begins in SetUp and ends in TearDown; m_home is declared
    // first and outlives it.
    std::optional<test::ScopedXdgFolders> m_xdg;
};

} // namespace

TEST_F(AppDelegateTest, MainWindowOpensTitledVeilBrookAtItsDefaultSize)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    AppDelegate delegate(defaults);
    delegate.showMainWindow();
    MainWindow& window = *delegate.mainWindow();
    EXPECT_EQ(window.windowTitle(), "VeilBrook");
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_EQ(window.size(), QSize(1180, 720));
    EXPECT_NE(window.contentView(), nullptr);
    EXPECT_TRUE(delegate.services().buildOrder().contains("workspace"));
}

TEST_F(AppDelegateTest, ClosingTheWindowDoesNotQuitAndTheTrayFollowsTheSetting)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    AppDelegate delegate(defaults);
    delegate.showMainWindow();
    ASSERT_NE(delegate.mainWindow(), nullptr);
    // With this flag on, Qt would end the application together with its last closed window.
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    delegate.mainWindow()->close();
    delegate.showMainWindow(); // brings the one window back
    EXPECT_TRUE(delegate.mainWindow()->isVisible());

    // The setting changes on the live object and no event loop runs before the next check, so the
    // icon has to go within the setValue call itself.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_TRUE(delegate.trayIconPresent());
        defaults.setValue("veilbrook.menuBarIconEnabled", false);
        EXPECT_FALSE(delegate.trayIconPresent());
    }
}

TEST_F(AppDelegateTest, FilesHandedToTheApplicationPostRequests)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath("settings.json"));
    AppDelegate delegate(defaults);
    AppRouter& router = delegate.services().router();
    std::optional<LoadVideoRequest> posted;
    // The window takes the request while openFiles is still running, so a copy must be made as the
    // signal is delivered. The condition skips an empty request and keeps the first real one.
    QObject::connect(&router, &AppRouter::loadVideoRequestChanged, [&] {
        if (router.loadVideoRequest() && !posted)
            posted = router.loadVideoRequest();
    });
    const QString missing = QDir(dir.path()).filePath("a.mov");
    // The text file turns up in neither request, and of the two rules files only the first is
    // posted. a.mov was never created, so opening it must fail.
    delegate.openFiles({ missing, "/tmp/notes.txt", "/tmp/one.veilbrookrules", "/tmp/two.veilbrookrules" });
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->urls, QList<QUrl> { QUrl::fromLocalFile(missing) });
    ASSERT_TRUE(delegate.services().router().importRulesRequest());
    EXPECT_EQ(delegate.services().router().importRulesRequest()->url, QUrl::fromLocalFile("/tmp/one.veilbrookrules"));
    // The window takes the request at once and opens the video, which
    // cannot be read: the file is blamed only for that.
    EXPECT_FALSE(router.loadVideoRequest());
    ASSERT_NE(delegate.mainWindow(), nullptr);
    const MainWindowState& state = delegate.mainWindow()->contentView()->state();
    // The error may arrive after openFiles has returned, so the event loop runs until it is there,
    // for at most 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.exportError().has_value(); }, 10000));
    EXPECT_EQ(*state.exportError(), ContentView::videoUnreadableMessage());
}

TEST(Application, SecondLaunchHandsOverAndExitsWhileTheFirstStays)
{
    QTemporaryDir home;
    // Both processes share this environment: the second finds the first through the same runtime
    // folder.
    const auto env = freshEnvironment(home);
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(VEILBROOK_APP_PATH, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // Wait until the first instance listens: its socket appears in the
    // user's runtime folder, which only the user can enter.
    const QString sockets = home.filePath("runtime/VeilBrook");
    // Sockets are neither regular files nor folders, so entryList lists them only with
    // QDir::System.
    const auto listening = [&] { return !QDir(sockets).entryList({ "instance-*" }, QDir::System).isEmpty(); };
    for (int i = 0; i < 200 && !listening(); ++i)
        QTest::qWait(50);
    ASSERT_TRUE(listening()) << first.readAllStandardError().toStdString();
    // The mask keeps three bits: a 0700 folder gives 0, while 0755 would leave all three set.
    EXPECT_EQ(
        QFileInfo(sockets).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
        0);
    EXPECT_TRUE(QDir(home.filePath("tmp")).entryList({ "com.quorvat.veilbrook*" }, QDir::System).isEmpty());

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(VEILBROOK_APP_PATH, {});
    // A second full instance would keep running and hit the 10-second limit; ending by itself with
    // 0 shows the hand-over.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    first.waitForFinished(5000);
}
