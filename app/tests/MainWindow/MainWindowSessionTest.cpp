// The application as a user meets it: started as a process on an X display
// and a session bus of its own, driven with xdotool and the clipboard.
#include "VeilbrookAppKit/HistoryCipher.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

namespace {

bool haveTools(const QStringList& tools)
{
    for (const QString& tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

// Runs `script` with sh on a display and session bus of its own, with a
// fresh home; $APP names the application. Gives everything it printed.
QByteArray runOnOwnDesktop(const QTemporaryDir& home, const QString& script, int timeoutMs = 90000)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    env.insert("HOME", home.path());
    env.insert("APP", VEILBROOK_APP_PATH);
    for (const char* name : { "data", "config", "cache", "runtime" })
        QDir().mkpath(home.filePath(name));
    // A user who has been through the welcome: no sheet over the window.
    QDir().mkpath(home.filePath("config/VeilBrook"));
    QFile settings(home.filePath("config/VeilBrook/settings.json"));
    if (!settings.exists() && settings.open(QIODevice::WriteOnly))
        settings.write(R"({"veilbrook.onboardingDone":true})");
    settings.close();
    QFile::setPermissions(
        home.filePath("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    QProcess desktop;
    desktop.setProcessEnvironment(env);
    desktop.setProcessChannelMode(QProcess::MergedChannels);
    desktop.start(QStringLiteral("xvfb-run"),
        { QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x800x24"),
            QStringLiteral("dbus-run-session"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
            script });
    if (!desktop.waitForFinished(timeoutMs)) {
        desktop.kill();
        desktop.waitForFinished(5000);
    }
    return desktop.readAll();
}

// Shell lines: unlock a keyring on the session bus and wait (at most 5 s)
// until it owns the Secret Service's name.
const char* unlockKeyring = R"sh(
echo -n veilbrook-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
for i in $(seq 1 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break
  sleep 0.05
done
)sh";

// Shell lines: start the application and wait (at most 20 s) until its
// window is mapped; prints MAPPED_MS, or why it was not mapped with the
// application's log.
const char* startAndWaitForWindow = R"sh(
start=$(date +%s%N)
"$APP" >"$HOME/app.log" 2>&1 &
app=$!
until xdotool search --onlyvisible --name '^VeilBrook$' >/dev/null 2>&1; do
  if ! kill -0 $app 2>/dev/null; then wait $app; echo "NOT_MAPPED: ended with $?"; cat "$HOME/app.log"; exit 1; fi
  if [ $(( ($(date +%s%N) - start) / 1000000 )) -gt 20000 ]; then echo NOT_MAPPED; cat "$HOME/app.log"; kill -KILL $app; exit 1; fi
  sleep 0.05
done
echo "MAPPED_MS=$(( ($(date +%s%N) - start) / 1000000 ))"
)sh";

} // namespace

// No Secret Service runs on the bus (it could only be started on demand,
// and would then prompt for a new keyring): the window appears at once.
TEST(MainWindowSession, WindowAppearsAtOnceWithoutASecretService)
{
    if (!haveTools({ "xvfb-run", "dbus-run-session", "xdotool" }))
        GTEST_SKIP() << "needs xvfb-run, dbus-run-session and xdotool";
    QTemporaryDir home;
    const QByteArray output = runOnOwnDesktop(home, QString::fromLatin1(startAndWaitForWindow) + QStringLiteral(R"sh(
kill -TERM $app; wait $app; echo "EXIT=$?"
)sh"));
    const auto mapped = QRegularExpression(QStringLiteral("MAPPED_MS=(\\d+)")).match(QString::fromUtf8(output));
    ASSERT_TRUE(mapped.hasMatch()) << output.toStdString();
    std::cout << "window mapped after " << mapped.captured(1).toStdString() << " ms without a Secret Service\n";
    // A keyring time-out would take 25 s per key; start-up is far below.
    EXPECT_LT(mapped.captured(1).toInt(), 10000);
    EXPECT_TRUE(output.contains("EXIT=0")) << output.toStdString();
}

// Text pasted into the window, then the session ends the process with
// SIGTERM: the session is in the sealed history, and the next start keeps it.
TEST(MainWindowSession, SessionSurvivesSigtermAndTheNextStart)
{
    if (!haveTools({ "xvfb-run", "dbus-run-session", "xdotool", "xclip", "gnome-keyring-daemon", "secret-tool" }))
        GTEST_SKIP() << "needs xvfb-run, dbus-run-session, xdotool, xclip, gnome-keyring and secret-tool";
    QTemporaryDir home;
    const QString script = QString::fromLatin1(unlockKeyring) + QString::fromLatin1(startAndWaitForWindow)
        + QStringLiteral(R"sh(
printf 'Patient Maren Quillfeather, SSN 123-45-6789' | xclip -selection clipboard
window=$(xdotool search --onlyvisible --name '^VeilBrook$' | head -1)
xdotool windowfocus --sync $window
sleep 0.5
xdotool key ctrl+v
sleep 3
kill -TERM $app; wait $app; echo "EXIT=$?"
cp "$XDG_DATA_HOME/VeilBrook/history.json" "$HOME/first.json" 2>/dev/null
)sh") + QString::fromLatin1(startAndWaitForWindow)
        + QStringLiteral(R"sh(
sleep 1
kill -TERM $app; wait $app; echo "EXIT=$?"
echo "KEY=$(secret-tool lookup service com.quorvat.veilbrook.keys account history-encryption)"
)sh");
    const QByteArray output = runOnOwnDesktop(home, script);
    const auto key = QRegularExpression(QStringLiteral("KEY=([A-Za-z0-9+/=]+)")).match(QString::fromUtf8(output));
    ASSERT_TRUE(key.hasMatch()) << output.toStdString();
    EXPECT_EQ(output.count("EXIT=0"), 2) << output.toStdString();
    const veilbrook::HistoryCipher cipher(QByteArray::fromBase64(key.captured(1).toLatin1()));
    for (const char* file : { "first.json", "data/VeilBrook/history.json" }) {
        SCOPED_TRACE(file);
        QFile sealed(home.filePath(QString::fromLatin1(file)));
        ASSERT_TRUE(sealed.open(QIODevice::ReadOnly)) << output.toStdString();
        const QByteArray sessions = cipher.open(sealed.readAll());
        EXPECT_TRUE(sessions.contains("[SSN_1]")) << sessions.toStdString();
        EXPECT_FALSE(sessions.contains("123-45-6789"));
    }
}

// The keyboard in the editor: Ctrl+Backspace deletes the word before the
// cursor (it never clears the workspace while the editor has the focus), and
// Escape leaves the editor, so what is typed next no longer lands in the text.
TEST(MainWindowSession, CtrlBackspaceDeletesAWordAndEscapeLeavesTheEditor)
{
    if (!haveTools({ "xvfb-run", "dbus-run-session", "xdotool", "xclip", "gnome-keyring-daemon", "secret-tool" }))
        GTEST_SKIP() << "needs xvfb-run, dbus-run-session, xdotool, xclip, gnome-keyring and secret-tool";
    QTemporaryDir home;
    const QString script
        = QString::fromLatin1(unlockKeyring) + QString::fromLatin1(startAndWaitForWindow) + QStringLiteral(R"sh(
printf 'Patient Maren Quillfeather seen overnight' | xclip -selection clipboard
window=$(xdotool search --onlyvisible --name '^VeilBrook$' | head -1)
xdotool windowfocus --sync $window
sleep 0.5
xdotool key ctrl+v
sleep 1
xdotool key ctrl+BackSpace
sleep 0.5
xdotool key Escape
sleep 0.5
xdotool type --delay 50 'zqzq'
sleep 3
kill -TERM $app; wait $app; echo "EXIT=$?"
echo "KEY=$(secret-tool lookup service com.quorvat.veilbrook.keys account history-encryption)"
)sh");
    const QByteArray output = runOnOwnDesktop(home, script);
    const auto key = QRegularExpression(QStringLiteral("KEY=([A-Za-z0-9+/=]+)")).match(QString::fromUtf8(output));
    ASSERT_TRUE(key.hasMatch()) << output.toStdString();
    EXPECT_TRUE(output.contains("EXIT=0")) << output.toStdString();
    const veilbrook::HistoryCipher cipher(QByteArray::fromBase64(key.captured(1).toLatin1()));
    QFile sealed(home.filePath(QStringLiteral("data/VeilBrook/history.json")));
    ASSERT_TRUE(sealed.open(QIODevice::ReadOnly)) << output.toStdString();
    const QByteArray sessions = cipher.open(sealed.readAll());
    // The session kept its text less the last word: not cleared, not typed into.
    EXPECT_TRUE(sessions.contains("seen")) << sessions.toStdString();
    EXPECT_FALSE(sessions.contains("overnight")) << sessions.toStdString();
    EXPECT_FALSE(sessions.contains("zqzq")) << sessions.toStdString();
}

// A dark-mode screenshot pasted from the clipboard as PNG, the way a
// screenshot tool leaves it: the window scans it, and what Ctrl+C puts back on
// the clipboard is a picture in which the address cannot be read.
TEST(MainWindowSession, APastedScreenshotComesBackOnTheClipboardWithTheAddressCovered)
{
    if (!haveTools({ "xvfb-run", "dbus-run-session", "xdotool", "xclip", "gnome-keyring-daemon", "tesseract" }))
        GTEST_SKIP() << "needs xvfb-run, dbus-run-session, xdotool, xclip, gnome-keyring and tesseract";
    QTemporaryDir home;
    {
        QImage shot(1000, 220, QImage::Format_RGB32);
        shot.fill(QColor(30, 31, 36));
        QPainter painter(&shot);
        painter.setPen(QColor(232, 232, 238));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        painter.setFont(font);
        painter.drawText(30, 80, QStringLiteral("Ward round notes"));
        painter.drawText(30, 160, QStringLiteral("Reply to mquillfeather@example.org"));
        painter.end();
        ASSERT_TRUE(shot.save(home.filePath(QStringLiteral("shot.png"))));
    }
    const QString script
        = QString::fromLatin1(unlockKeyring) + QString::fromLatin1(startAndWaitForWindow) + QStringLiteral(R"sh(
xclip -selection clipboard -t image/png -i "$HOME/shot.png"
window=$(xdotool search --onlyvisible --name '^VeilBrook$' | head -1)
xdotool windowfocus --sync $window
sleep 0.5
xdotool key ctrl+v
sleep 1
# Something else on the clipboard, so only the window's copy brings a picture back.
printf 'placeholder' | xclip -selection clipboard
for i in $(seq 1 120); do
  xdotool key ctrl+c
  sleep 1
  if xclip -selection clipboard -o -t TARGETS 2>/dev/null | grep -q image/png; then
    xclip -selection clipboard -o -t image/png > "$HOME/out.png"
    echo COPIED
    break
  fi
done
kill -TERM $app; wait $app; echo "EXIT=$?"
)sh");
    const QByteArray output = runOnOwnDesktop(home, script, 240000);
    ASSERT_TRUE(output.contains("COPIED")) << output.toStdString();
    EXPECT_TRUE(output.contains("EXIT=0")) << output.toStdString();
    const QImage copied(home.filePath(QStringLiteral("out.png")));
    ASSERT_FALSE(copied.isNull());
    EXPECT_GE(copied.width(), 1000);

    QProcess ocr;
    // One thread: tesseract's worker threads spin on a busy machine.
    auto ocrEnv = QProcessEnvironment::systemEnvironment();
    ocrEnv.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    ocr.setProcessEnvironment(ocrEnv);
    ocr.start(QStringLiteral("tesseract"), { home.filePath(QStringLiteral("out.png")), QStringLiteral("-") });
    ASSERT_TRUE(ocr.waitForFinished(180000));
    const QByteArray read = ocr.readAllStandardOutput();
    EXPECT_FALSE(read.contains("quillfeather")) << read.toStdString();
    EXPECT_FALSE(read.contains("example.org")) << read.toStdString();
}

// Another program calls the running application's redaction actions over
// its session bus: it gets the redacted text and picture back, and the
// application writes no file and leaves the clipboard as it was.
TEST(MainWindowSession, TheDBusActionsAnswerTheirCallerAndTouchNothingElse)
{
    if (!haveTools({ "xvfb-run", "dbus-run-session", "xdotool", "xclip", "gnome-keyring-daemon", "gdbus" }))
        GTEST_SKIP() << "needs xvfb-run, dbus-run-session, xdotool, xclip, gnome-keyring and gdbus";
    QTemporaryDir home;
    {
        QImage blank(160, 90, QImage::Format_RGB32);
        blank.fill(QColor(240, 240, 240));
        ASSERT_TRUE(blank.save(home.filePath(QStringLiteral("scan.png"))));
    }
    const QString script
        = QString::fromLatin1(unlockKeyring) + QString::fromLatin1(startAndWaitForWindow) + QStringLiteral(R"sh(
gdbus wait --session --timeout 20 com.quorvat.veilbrook && echo NAME_OWNED
gdbus introspect --session --dest com.quorvat.veilbrook --object-path /com/quorvat/veilbrook/Shortcuts \
  | grep -o 'Redact[A-Za-z]*(' | tr '\n' ' ' | sed 's/^/METHODS=/'; echo
printf 'left as it was' | xclip -selection clipboard
sleep 2
files() { find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR" -printf '%p %s %T@\n' | sort; }
before=$(files)
call() { method=$1; shift; gdbus call --session --timeout 120 --dest com.quorvat.veilbrook \
  --object-path /com/quorvat/veilbrook/Shortcuts --method com.quorvat.veilbrook.Shortcuts.$method "$@"; }
echo "TEXT=$(call RedactText 'Jane Doe jane@example.com')"
echo "IMAGE=$(call RedactImage "[$(od -An -v -tu1 "$HOME/scan.png" | tr -s ' \n' ',' | sed 's/^,//; s/,$//')]" scan.png | tail -c 40)"
[ "$before" = "$(files)" ] && echo FILES_UNCHANGED
echo "CLIPBOARD=$(xclip -o -selection clipboard)"
kill -TERM $app; wait $app; echo "EXIT=$?"
)sh");
    const QByteArray output = runOnOwnDesktop(home, script, 240000);
    EXPECT_TRUE(output.contains("NAME_OWNED")) << output.toStdString();
    EXPECT_TRUE(output.contains("METHODS=") && output.contains("RedactText(") && output.contains("RedactImage("))
        << output.toStdString();
    EXPECT_TRUE(output.contains("TEXT=('[NAME_1] [EMAIL_1]',)")) << output.toStdString();
    EXPECT_TRUE(output.contains("'scan-redacted.png', 'image/png')")) << output.toStdString();
    EXPECT_TRUE(output.contains("FILES_UNCHANGED")) << output.toStdString();
    EXPECT_TRUE(output.contains("CLIPBOARD=left as it was")) << output.toStdString();
    EXPECT_TRUE(output.contains("EXIT=0")) << output.toStdString();
}

// A fresh user meets the welcome sheet over the window; closing it is
// remembered, and the next start opens the window alone.
TEST(MainWindowSession, TheWelcomeSheetShowsOnTheFirstStartOnly)
{
    if (!haveTools({ "xvfb-run", "dbus-run-session", "xdotool" }))
        GTEST_SKIP() << "needs xvfb-run, dbus-run-session and xdotool";
    QTemporaryDir home;
    const QString script = QStringLiteral(R"sh(
rm -f "$XDG_CONFIG_HOME/VeilBrook/settings.json"
)sh") + QString::fromLatin1(startAndWaitForWindow)
        + QStringLiteral(R"sh(
n=0
until xdotool search --onlyvisible --name '^Welcome to VeilBrook$' >/dev/null 2>&1; do
  n=$((n+1)); [ $n -gt 200 ] && { echo NO_WELCOME; break; }; sleep 0.05
done
sheet=$(xdotool search --onlyvisible --name '^Welcome to VeilBrook$' | head -1)
[ -n "$sheet" ] && echo WELCOME_SHOWN
xdotool windowfocus --sync "$sheet" 2>/dev/null; sleep 0.2; xdotool key Escape
n=0
until grep -q '"veilbrook.onboardingDone" *: *true' "$XDG_CONFIG_HOME/VeilBrook/settings.json" 2>/dev/null; do
  n=$((n+1)); [ $n -gt 200 ] && { echo NOT_STORED; break; }; sleep 0.05
done
kill -TERM $app; wait $app
)sh") + QString::fromLatin1(startAndWaitForWindow)
        + QStringLiteral(R"sh(
sleep 1.5
if xdotool search --onlyvisible --name '^Welcome to VeilBrook$' >/dev/null 2>&1; then echo WELCOME_AGAIN; else echo NO_WELCOME_AGAIN; fi
kill -TERM $app; wait $app
)sh");
    const QByteArray out = runOnOwnDesktop(home, script);
    EXPECT_TRUE(out.contains("WELCOME_SHOWN")) << out.toStdString();
    EXPECT_FALSE(out.contains("NOT_STORED")) << out.toStdString();
    EXPECT_TRUE(out.contains("NO_WELCOME_AGAIN")) << out.toStdString();
}
