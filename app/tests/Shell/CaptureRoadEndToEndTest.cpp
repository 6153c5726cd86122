// The capture road as a person walks it, end to end: the built application
// runs on an X server of the test's own with a window manager, terminals
// show a chart with invented identifiers, xdotool presses the capture
// shortcuts and drags and clicks as a hand would, and every picture that
// leaves (here, on the clipboard) is read back with tesseract and zbarimg:
// any identifier read is a failure. At the end the application is still
// running and quits cleanly.

#include "Support/WindowManagerSupport.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace veilbrook::test;

namespace {

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// The chart the terminals show: invented, in the shapes real ones take.
const QStringList chartLines {
    QStringLiteral("Patient: Dana Orlov   DOB 03/14/1957"),
    QStringLiteral("SSN 554-31-7792   MRN 48213377"),
    QStringLiteral("Email dana.orlov@examplemail.com"),
    QStringLiteral("Phone (415) 555-0142"),
    QStringLiteral("Address 8806 Old Mill Road, Duluth MN"),
};

// What of the chart must never be read back: the identifiers and the parts
// of them that still identify (an SSN's last four, a phone's line number).
const QStringList identifierParts { QStringLiteral("orlov"), QStringLiteral("1957"), QStringLiteral("7792"),
    QStringLiteral("554-31"), QStringLiteral("48213377"), QStringLiteral("3377"), QStringLiteral("examplemail"),
    QStringLiteral("0142"), QStringLiteral("8806"), QStringLiteral("oldmill") };

// The identifier parts found in what was read: compared without case or
// blanks, which the reading adds and drops at will.
QStringList identifiersIn(const QString& reading)
{
    QString flat = reading.toLower();
    flat.remove(QRegularExpression(QStringLiteral("\\s")));
    QStringList found;
    for (const QString& part : identifierParts)
        if (flat.contains(part))
            found << part;
    return found;
}

class CaptureRoadEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : { "xdotool", "xclip", "xterm", "openbox", "tesseract", "zbarimg" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        if (!m_display.failure().isEmpty())
            GTEST_SKIP() << m_display.failure().toStdString();
        ASSERT_TRUE(m_home.isValid());
        for (const char* name : { "data", "config", "cache", "tmp", "runtime", "out" })
            QDir().mkpath(m_home.filePath(QString::fromLatin1(name)));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString windowManager = m_windowManager.start();
        ASSERT_TRUE(windowManager.isEmpty()) << windowManager.toStdString();
    }

    void TearDown() override
    {
        // A failure keeps the pictures read back for a look.
        if (HasFailure()) {
            m_home.setAutoRemove(false);
            std::printf("kept for a look: %s\n", qPrintable(m_home.path()));
        }
        for (QProcess* process : m_terminals)
            delete process;
        for (QProcess* process : { &m_app }) {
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

    // A terminal titled `title` at `geometry` (columns x rows + x + y)
    // running `script`, dark on white.
    void startTerminal(const QString& title, const QString& geometry, const QString& script)
    {
        auto* terminal = new QProcess;
        m_terminals.push_back(terminal);
        terminal->setProcessEnvironment(displayEnvironment());
        terminal->setWorkingDirectory(m_home.path());
        terminal->start(QStringLiteral("xterm"),
            { QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("-fs"), QStringLiteral("12"),
                QStringLiteral("+sb"), QStringLiteral("-geometry"), geometry, QStringLiteral("-bg"),
                QStringLiteral("white"), QStringLiteral("-fg"), QStringLiteral("black"), QStringLiteral("-T"), title,
                QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("printf '\\033[?25l'; ") + script });
        ASSERT_TRUE(terminal->waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return windowNamed(title) != 0; }, 15000)) << title.toStdString();
    }

