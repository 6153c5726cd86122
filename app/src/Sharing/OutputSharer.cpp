/*
 * Shares a file by writing a private copy and passing an open descriptor of it to the desktop
 * portal over the session bus. One copy exists at a time: m_folder remembers its folder, and both
 * the next share() and the destructor remove it. The sharer therefore has to live as long as the
 * receiving application may need the copy.
 */
#include "Sharing/OutputSharer.h"

#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/FileDescriptor.h"
#include "VeilbrookPlatform/ScratchFolder.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace veilbrook {

bool OutputSharer::isAvailable()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString service = QString::fromLatin1(portalService);
    if (bus.interface()->isServiceRegistered(service))
        return true;
    // A portal that is not running yet can still be started by the bus, so the names it can
    // activate count too. The wait is limited to two seconds, and an error or a timeout counts as
    // unavailable.
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("ListActivatableNames"));
    const QDBusReply<QStringList> names = bus.call(call, QDBus::Block, 2000);
    return names.isValid() && names.value().contains(service);
}

OutputSharer::~OutputSharer()
{
    removeLastCopy();
}

void OutputSharer::removeLastCopy()
{
    // The scratch root is taken from the folder's own parent, the temporary folder that share()
    // created it in.
    if (!m_folder.isEmpty())
        ScratchFolder::at(QFileInfo(m_folder).absolutePath()).remove(m_folder);
    m_folder.clear();
}

std::optional<QString> OutputSharer::share(const QByteArray& data, const QString& fileName)
{
    removeLastCopy();
    QString path;
    try {
        // m_folder is set before the file is written, so a folder left by a failed write is still
        // removed by the next share() or the destructor.
        m_folder = ScratchFolder::at(AppPaths::temporaryDir())
                       .createFolder(QStringLiteral("share-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        path = QDir(m_folder).filePath(fileName);
        writeFileAtomically(path, data, 0600);
    } catch (const std::exception&) {
        return QStringLiteral("Couldn’t prepare the redacted copy for another application.");
    }
    const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return QStringLiteral("Couldn’t prepare the redacted copy for another application.");
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(portalService),
        QString::fromLatin1(portalPath), QString::fromLatin1(openURIInterface), QStringLiteral("OpenFile"));
    QVariantMap options;
    options.insert(QStringLiteral("ask"), true);
    // QDBusUnixFileDescriptor duplicates the descriptor, so the message does not depend on fd
    // after this function returns.
    call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(fd.get())) << options;
    // The chooser is the portal's; its answer is not awaited.
    if (!QDBusConnection::sessionBus().send(call))
        return QStringLiteral("Couldn’t open the chooser of applications.");
    // Means only that the request was sent; a later refusal by the portal or a cancelled chooser
    // is not reported.
    return std::nullopt;
}

} // namespace veilbrook
