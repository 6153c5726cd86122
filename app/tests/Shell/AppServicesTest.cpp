/*
 * Starts the real application in a temporary home, reads the order of its services from the debug
 * log and compares it with the expected list.
 */
#include "Shell/AppServices.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(AppServices, ApplicationBuildsItsServicesInOrderAtStartUp)
{
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    if (!env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR" }) {
        env.insert(name, home.filePath(name));
        QDir().mkpath(home.filePath(name));
    }
    // The order is read from this category's debug messages, so they have to be switched on.
    env.insert("QT_LOGGING_RULES", "com.quorvat.veilbrook.services.debug=true");
    QProcess app;
    app.setProcessEnvironment(env);
    app.start(VEILBROOK_APP_PATH, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    QByteArray log;
    // Stops at the last service expected, or after 200 waits of up to 50 ms, about 10 seconds.
    for (int i = 0; i < 200 && !log.contains("built detection"); ++i) {
        app.waitForReadyRead(50);
        log += app.readAllStandardError();
    }
    app.terminate();
    app.waitForFinished(5000);
    QStringList order;
    for (const QByteArray& line : log.split('\n'))
        if (line.contains("built "))
            order << QString::fromUtf8(line.mid(line.indexOf("built ") + 6)).trimmed();
    EXPECT_EQ(order, (QStringList { "router", "audit", "cliHistory", "captureStore", "history", "detection" }))
        << log.toStdString();
}