    void writeFile(const QString& name, const QString& text)
    {
        QFile file(m_home.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    quint64 windowNamed(const QString& title) const
    {
        const auto out = m_display.run(
            QStringLiteral("xdotool"), { QStringLiteral("search"), QStringLiteral("--name"), "^" + title + "$" });
        if (!out)
            return 0;
        return out->split('\n').first().trimmed().toULongLong();
    }

    // Starts the application as a returning user whose captures are copied
    // when their scan ends.
    void startApp()
    {
        auto env = displayEnvironment();
        for (const char* name : { "data", "config", "cache" })
            env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name).toUpper()),
                m_home.filePath(QString::fromLatin1(name)));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("TMPDIR"), m_home.filePath(QStringLiteral("tmp")));
        const QString settings = m_home.filePath(QStringLiteral("config/VeilBrook/settings.json"));
        QDir().mkpath(QFileInfo(settings).absolutePath());
        QFile seed(settings);
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        // A clean capture's card leaves by itself after a few seconds.
        seed.write(R"({"veilbrook.onboardingDone":true,"veilbrook.captureAutoCopy":true,)"
                   R"("veilbrook.captureSoundEnabled":false,"veilbrook.overlayTimeoutSeconds":3})");
        seed.close();
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(QStringLiteral(VEILBROOK_APP_PATH), {});
        ASSERT_TRUE(m_app.waitForStarted(10000));
        // Ready once its shortcuts are applied.
        ASSERT_TRUE(waitUntil(
            [&] {
                QFile file(settings);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains("veilbrook.hotkeyUnavailable");
            },
            30000))
            << m_app.readAll().toStdString();
        QTest::qWait(1500);
    }

    bool xdotool(const QStringList& arguments) const
    {
        return m_display.run(QStringLiteral("xdotool"), arguments).has_value();
    }

    void clearClipboard()
    {
        QProcess xclip;
        xclip.setProcessEnvironment(displayEnvironment());
        xclip.setStandardOutputFile(QProcess::nullDevice());
        xclip.setStandardErrorFile(QProcess::nullDevice());
        xclip.start(QStringLiteral("xclip"), { QStringLiteral("-selection"), QStringLiteral("clipboard"), "-i" });
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write("-");
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
    }

    // The picture the application puts on the clipboard, saved as `name`.
    QString clipboardPicture(const QString& name)
    {
        std::optional<QByteArray> png;
        const bool copied = waitUntil(
            [&] {
                const auto targets = m_display.run(QStringLiteral("xclip"),
                    { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                        QStringLiteral("TARGETS"), QStringLiteral("-o") },
                    5000);
                if (!targets || !targets->contains("image/png"))
                    return false;
                png = m_display.run(QStringLiteral("xclip"),
                    { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                        QStringLiteral("image/png"), QStringLiteral("-o") },
                    10000);
                return png && !png->isEmpty();
            },
            60000);
        if (!copied)
            return {};
        const QString path = m_home.filePath(QStringLiteral("out/") + name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(*png);
        return path;
    }

    // What tesseract and zbarimg read in a picture.
    QString readBack(const QString& path) const
    {
        // A reading that does not finish reads nothing: it fails the check.
        QString reading;
        QProcess ocr;
        // On one thread: on a loaded machine its threads spin against each
        // other for minutes.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        ocr.setProcessEnvironment(env);
        ocr.start(QStringLiteral("tesseract"), { path, QStringLiteral("stdout") });
        if (ocr.waitForFinished(120000) && ocr.exitStatus() == QProcess::NormalExit && ocr.exitCode() == 0)
            reading += QString::fromUtf8(ocr.readAllStandardOutput());
        else
            ADD_FAILURE() << "tesseract did not read " << path.toStdString();
        QProcess codes;
        codes.start(QStringLiteral("zbarimg"), { QStringLiteral("-q"), path });
        // zbarimg ends with 4 when it finds no code.
        if (codes.waitForFinished(60000) && codes.exitStatus() == QProcess::NormalExit
            && (codes.exitCode() == 0 || codes.exitCode() == 4))
            reading += QString::fromUtf8(codes.readAllStandardOutput());
        else
            ADD_FAILURE() << "zbarimg did not read " << path.toStdString();
        return reading;
    }

    // Captures with `keys`, then does `pick` (a drag, a click, nothing), and
    // checks the copied picture: it exists and no identifier is read in it.
    // `copied`, when given, runs as soon as the picture is on the clipboard.
    void captureAndCheck(const QString& what, const QString& keys, const std::function<void()>& pick,
        const std::function<void()>& copied = {})
    {
        SCOPED_TRACE(what.toStdString());
        clearClipboard();
        ASSERT_TRUE(xdotool({ QStringLiteral("key"), keys }));
        QTest::qWait(1200);
        pick();
        const QString path = clipboardPicture(what + QStringLiteral(".png"));
        ASSERT_FALSE(path.isEmpty()) << "no picture was copied; " << m_app.readAll().toStdString();
        if (copied)
            copied();
        const QString reading = readBack(path);
        m_readings << what + QStringLiteral(": ") + reading.simplified();
        EXPECT_EQ(identifiersIn(reading), QStringList()) << reading.toStdString();
        EXPECT_EQ(m_app.state(), QProcess::Running);
    }

    // Where the card panel is on the screen; empty while it is hidden.
    QRect cardPanel() const
    {
        const auto out = m_display.run(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                QStringLiteral("^VeilBrook Capture Cards$"), QStringLiteral("getwindowgeometry"),
                QStringLiteral("--shell") });
        if (!out)
            return {};
        QHash<QString, int> values;
        for (const QByteArray& line : out->split('\n')) {
            const int equals = line.indexOf('=');
            if (equals > 0)
                values.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toInt());
        }
        return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")),
            values.value(QStringLiteral("WIDTH")), values.value(QStringLiteral("HEIGHT")));
    }

    // Clicks the × of the card at the top of the panel, the newest, and
    // waits until the panel has lost it.
    void discardNewestCard()
    {
        const QRect before = cardPanel();
        ASSERT_FALSE(before.isEmpty()) << "no card panel shows";
        // Cards sit 12 px inside the panel; the × is in a card's top right
        // corner, 27 px square.
        const QPoint cross = before.topLeft() + QPoint(before.width() - 12 - 13, 12 + 13);
        xdotool({ QStringLiteral("mousemove"), QString::number(cross.x()), QString::number(cross.y()) });
        QTest::qWait(400);
        xdotool({ QStringLiteral("click"), QStringLiteral("1") });
        EXPECT_TRUE(waitUntil([&] { return cardPanel().height() < before.height(); }, 10000))
            << "the card was not discarded";
        EXPECT_EQ(m_app.state(), QProcess::Running);
    }

    // Brings the window titled `title` above the others.
    void raise(const QString& title) const
    {
        const QString id = QString::number(windowNamed(title));
        xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), id });
        xdotool({ QStringLiteral("windowraise"), id });
        QTest::qWait(500);
    }

    void drag(QPoint from, QPoint to) const
    {
        xdotool({ QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()) });
        xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") });
        for (int step = 1; step <= 8; ++step) {
            const QPoint at = from + (to - from) * step / 8;
            xdotool({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
            QTest::qWait(40);
        }
        xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") });
    }

    PrivateDisplay m_display;
    WindowManager m_windowManager { m_display };
    QTemporaryDir m_home;
    QProcess m_app;
    std::vector<QProcess*> m_terminals;
    QStringList m_readings;
};

} // namespace

