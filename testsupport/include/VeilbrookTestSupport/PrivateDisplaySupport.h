#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace veilbrook::test {

// An X server of the test's own (Xvfb), so that key grabs and the clipboard
// are not shared with tests running beside it on the session's display.
class PrivateDisplay {
public:
    PrivateDisplay();
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Why the server could not start; empty when it runs.
    const QString& failure() const { return m_failure; }
    // ":N"
    const QString& name() const { return m_name; }

    // Runs a program against this display and waits for it; its standard
    // output, or nothing when it failed.
    std::optional<QByteArray> run(const QString& program, const QStringList& arguments, int timeoutMs = 10000) const;

private:
    QProcess m_server;
    QString m_name;
    QString m_failure;
};

// Runs `test` (a disabled test of this executable, "Suite.DISABLED_Name") in
// a child process on `display` with the xcb platform, and expects it to pass.
void expectPassesOnDisplay(const PrivateDisplay& display, const QString& test);

// The test runner starts every test on the offscreen platform, whose
// clipboard lives inside the process. A test of the X11 clipboard runs itself
// again in a child process on the session's X display, one such test on a
// display at a time; true when it did (the caller returns), false when this
// is that child.
bool ranOnX11Display();

} // namespace veilbrook::test
