#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace veilbrook {

// One running application per user and display. A second launch hands its
// file arguments to the running one and exits.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QString serverName = defaultServerName(), QObject* parent = nullptr);

    static QString defaultServerName();

    // Sends `files` to a running instance. True when one received them.
    bool forwardToRunningInstance(const QStringList& files, int timeoutMs = 2000);
    // Becomes the primary instance; call after forwarding found none.
    bool listen();

signals:
    void filesReceived(const QStringList& files);
    void activationRequested();

private:
    void acceptConnection();

    QString m_name;
    QLocalServer m_server;
};

} // namespace veilbrook
