#pragma once

#include "VeilbrookPlatform/FileDescriptor.h"

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace veilbrook {

// One running application per user and data folder, whatever the display or
// session it was started from: the one running instance holds an exclusive
// lock on a file in the data folder and names its socket in that file. A later
// launch with the same data folder hands its file arguments to it and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Launch {
        // This process is the one running instance; it listens for later launches.
        primary,
        // Another instance took the request; this launch leaves.
        handedOff,
        // Another instance holds the lock but did not answer; this launch leaves.
        failed,
    };

    // `lockPath`: the lock file (its folder is made when missing);
    // `serverName`: the socket this process listens on when it is the one.
    explicit SingleInstance(
        QString lockPath = defaultLockPath(), QString serverName = defaultServerName(), QObject* parent = nullptr);

    // "instance.lock" in the application's data folder.
    static QString defaultLockPath();
    // A socket in the user's private folder, named after the data folder.
    static QString defaultServerName();

    // Becomes the one running instance, or hands `files` to it. Waits up to
    // `timeoutMs` for a running instance that is still starting to answer.
    Launch start(const QStringList& files, int timeoutMs = 5000);

    // True only while this process holds the lock: the one running instance of
    // the data folder, which may sweep what earlier runs left behind. False
    // when the lock could not be had (no data folder), even if this process
    // runs on.
    bool isSoleInstance() const { return m_sole; }

    // Sends `files` to the instance listening on `serverName`. True when it
    // received them.
    static bool forward(const QString& serverName, const QStringList& files, int timeoutMs);

signals:
    void filesReceived(const QStringList& files);
    void activationRequested();

private:
    bool listen();
    QString announcedServerName() const;
    void acceptConnection();

    QString m_lockPath;
    QString m_name;
    FileDescriptor m_lock;
    bool m_sole = false;
    QLocalServer m_server;
};

} // namespace veilbrook