TEST_F(CaptureRoadEndToEndTest, NoCapturedPictureLeavesWithAnIdentifierReadableAndTheApplicationEndsCleanly)
{
    writeFile(QStringLiteral("chart.txt"), chartLines.join(u'\n'));
    startTerminal(QStringLiteral("chart"), QStringLiteral("44x8+20+60"), QStringLiteral("cat chart.txt; sleep 600"));
    startApp();
    // VeilBrook's own window is too wide for the screen beside the chart:
    // it stays behind it, and every capture fills it around the chart.
    ASSERT_TRUE(waitUntil([&] { return windowNamed(QStringLiteral("VeilBrook")) != 0; }, 15000));
    raise(QStringLiteral("chart"));

    captureAndCheck(QStringLiteral("full screen"), QStringLiteral("ctrl+shift+2"), [] {});
    // An area whose left edge runs through the chart's labels and values.
    captureAndCheck(
        QStringLiteral("area"), QStringLiteral("ctrl+shift+1"), [&] { drag(QPoint(95, 50), QPoint(600, 260)); });
    // The chart's window, picked with a click.
    captureAndCheck(QStringLiteral("window"), QStringLiteral("ctrl+shift+6"), [&] {
        xdotool({ QStringLiteral("mousemove"), QStringLiteral("120"), QStringLiteral("110") });
        QTest::qWait(300);
        xdotool({ QStringLiteral("click"), QStringLiteral("1") });
    });
    // Once more after the cards of the earlier captures.
    captureAndCheck(
        QStringLiteral("area again"), QStringLiteral("ctrl+shift+1"), [&] { drag(QPoint(30, 70), QPoint(250, 200)); });

    // A card newer than the oldest discarded with its ×, then another
    // capture: the store still holds the right cards.
    discardNewestCard();
    captureAndCheck(QStringLiteral("area after a discard"), QStringLiteral("ctrl+shift+1"),
        [&] { drag(QPoint(60, 60), QPoint(520, 230)); });
    // A window of ordinary words is clean: its card leaves by itself, and
    // the next capture still comes.
    startTerminal(QStringLiteral("notes"), QStringLiteral("36x3+820+600"),
        QStringLiteral("printf 'rounds start at nine today'; sleep 600"));
    const int panelHeight = cardPanel().height();
    captureAndCheck(
        QStringLiteral("clean window"), QStringLiteral("ctrl+shift+6"),
        [&] {
            xdotool({ QStringLiteral("mousemove"), QStringLiteral("920"), QStringLiteral("625") });
            QTest::qWait(300);
            xdotool({ QStringLiteral("click"), QStringLiteral("1") });
        },
        [&] { EXPECT_GT(cardPanel().height(), panelHeight) << "no card for it"; });
    EXPECT_TRUE(waitUntil([&] { return cardPanel().height() <= panelHeight; }, 15000))
        << "the clean card did not leave by itself";
    captureAndCheck(QStringLiteral("area after an auto-dismiss"), QStringLiteral("ctrl+shift+1"),
        [&] { drag(QPoint(95, 50), QPoint(600, 260)); });

    // A scrolling capture of a terminal whose log runs on while it is
    // captured; the stitched page opens in the window (adopted, with its
    // history entry) and is copied once scanned.
    QStringList log;
    for (int i = 1; i <= 40; ++i)
        log << QStringLiteral("%1 reviewed chart MRN %2 for %3")
                   .arg(i, 3, 10, QLatin1Char('0'))
                   .arg(48213377)
                   .arg(i % 3 ? QStringLiteral("Dana Orlov") : QStringLiteral("follow-up"));
    writeFile(QStringLiteral("log.txt"), log.join(u'\n'));
    // Clear of the card panel, which stands over the screen's bottom left.
    startTerminal(QStringLiteral("log"), QStringLiteral("48x10+700+420"),
        QStringLiteral("head -n 10 log.txt; while [ ! -e go ]; do sleep 0.1; done; tail -n +11 log.txt | "
                       "while read -r l; do sleep 0.3; printf '\\n%s' \"$l\"; done; sleep 600"));
    raise(QStringLiteral("log"));
    const QString history = m_home.filePath(QStringLiteral("data/VeilBrook/history.json"));
    const qint64 historyBefore = QFileInfo(history).size();
    captureAndCheck(QStringLiteral("scrolling"), QStringLiteral("ctrl+shift+7"), [&] {
        drag(QPoint(704, 440), QPoint(1060, 560));
        QTest::qWait(800);
        writeFile(QStringLiteral("go"), QString());
        QTest::qWait(10000);
        xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+shift+7") });
    });
    EXPECT_EQ(windowNamed(QStringLiteral("Scrolling capture failed")), 0U);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(history).size() > historyBefore; }, 20000))
        << "the stitched page has no history entry";

    for (const QString& reading : m_readings)
        std::printf("read back from %s\n", qPrintable(reading));

    ASSERT_EQ(m_app.state(), QProcess::Running) << m_app.readAll().toStdString();
    m_app.terminate();
    ASSERT_TRUE(m_app.waitForFinished(20000));
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0) << m_app.readAll().toStdString();
}
