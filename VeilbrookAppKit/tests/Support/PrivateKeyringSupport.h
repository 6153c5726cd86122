#pragma once

#include <QByteArray>
#include <QString>

namespace veilbrook::test {

// A keyring of a test's own: one case of this test executable runs again in a
// child process with its own D-Bus session, its own unlocked keyring daemon
// and a throw-away home folder, so locking the keyring there disturbs no other
// test sharing the session keyring.
struct ChildRun {
    bool started = false;
    int exitCode = -1;
    QByteArray output;
};

// Whether dbus-run-session and gnome-keyring-daemon are installed.
bool privateKeyringAvailable();
// Runs the test case named by `gtestFilter` in a private keyring.
ChildRun runInPrivateKeyring(const QString& gtestFilter);
// True inside a child started by runInPrivateKeyring.
bool inPrivateKeyring();

// Lock and unlock the private keyring's login collection over D-Bus, the way
// the desktop does after a screen lock and a password.
bool lockLoginKeyring();
bool unlockLoginKeyring();

} // namespace veilbrook::test
