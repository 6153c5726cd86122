// The whole road on an X server of the test's own with a window manager: the
// application runs, xclip puts a note on the clipboard, xdotool presses the
// redact shortcut, and xclip reads back what a chat window would paste.

#include "Support/WindowManagerSupport.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookPlatform/GlobalHotKeys.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Full gtest names of the two helper cases at the end of the file. They go into --gtest_filter, so
// renaming a case without its constant here leaves the filter matching nothing. The DISABLED_
// prefix keeps the helpers out of an ordinary run.
const QString kSecretChild = QStringLiteral("GlobalHotKeyFlowChild.DISABLED_HoldsASecretOnTheClipboard");
const QString kGrabChild = QStringLiteral("GlobalHotKeyFlowChild.DISABLED_HoldsTheRedactShortcut");

// Asks done() before looking at the deadline, so the condition is tried at least once even with a
// timeout of 0. The deadline is only looked at between calls: a slow done() can overrun it. qWait
// keeps this process's events running between polls.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Gives each test its own display, home directory and application process, so shortcuts, settings
// and audit records cannot carry over from one test to the next. The tests speak to the
// application only from outside: key presses, the clipboard and the files it writes.
class GlobalHotKeyFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!m_display.failure().isEmpty())
            GTEST_SKIP() << m_display.failure().toStdString();
        for (const char* tool : { "xdotool", "xclip" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        // The window manager is optional here: without openbox the tests run on the bare display,
        // while one that is found but fails to start is a failure.
        if (!QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            const QString windowManager = m_windowManager.start();
            ASSERT_TRUE(windowManager.isEmpty()) << windowManager.toStdString();
        }
        for (const char* name : { "data", "config", "cache", "tmp", "runtime" })
            QDir().mkpath(m_home.filePath(QString::fromLatin1(name)));
        // The XDG runtime directory is meant to be open to its owner alone, so group and others
        // get no rights.
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override
    {
        // Also runs after a skipped SetUp; processes that were never started are passed over. A
        // process that ignores terminate for five seconds is killed and waited for, so none still
        // runs when the QProcess members and the home directory go away.
        for (QProcess* process : { &m_app, &m_child }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    QProcessEnvironment displayEnvironment() const { return veilbrook::test::displayEnvironment(m_display); }

    QString settingsPath() const { return m_home.filePath(QStringLiteral("config/VeilBrook/settings.json")); }
    QString auditPath() const { return m_home.filePath(QStringLiteral("data/VeilBrook/audit.json")); }

    QJsonObject settings() const
    {
        // A missing, half-written or malformed file gives an empty object, so a caller that polls
        // for a key simply tries again.
        QFile file(settingsPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    // Starts the application and waits until it has applied its shortcuts.
    void startApp()
    {
        auto env = displayEnvironment();
        // Builds XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME, but XDG_RUNTIME_DIR, the one
        // name that ends differently. settingsPath() and auditPath() rely on these pointing into
        // m_home.
        for (const char* name : { "data", "config", "cache", "runtime" })
            env.insert(QStringLiteral("XDG_%1_%2")
                           .arg(QString::fromLatin1(name).toUpper(),
                               QString::fromLatin1(name) == QLatin1String("runtime") ? "DIR" : "HOME"),
                m_home.filePath(QString::fromLatin1(name)));
        env.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        // The shortcut log lands in the merged output, which the failure messages print.
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.quorvat.veilbrook.hotkeys.debug=true"));
        // A user who has been through the welcome sheet.
        if (!QFile::exists(settingsPath())) {
            QDir().mkpath(QFileInfo(settingsPath()).absolutePath());
            QFile seed(settingsPath());
            if (seed.open(QIODevice::WriteOnly))
                seed.write(R"({"veilbrook.onboardingDone":true})");
        }
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(QStringLiteral(VEILBROOK_APP_PATH), {});
        ASSERT_TRUE(m_app.waitForStarted(10000));
        // Waits for the key to exist, not for a value: the seeded settings lack it, so its
        // presence shows that the application has written it. The tests then read whether it is
        // true or false.
        ASSERT_TRUE(
            waitUntil([this] { return settings().contains(QStringLiteral("veilbrook.hotkeyUnavailable")); }, 30000))
            << m_app.readAll().toStdString();
    }

    // Records in the audit file: a magic of 8 bytes, then records of a 4-byte
    // big-endian length and that many bytes.
    int auditRecords() const
    {
        QFile file(auditPath());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray bytes = file.readAll();
        int count = 0;
        qsizetype offset = 8;
        // Starts after the magic and needs a whole length field to go on. With records of 10 and
        // 20 bytes the file has 46 bytes and the offset goes 8, 22, 46: two records. If the file
        // ended at 40, the second step would still reach 46, past the end, and that unfinished
        // record would not be counted.
        while (offset + 4 <= bytes.size()) {
            const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + offset);
            const quint32 length = (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
            offset += 4 + qsizetype(length);
            if (offset > bytes.size())
                break;
            ++count;
        }
        return count;
    }

    bool setClipboard(const QByteArray& text)
    {
        QProcess xclip;
        xclip.setProcessEnvironment(displayEnvironment());
        // It stays behind to serve the clipboard; nothing may hold its output.
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), "-i" });
        if (!xclip.waitForStarted(5000))
            return false;
        xclip.write(text);
        // xclip reads its input to the end before it takes the clipboard; without this close it
        // would wait for more and the call below would time out.
        xclip.closeWriteChannel();
        return xclip.waitForFinished(5000) && xclip.exitCode() == 0;
    }

    std::optional<QByteArray> clipboard() const
    {
        return m_display.run(QStringLiteral("xclip"), { "-selection", "clipboard", "-o" }, 5000);
    }

    // True tells that xdotool ran, not that the application has reacted, so callers must poll or
    // wait afterwards.
    bool press(const QString& combination) const
    {
        return m_display.run(QStringLiteral("xdotool"), { QStringLiteral("key"), combination }).has_value();
    }

    // Runs one of this file's child cases on the display and waits for its word.
    void startChild(const QString& test, const QByteArray& ready)
    {
        m_child.setProcessEnvironment(displayEnvironment());
        // Starts this same test binary again, narrowed to one helper case, because the clipboard
        // owner or shortcut holder has to be a separate X client.
        m_child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + test });
        ASSERT_TRUE(m_child.waitForStarted(10000));
        // Gathered over all polls, since the ready word may arrive split between two reads.
        QByteArray output;
        ASSERT_TRUE(waitUntil(
            [&] {
                output += m_child.readAllStandardOutput();
                return output.contains(ready);
            },
            15000))
            << output.toStdString() << m_child.readAllStandardError().toStdString();
    }

    // Declared first because the window manager is built on it; members are destroyed in reverse,
    // so the display outlasts everything that uses it.
    PrivateDisplay m_display;
    WindowManager m_windowManager { m_display };
    QTemporaryDir m_home;
    QProcess m_app;
    QProcess m_child;
};

} // namespace

