#include "Shell/SingleInstance.h"

#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace veilbrook {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "com.quorvat.veilbrook.instance")

// The longest socket name the lock file may announce.
constexpr qint64 kMaxAnnouncedName = 4096;

QString folderTag()
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(AppPaths::appDataDir()), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

} // namespace

SingleInstance::SingleInstance(QString lockPath, QString serverName, QObject* parent)
    : QObject(parent)
    , m_lockPath(std::move(lockPath))
    , m_name(std::move(serverName))
{
    // Only this user may connect to the socket.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
}

QString SingleInstance::defaultLockPath()
{
    return QDir(AppPaths::appDataDir()).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstance::defaultServerName()
{
    // The socket lives in the user's own folder (0700, under $XDG_RUNTIME_DIR
    // when set), where no other user can reach it or take its name first.
    // Launches that do not share that folder still find it: the running
    // instance names it in its lock file.
    try {
        const QString path = AppPaths::temporaryDir() + QStringLiteral("/instance-") + folderTag();
        // A socket path longer than the system's limit cannot be bound.
        if (QFile::encodeName(path).size() < 100)
            return path;
    } catch (const std::exception&) {
        // No private folder: the shared temporary folder, under the user's id.
    }
    return QStringLiteral("com.quorvat.veilbrook-%1-%2").arg(::getuid()).arg(folderTag());
}

SingleInstance::Launch SingleInstance::start(const QStringList& files, int timeoutMs)
{
    try {
        makeDirectories(QFileInfo(m_lockPath).absolutePath());
    } catch (const FileError&) {
        // Opening the lock file below fails and says so.
    }
    m_lock = openLockFile(m_lockPath);
    if (!m_lock) {
        // No data folder to hold: the socket alone keeps launches together,
        // and this process is never sure it is the only one.
        qCWarning(lcInstance) << "the instance lock cannot be opened; running without it";
        if (forward(m_name, files, std::min(timeoutMs, 500)))
            return Launch::handedOff;
        return listen() ? Launch::primary : Launch::failed;
    }
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (::flock(m_lock.get(), LOCK_EX | LOCK_NB) == 0) {
            m_sole = true;
            if (!listen())
                qCWarning(lcInstance) << "later launches cannot reach this instance:" << m_server.errorString();
            return Launch::primary;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            qCWarning(lcInstance) << "the instance lock cannot be taken";
            m_lock.reset();
            return Launch::failed;
        }
        // The running instance may still be starting: its name comes once it listens.
        const QString name = announcedServerName();
        if (!name.isEmpty() && forward(name, files, 500))
            return Launch::handedOff;
        if (deadline.hasExpired())
            return Launch::failed;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    // Called once no running instance answered (or with the lock held): a
    // socket file left behind by a crashed instance is stale.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name))
        return false;
    if (m_lock) {
        // Announced in the lock file for launches from other sessions.
        const QByteArray name = QFile::encodeName(m_server.fullServerName());
        if (::ftruncate(m_lock.get(), 0) != 0 || !writeAll(m_lock.get(), name.constData(), name.size())
            || ::fsync(m_lock.get()) != 0)
            qCWarning(lcInstance) << "the instance's socket could not be announced";
    }
    return true;
}

QString SingleInstance::announcedServerName() const
{
    QFile file(m_lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QFile::decodeName(file.read(kMaxAnnouncedName)).trimmed();
}

bool SingleInstance::forward(const QString& serverName, const QStringList& files, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverName);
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
