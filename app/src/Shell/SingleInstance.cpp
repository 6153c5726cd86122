#include "Shell/SingleInstance.h"

#include "VeilbrookPlatform/AppPaths.h"

#include <QDataStream>
#include <QFile>
#include <QLocalSocket>

#include <unistd.h>

namespace veilbrook {

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent)
    , m_name(std::move(serverName))
{
    // Only this user may connect to the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
}

QString SingleInstance::defaultServerName()
{
    QString display = qEnvironmentVariable("DISPLAY");
    display.replace(QLatin1Char(':'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    // The socket lives in the user's own folder (0700, under $XDG_RUNTIME_DIR
    // when set), where no other user can reach it or take its name first.
    try {
        const QString path = AppPaths::temporaryDir() + QStringLiteral("/instance-%1").arg(display);
        // A socket path longer than the system's limit cannot be bound.
        if (QFile::encodeName(path).size() < 100)
            return path;
    } catch (const std::exception&) {
        // No private folder: the shared temporary folder, under the user's id.
    }
    return QStringLiteral("com.quorvat.veilbrook-%1-%2").arg(::getuid()).arg(display);
}

bool SingleInstance::forwardToRunningInstance(const QStringList& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << files;
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen()
{
    // Called after no running instance answered: a socket file left behind
    // by a crashed instance is stale.
    QLocalServer::removeServer(m_name);
    return m_server.listen(m_name);
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readChannelFinished, this, [this, socket] {
            QStringList files;
            QDataStream stream(socket->readAll());
            stream >> files;
            if (stream.status() != QDataStream::Ok)
                return;
            emit activationRequested();
            if (!files.isEmpty())
                emit filesReceived(files);
        });
    }
}

} // namespace veilbrook
