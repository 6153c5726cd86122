/*
 * Checks the main window twice: built inside the test for its title, object name and size, and as
 * the real executable in a child process that has to keep running.
 */
#include "MainWindow.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using veilbrook::MainWindow;

TEST(MainWindow, OpensTitledVeilBrookAtItsDefaultSize)
{
    MainWindow window;
    window.show();
    EXPECT_EQ(window.windowTitle(), "VeilBrook");
    EXPECT_EQ(window.objectName(), "main");
    EXPECT_EQ(window.size(), QSize(1180, 720));
}

TEST(MainWindow, ExecutableStartsAndStaysUp)
{
    QTemporaryDir home;
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // Temporary folders keep the child's data, settings and cache apart from those of whoever runs
    // the test.
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    app.setProcessEnvironment(env);
    app.start(VEILBROOK_APP_PATH, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    // Still running after start-up: the window is up and the event loop runs.
    EXPECT_FALSE(app.waitForFinished(1500)) << app.readAllStandardError().toStdString();
    app.kill();
    app.waitForFinished(5000);
}
