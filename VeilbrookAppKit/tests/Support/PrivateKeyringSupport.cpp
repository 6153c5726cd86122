/*
 * Runs chosen tests in a child process with its own D-Bus session, keyring daemon and home folder,
 * away from the user's real keyring. The parent calls runInPrivateKeyring, which starts this same
 * program again with a mark in its environment, and inPrivateKeyring tells the child that it is
 * the marked one. Inside the child, lockLoginKeyring and unlockLoginKeyring change the keyring's
 * state over D-Bus. They act on whatever session bus the process has, so they belong in the child.
 */
#include "Support/PrivateKeyringSupport.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

constexpr const char* kChildMark = "VEILBROOK_PRIVATE_KEYRING";
// Used both to unlock the daemon at start and in unlockLoginKeyring, so the two must stay the
// same.
constexpr const char* kPassword = "private-keyring-test";
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kLogin = QStringLiteral("/org/freedesktop/secrets/collection/login");

// The Secret Service's secret: (session, parameters, value, content type).
struct DBusSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// The macro has to stand at global scope, which is why the unnamed namespace closes before it and
// opens again after.
Q_DECLARE_METATYPE(DBusSecret)

namespace {

QDBusArgument& operator<<(QDBusArgument& arg, const DBusSecret& s)
{
    arg.beginStructure();
    // The order of the fields is the wire format, giving the D-Bus signature (oayays). The reading
    // operator must keep the same order.
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusSecret& s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

} // namespace

namespace veilbrook::test {

bool privateKeyringAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("dbus-run-session")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")).isEmpty();
}

bool inPrivateKeyring()
{
    return qEnvironmentVariable(kChildMark) == QLatin1String("1");
}

ChildRun runInPrivateKeyring(const QString& gtestFilter)
{
    ChildRun run;
    QTemporaryDir home;
    if (!home.isValid())
        return run;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    // The XDG rules require the runtime folder to be open to its owner only.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these the child can't find the user's display, session bus or running keyring;
    // dbus-run-session then sets a new bus address.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL" })
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    // No display is left, so Qt needs a platform plugin that works without one.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QString::fromLatin1(kChildMark), QStringLiteral("1"));
    env.insert(QStringLiteral("VEILBROOK_PRIVATE_KEYRING_PASSWORD"), QString::fromLatin1(kPassword));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // In bash -c, "keyring" becomes $0, and the program path and filter become "$@". printf %s
    // adds no newline, which would otherwise be piped in along with the password. exec replaces
    // the shell with the test program, so the program's exit code is the one passed on.
    child.start(QStringLiteral("dbus-run-session"),
        { QStringLiteral("--"), QStringLiteral("bash"), QStringLiteral("-c"),
            QStringLiteral("printf %s \"$VEILBROOK_PRIVATE_KEYRING_PASSWORD\" | "
                           "gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec \"$@\""),
            QStringLiteral("keyring"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=") + gtestFilter });
    if (!child.waitForStarted(30000))
        return run;
    run.started = true;
    // After three minutes the child is killed, and the second wait lets it end before its output
    // and exit status are read.
    if (!child.waitForFinished(180000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = child.readAll();
    // A killed or crashed child has no exit code of its own, so it reports -1.
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return run;
}

bool lockLoginKeyring()
{
    QDBusInterface service(
        kSecrets, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QDBusMessage reply
        = service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath> { QDBusObjectPath(kLogin) }));
    // True means that the service answered without a D-Bus error.
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool unlockLoginKeyring()
{
    // The type must be registered before a DBusSecret is sent as a call argument. Registering it
    // again on later calls does no harm.
    qDBusRegisterMetaType<DBusSecret>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusInterface service(kSecrets, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"), bus);
    const QDBusMessage opened = service.call(
        QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
    // OpenSession answers with two values, the algorithm's output and then the session path, so
    // the path is argument 1.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return false;
    // A plain session doesn't encrypt, so the password goes as its own bytes and the parameters
    // stay empty.
    const DBusSecret password { opened.arguments().at(1).value<QDBusObjectPath>(), {}, QByteArray(kPassword),
        QStringLiteral("text/plain") };
    // The keyring daemon's own way in without a prompt (no prompter runs here).
    QDBusInterface internal(
        kSecrets, kServicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"), bus);
    const QDBusMessage unlocked = internal.call(QStringLiteral("UnlockWithMasterPassword"),
        QVariant::fromValue(QDBusObjectPath(kLogin)), QVariant::fromValue(password));
    return unlocked.type() == QDBusMessage::ReplyMessage;
}

} // namespace veilbrook::test
