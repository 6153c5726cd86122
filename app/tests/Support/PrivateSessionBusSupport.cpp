/*
 * Starts a dbus-daemon, takes its address from standard output and opens a connection to it under
 * a name of its own. Programs started through run() get that address in their environment, which
 * puts them on the same bus as this process's connection. The constructor stops at the first step
 * that fails and records why, so failure() is to be checked before the bus is used.
 */
#include "Support/PrivateSessionBusSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QUuid>

namespace veilbrook::test {

PrivateSessionBus::PrivateSessionBus()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) {
        m_failure = QStringLiteral("dbus-daemon is not installed");
        return;
    }
    // Without forking, the daemon stays the child that m_daemon tracks, so the destructor can end
    // it. The last option makes it print its address to descriptor 1.
    m_daemon.start(QStringLiteral("dbus-daemon"),
        { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
            QStringLiteral("--print-address=1") });
    if (!m_daemon.waitForStarted(10000)) {
        m_failure = QStringLiteral("dbus-daemon did not start");
        return;
    }
    QByteArray out;
    // The address may arrive in pieces, so reading goes on until the line is complete. The 10 s
    // limit applies to each wait, not to the whole loop.
    while (!out.contains('\n') && m_daemon.waitForReadyRead(10000))
        out += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(out.trimmed());
    if (m_address.isEmpty()) {
        m_failure
            = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(m_daemon.readAllStandardError());
        return;
    }
    // Qt looks connections up by name within the process, so a fresh UUID keeps two buses alive at
    // once from sharing one.
    m_connectionName = QStringLiteral("private-bus-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!QDBusConnection::connectToBus(m_address, m_connectionName).isConnected())
        m_failure = QStringLiteral("could not connect to the private bus");
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (!m_connectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_connectionName);
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
}

QDBusConnection PrivateSessionBus::connection() const
{
    return QDBusConnection(m_connectionName);
}

std::optional<PrivateSessionBus::Result> PrivateSessionBus::run(
    const QString& program, const QStringList& arguments, int timeoutMs, const QString& workingDirectory) const
{
    QProcess process;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return std::nullopt;
    const QDeadlineTimer deadline(timeoutMs);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // This wait keeps the loop from spinning when no events are pending; its short slices let
        // calls from the program be answered soon.
        process.waitForFinished(20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return std::nullopt;
    }
    // An exit code means nothing after a crash, so that case reports -1; a normal exit with 3
    // reports 3.
    return Result { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        process.readAllStandardOutput(), process.readAllStandardError() };
}

} // namespace veilbrook::test
