/*
 * Lets tests that need a real X11 platform run in a child copy of the test executable, because Qt
 * picks its platform when the application starts. The child uses either a server owned by a
 * PrivateDisplay or the session's display, where a lock file makes such tests take turns. A
 * PrivateDisplay reports a failed start through failure(), to be checked before the name or run()
 * is used. Its destructor stops the server, so it must outlive the programs that use it.
 */
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLockFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace veilbrook::test {

PrivateDisplay::PrivateDisplay()
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        m_failure = QStringLiteral("Xvfb is not installed");
        return;
    }
    // The server picks a free display number and writes it to its output.
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // Kept as it is when its last client leaves, as a desktop session is.
            QStringLiteral("-noreset") });
    if (!m_server.waitForStarted(10000)) {
        m_failure = QStringLiteral("Xvfb did not start");
        return;
    }
    QByteArray out;
    // The newline marks the number as complete: output arriving as "1" and then "2\n" must give
    // :12, not :1. The wait also fails when the server exits, which ends the loop.
    while (!out.contains('\n') && m_server.waitForReadyRead(10000))
        out += m_server.readAllStandardOutput();
    const QByteArray number = out.trimmed();
    if (number.isEmpty()) {
        m_failure = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return;
    }
    m_name = QStringLiteral(":") + QString::fromLatin1(number);
}

PrivateDisplay::~PrivateDisplay()
{
    if (m_server.state() != QProcess::NotRunning) {
        // A polite request comes first, so the server can remove its socket and lock file; it is
        // killed only after five seconds.
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
}

std::optional<QByteArray> PrivateDisplay::run(const QString& program, const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_name);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // A timeout gives nullopt, and destroying the QProcess kills the program. Success without
    // output is different: an optional holding an empty array.
    if (!process.waitForStarted(5000) || !process.waitForFinished(timeoutMs))
        return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

void expectPassesOnDisplay(const PrivateDisplay& display, const QString& test)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter alone would not run a DISABLED_ test; googletest also needs the first flag.
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test });
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: a filter that matches no test also ends with 0, but then the
    // summary counts 0 tests.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

bool ranOnX11Display()
{
    // The child started below has xcb here, so the same call returns false there and the test body
    // runs. This is what stops the recursion.
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return false;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The runner starts tests in parallel, and the clipboard is the display's.
    QLockFile lock(QDir::temp().filePath(
        QStringLiteral("veilbrook-x11-clipboard-%1.lock").arg(QString::fromLocal8Bit(qgetenv("DISPLAY")).remove(':'))));
    // Zero turns off expiry by age. The default is 30 seconds, while a child may hold the display
    // for up to two minutes.
    lock.setStaleLockTime(0);
    EXPECT_TRUE(lock.tryLock(120000));
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name()) });
    EXPECT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A child that skips itself also counts as done. The lock is released on return, after the
    // child has ended.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test") || output.contains("SKIPPED")) << output.toStdString();
    return true;
}

} // namespace veilbrook::test
