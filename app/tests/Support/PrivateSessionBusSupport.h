#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace veilbrook::test {

// A D-Bus session bus of the test's own (dbus-daemon), so that names taken
// and calls made are not shared with tests running beside it.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Why the bus could not start; empty when it runs.
    const QString& failure() const { return m_failure; }
    const QString& address() const { return m_address; }
    // This process's connection to it.
    QDBusConnection connection() const;

    struct Result {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    // Runs a program with this bus as its session bus, handling this
    // process's events while it runs (so that objects of this process can
    // answer it); nothing when it did not finish in time.
    std::optional<Result> run(const QString& program, const QStringList& arguments, int timeoutMs = 60000,
        const QString& workingDirectory = {}) const;

private:
    QProcess m_daemon;
    QString m_address;
    QString m_connectionName;
    QString m_failure;
};

} // namespace veilbrook::test
