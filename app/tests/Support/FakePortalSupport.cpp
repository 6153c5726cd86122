/*
 * Takes the portal's name and object path on the session bus, answers OpenFile by noting the
 * request and reading the passed file, and gives both up when destroyed.
 */
#include "Support/FakePortalSupport.h"

#include "Sharing/OutputSharer.h"

#include <QDBusConnection>
#include <QFile>

#include <unistd.h>

namespace veilbrook::test {

bool FakeOpenURIPortal::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    m_registered = bus.registerService(QString::fromLatin1(OutputSharer::portalService))
        && bus.registerObject(QString::fromLatin1(OutputSharer::portalPath), this, QDBusConnection::ExportAllSlots);
    return m_registered;
}

FakeOpenURIPortal::~FakeOpenURIPortal()
{
    if (!m_registered)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(OutputSharer::portalPath));
    bus.unregisterService(QString::fromLatin1(OutputSharer::portalService));
}

QDBusObjectPath FakeOpenURIPortal::OpenFile(
    const QString&, const QDBusUnixFileDescriptor& fd, const QVariantMap& options)
{
    ++calls;
    asked = options.value(QStringLiteral("ask")).toBool();
    // The kernel's link for an open descriptor names its file, so descriptor 7 is resolved through
    // /proc/self/fd/7.
    openedPath = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd.fileDescriptor()));
    QFile file;
    // The D-Bus wrapper closes its own descriptor, so QFile gets a duplicate that it may close
    // itself.
    if (file.open(::dup(fd.fileDescriptor()), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        openedContents = file.readAll();
    return QDBusObjectPath(QStringLiteral("/org/freedesktop/portal/desktop/request/test"));
}

} // namespace veilbrook::test
