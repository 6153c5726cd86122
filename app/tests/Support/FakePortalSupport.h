#pragma once

#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QVariantMap>

namespace veilbrook::test {

// Stands in for the desktop portal's chooser of applications on a private
// session bus: records what it was asked to open.
class FakeOpenURIPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    // Registers the portal's name and object; false when the bus refuses.
    bool registerOnSessionBus();
    ~FakeOpenURIPortal() override;

    int calls = 0;
    QByteArray openedContents;
    QString openedPath;
    bool asked = false;

public slots:
    QDBusObjectPath OpenFile(
        const QString& parentWindow, const QDBusUnixFileDescriptor& fd, const QVariantMap& options);

private:
    bool m_registered = false;
};

} // namespace veilbrook::test