TEST_F(GlobalHotKeyFlowTest, TheShortcutReplacesTheClipboardWithTheRedactedNoteAndAuditsOneCopy)
{
    startApp();
    EXPECT_EQ(settings().value(QStringLiteral("veilbrook.hotkeyUnavailable")), QJsonValue(false));
    const QByteArray note = "Mail jane@example.com";
    ASSERT_TRUE(setClipboard(note));
    // Proves the note can be pasted before the shortcut is pressed, so a later difference comes
    // from the redaction.
    ASSERT_EQ(clipboard(), note);
    const int before = auditRecords();

    // Num Lock on, as on many keyboards: the shortcut still fires.
    ASSERT_TRUE(press(QStringLiteral("Num_Lock")));
    // An X key grab matches an exact modifier state, and Num Lock is one of the modifiers. A grab
    // for Ctrl+Alt+R alone would miss this press.
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    std::optional<QByteArray> pasted;
    // A failed read does not end the wait; only text that differs from the note does.
    EXPECT_TRUE(waitUntil(
        [&] {
            pasted = clipboard();
            return pasted && *pasted != note;
        },
        30000))
        << m_app.readAll().toStdString();
    ASSERT_TRUE(pasted);
    EXPECT_EQ(*pasted, QByteArray("Mail [EMAIL_1]"));
    const bool keyring = qEnvironmentVariableIsSet("VEILBROOK_REQUIRE_KEYRING");
    // Without a required keyring and without an audit file there is nothing to count, and the
    // check is passed over. When the variable is set, a missing file counts as 0 records and fails
    // the test.
    if (keyring || QFile::exists(auditPath())) {
        EXPECT_TRUE(waitUntil([&] { return auditRecords() == before + 1; }, 10000)) << auditRecords();
    }
}

TEST_F(GlobalHotKeyFlowTest, AClipboardMarkedSecretByAPasswordManagerIsLeftAlone)
{
    startApp();
    startChild(kSecretChild, "secret-ready");
    const int before = auditRecords();
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    // The expected result is that nothing happens, so there is no change to poll for and a fixed
    // wait must do. It has to stay well below the 20 seconds for which the child serves the
    // clipboard.
    QTest::qWait(1500);
    EXPECT_EQ(clipboard(), QByteArray("Jane Doe, PIN 4711"));
    EXPECT_EQ(auditRecords(), before);
}

TEST_F(GlobalHotKeyFlowTest, AShortcutAnotherProgramHoldsIsFlaggedUnavailable)
{
    // The child comes first here: X grants a key combination to one client at a time, so the
    // application must find it already taken when it starts.
    startChild(kGrabChild, "grab-ready");
    startApp();
    EXPECT_EQ(settings().value(QStringLiteral("veilbrook.hotkeyUnavailable")), QJsonValue(true));
}

TEST(GlobalHotKeyFlowChild, DISABLED_HoldsASecretOnTheClipboard)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    auto* data = new QMimeData();
    data->setText(QStringLiteral("Jane Doe, PIN 4711"));
    // The mark by which KDE's clipboard tools recognise a password manager's copy; the plain text
    // beside it would otherwise look like any note.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    QGuiApplication::clipboard()->setMimeData(data);
    std::printf("secret-ready\n");
    // Output to a pipe is buffered, so without the flush the parent would wait in vain for the
    // ready word.
    std::fflush(stdout);
    // The X clipboard lives in its owner: this process must keep handling events to answer paste
    // requests, until the parent ends it or the time is up.
    QTest::qWait(20000);
}

TEST(GlobalHotKeyFlowChild, DISABLED_HoldsTheRedactShortcut)
{
    auto keys = GlobalHotKeys::x11();
    ASSERT_TRUE(keys->installHandler());
    // The test that uses this child holds only while this combination collides with one the
    // application registers.
    ASSERT_TRUE(keys->registerHotKey(9, 15, 0x100 | 0x800));
    std::printf("grab-ready\n");
    std::fflush(stdout);
    // The grab lasts as long as this process keeps its X connection, so it stays until the
    // parent's TearDown ends it or the time runs out.
    QTest::qWait(30000);
}
