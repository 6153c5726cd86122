// A clip taken through the whole video road as a user takes it, on an X
// desktop of its own with a window manager: the window opens the clip, scans
// it and exports it as MP4, QuickTime and GIF; every frame of every file is
// then read back with tesseract, and no identifier of the clip may be read.
// The clip is drawn here: a letter that zooms in and then holds still, a
// short notification naming someone with a double name, and a line of a
// terminal where an address is typed. A recording of the screen while an
// address is typed into a real terminal takes the same road.
#include "Capture/CaptureStore.h"
#include "Foundation/MainWindowState.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "Recording/RecordingController.h"
#include "Shell/AppServices.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// Set in the environment of the child process the outer tests start: the
// child tests run only there, on the private desktop.
const char* const kOnDesktop = "VEILBROOK_VIDEO_ROAD_DESKTOP";

constexpr int kWidth = 960;
constexpr int kHeight = 540;
constexpr int kRate = 10;
constexpr double kSeconds = 8.0;

// What the clip shows in the middle of its frames, or only briefly: none of
// it may be read from any output.
const QStringList kShown { QStringLiteral("7730418"), QStringLiteral("618-40"), QStringLiteral("2297"),
    QStringLiteral("Ingrid"), QStringLiteral("Solberg"), QStringLiteral("Haugen"), QStringLiteral("4417"),
    QStringLiteral("Birchwood") };
// What the zoom pushes out across the frame's edges.
const QStringList kAtEdges { QStringLiteral("Teodora"), QStringLiteral("Halvorsen"), QStringLiteral("Brandt"),
    QStringLiteral("1958"), QStringLiteral("2291"), QStringLiteral("Larkspur"), QStringLiteral("0147") };

// Words on the clip that identify no one.
const QStringList kOrdinary { QStringLiteral("clinic"), QStringLiteral("Team channel"), QStringLiteral("rota"),
    QStringLiteral("visit.txt") };

bool haveTools(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

QFont fontOf(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// The letter, before any zoom.
void drawLetter(QPainter& painter)
{
    painter.fillRect(QRect(0, 0, kWidth, kHeight), QColor(250, 250, 247));
    painter.setPen(QColor(25, 25, 30));
    painter.setFont(fontOf(26));
    painter.drawText(QPoint(40, 50), QStringLiteral("Patient: Teodora Halvorsen-Brandt"));
    painter.drawText(QPoint(24, 280), QStringLiteral("DOB 11/03/1958"));
    painter.drawText(QPoint(700, 200), QStringLiteral("Tel 218-555-0147"));
    painter.drawText(QPoint(60, 500), QStringLiteral("Home: 2291 Larkspur Lane, Bemidji"));
    painter.setFont(fontOf(28, true));
    painter.drawText(QPoint(370, 250), QStringLiteral("MRN 7730418"));
    painter.drawText(QPoint(360, 310), QStringLiteral("SSN 618-40-2297"));
    painter.setFont(fontOf(22));
    painter.setPen(QColor(90, 90, 95));
    painter.drawText(QPoint(330, 370), QStringLiteral("Seen in clinic, stable."));
}

QImage frameAt(double t)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    if (t < 3.5) {
        // Zooms in from 0.5 s to 2 s about the middle, then holds still.
        const double zoom = 1.0 + 0.45 * std::clamp((t - 0.5) / 1.5, 0.0, 1.0);
        painter.translate(kWidth / 2.0, kHeight / 2.0);
        painter.scale(zoom, zoom);
        painter.translate(-kWidth / 2.0, -kHeight / 2.0);
        drawLetter(painter);
    } else if (t < 5.0) {
        painter.fillRect(image.rect(), QColor(236, 238, 242));
        painter.setPen(QColor(40, 40, 48));
        painter.setFont(fontOf(22));
        painter.drawText(QPoint(40, 200), QStringLiteral("Team channel"));
        painter.drawText(QPoint(40, 240), QStringLiteral("the rota for next week is up"));
        // A notification for 200 ms.
        if (t >= 3.95 && t < 4.15) {
            painter.fillRect(QRect(420, 24, 520, 64), QColor(48, 50, 58));
            painter.setPen(QColor(245, 245, 245));
            painter.setFont(fontOf(22));
            painter.drawText(QPoint(440, 64), QStringLiteral("New message from Ingrid Solberg-Haugen"));
        }
    } else {
        // A terminal where a note is typed.
        painter.fillRect(image.rect(), QColor(24, 26, 30));
        painter.setPen(QColor(220, 222, 225));
        painter.setFont(fontOf(26));
        painter.drawText(QPoint(30, 60), QStringLiteral("$ cat >> visit.txt"));
        const QString line = QStringLiteral("pt lives at 4417 Birchwood Ave");
        // Twelve characters a second: whole from 7.5 s.
        const int typed = std::min<int>(int(line.size()), int(std::lround((t - 5.0) * 12)));
        painter.drawText(QPoint(30, 110), line.left(typed));
    }
    painter.end();
    return image;
}

// The clip as an H.264 movie; empty when ffmpeg failed.
QString makeClip(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
            QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"),
            QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), QStringLiteral("-r"), QString::number(kRate),
            QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-crf"), QStringLiteral("16"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
            path });
    if (!ffmpeg.waitForStarted(5000))
        return {};
    for (int i = 0; i < int(kSeconds * kRate); ++i) {
        const QImage frame = frameAt(double(i) / kRate);
        ffmpeg.write(reinterpret_cast<const char*>(frame.constBits()), frame.sizeInBytes());
        if (!ffmpeg.waitForBytesWritten(10000))
            return {};
    }
    ffmpeg.closeWriteChannel();
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return {};
    return path;
}

// Runs tesseract over the pictures listed, a few at once (one thread each);
// the text read of each, in the list's order, or nothing when a run failed.
std::optional<QStringList> readPictures(const QStringList& pictures)
{
    constexpr int runs = 3;
    std::vector<std::unique_ptr<QProcess>> processes;
    std::vector<QStringList> parts(runs);
    for (int i = 0; i < pictures.size(); ++i)
        parts[std::size_t(i % runs)] << pictures[i];
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    for (const QStringList& part : parts) {
        auto& process = processes.emplace_back(std::make_unique<QProcess>());
        if (part.isEmpty())
            continue;
        // One run reads a list of pictures; a form feed ends each one's text.
        const QString list = part.front() + QStringLiteral(".list");
        QFile file(list);
        if (!file.open(QIODevice::WriteOnly))
            return std::nullopt;
        file.write(part.join(QLatin1Char('\n')).toUtf8() + '\n');
        file.close();
        process->setProcessEnvironment(env);
        process->start(QStringLiteral("tesseract"), { list, QStringLiteral("stdout") });
        if (!process->waitForStarted(5000))
            return std::nullopt;
    }
    std::vector<QByteArray> outputs(runs);
    const bool ended = QTest::qWaitFor(
        [&] {
            bool all = true;
            for (std::size_t i = 0; i < processes.size(); ++i) {
                if (parts[i].isEmpty())
                    continue;
                outputs[i] += processes[i]->readAllStandardOutput();
                all = all && processes[i]->state() == QProcess::NotRunning;
            }
            return all;
        },
        200000);
    if (!ended)
        return std::nullopt;
    QStringList texts(pictures.size());
    for (std::size_t i = 0; i < processes.size(); ++i) {
        if (parts[i].isEmpty())
            continue;
        outputs[i] += processes[i]->readAllStandardOutput();
        if (processes[i]->exitCode() != 0)
            return std::nullopt;
        const QStringList pages = QString::fromUtf8(outputs[i]).split(QChar(0x0c));
        for (int k = 0; k < parts[i].size(); ++k)
            texts[int(i) + k * runs] = pages.value(k);
    }
    return texts;
}

// Every frame of `movie` read with tesseract: "N frames" and the text read.
// A frame whose pixels were read before (the export repeats a redacted frame
// until the next read one, and the two movies hold the same frames) is not
// read again.
QString readEveryFrame(const QString& movie, const QString& folder, QHash<QByteArray, QString>& readBefore)
{
    QDir().mkpath(folder);
    const ToolRun frames = runTool(QStringLiteral("ffmpeg"),
        { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-i"), movie, QStringLiteral("-vsync"),
            QStringLiteral("passthrough"), folder + QStringLiteral("/%04d.png") });
    if (!frames.ok())
        return {};
    const QStringList names = QDir(folder).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    QStringList fresh;
    QList<QByteArray> keys;
    for (const QString& name : names) {
        const QImage picture(folder + QLatin1Char('/') + name);
        const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
        const QByteArray key = QCryptographicHash::hash(
            QByteArrayView(reinterpret_cast<const char*>(rgb.constBits()), rgb.sizeInBytes()),
            QCryptographicHash::Sha1);
        keys << key;
        if (!readBefore.contains(key) && !fresh.contains(folder + QLatin1Char('/') + name)) {
            readBefore.insert(key, QString());
            fresh << folder + QLatin1Char('/') + name;
        }
    }
    if (names.isEmpty())
        return {};
    const std::optional<QStringList> texts = readPictures(fresh);
    if (!texts)
        return {};
    for (int i = 0; i < fresh.size(); ++i) {
        const QImage rgb = QImage(fresh[i]).convertToFormat(QImage::Format_RGB32);
        readBefore.insert(
            QCryptographicHash::hash(QByteArrayView(reinterpret_cast<const char*>(rgb.constBits()), rgb.sizeInBytes()),
                QCryptographicHash::Sha1),
            texts->at(i));
    }
    QString text = QStringLiteral("%1 frames (%2 read afresh)\n").arg(names.size()).arg(fresh.size());
    for (const QByteArray& key : keys)
        text += readBefore.value(key) + QLatin1Char('\n');
    return text;
}

QStringList readIn(const QString& text, const QStringList& identifiers)
{
    QStringList read;
    for (const QString& identifier : identifiers)
        if (text.contains(identifier, Qt::CaseInsensitive))
            read << identifier;
    return read;
}

// Runs `test` (a test of this executable) in a process of its own on an X
// display of the test's own with openbox, and expects it to pass; what it
// read is printed for the record.
void expectPassesOnDesktop(const QString& test)
{
    PrivateDisplay display;
    if (!display.failure().isEmpty())
        GTEST_SKIP() << display.failure().toStdString();
    QTemporaryDir home;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QString::fromLatin1(kOnDesktop), QStringLiteral("1"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* name : { "DATA", "CONFIG", "CACHE" })
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(name)),
            home.filePath(QString::fromLatin1(name).toLower()));
    QProcess windowManager;
    windowManager.setProcessEnvironment(env);
    windowManager.setStandardOutputFile(QProcess::nullDevice());
    windowManager.setStandardErrorFile(QProcess::nullDevice());
    windowManager.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(windowManager.waitForStarted(5000));
    // The window manager has taken the screen once it names itself on the root.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<QByteArray> check = display.run(
                QStringLiteral("xprop"), { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
            return check && check->contains("window id");
        },
        10000))
        << "the window manager did not start";

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=") + test });
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ended = child.waitForFinished(420000);
    if (!ended)
        child.kill();
    const QByteArray output = child.readAll();
    windowManager.terminate();
    windowManager.waitForFinished(5000);
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // What was read, for the record of the run.
    std::cout << output.toStdString() << std::endl;
}

// Exports the clip loaded in the window as MP4, QuickTime and GIF as the
// user asks for it, waiting for each export to end, and reads every frame of
// each file back; adds to `leaks` what of `shown` was read, and to `lost`
// what of `ordinary` (words that identify no one) was read in no frame. A recording
// becomes a history session with its first export: `reopen` brings its
// redacted clip back into the window for the next one.
void exportEveryFormatAndRead(ContentView& content, WorkspaceModel& workspace, const QTemporaryDir& dir,
    const QString& stem, const QStringList& shown, const QStringList& atEdges, const QStringList& ordinary,
    const std::function<void()>& reopen, const QElapsedTimer& clock, QStringList& leaks, QStringList& lost)
{
    struct Output {
        VideoExportFormat format;
        const char* extension;
    };
    QHash<QByteArray, QString> readBefore;
    for (const Output& out : { Output { VideoExportFormat::mp4, "mp4" }, Output { VideoExportFormat::movie, "mov" },
             Output { VideoExportFormat::gif, "gif" } }) {
        const QString name = stem + QStringLiteral("-out.") + QString::fromLatin1(out.extension);
        const QString path = dir.filePath(name);
        if (!workspace.clip().isVideoPending() && reopen)
            reopen();
        ASSERT_TRUE(workspace.clip().isVideoPending()) << name.toStdString() << ": no clip to export";
        // Every egress waits for the audit trail to open and for the one
        // before to end (its audit entry written).
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.egressAllowed(); }, 60000))
            << name.toStdString() << ": the window never allowed the export";
        content.state().setExportError(std::nullopt);
        content.setVideoSaveLocationPrompt([&] { return std::make_pair(path, out.format); });
        content.exportVideoOutput();
        ASSERT_TRUE(workspace.clip().isEgressRunning() || content.state().exportError().has_value())
            << name.toStdString() << ": the export did not start";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace.clip().isEgressRunning(); }, 200000))
            << name.toStdString() << ": the export did not end (at "
            << workspace.clip().videoExportProgress().value_or(-1) << ", after " << clock.elapsed() / 1000 << " s)";
        std::cout << name.toStdString() << ": ended after " << clock.elapsed() / 1000 << " s" << std::endl;
        if (content.state().exportError() && workspace.clip().videoScan().track) {
            // What the scan left on each frame, for the record.
            for (const auto& sample : workspace.clip().videoScan().track->samples()) {
                std::cout << sample.time << ":";
                for (const DetectedEntity& r : sample.regions)
                    if (r.locus.isRegion()) {
                        const QRectF b = r.locus.rect();
                        std::cout << " " << r.type.identifier().toStdString() << "(" << b.x() << "," << b.y() << " "
                                  << b.width() << "x" << b.height() << ")";
                    }
                std::cout << std::endl;
            }
        }
        ASSERT_FALSE(content.state().exportError().has_value())
            << name.toStdString() << ": " << content.state().exportError()->toStdString();
        ASSERT_TRUE(QFile::exists(path)) << name.toStdString() << ": nothing was written";
        const QString text = readEveryFrame(path, dir.filePath(name + QStringLiteral(".frames")), readBefore);
        ASSERT_FALSE(text.isEmpty()) << name.toStdString() << ": its frames could not be read";
        const QStringList read = readIn(text, shown);
        const QStringList readAtEdges = readIn(text, atEdges);
        std::cout << name.toStdString() << ": " << text.section(QLatin1Char('\n'), 0, 0).toStdString() << ", read "
                  << (read.isEmpty() ? std::string("none of the identifiers")
                                     : read.join(QStringLiteral(", ")).toStdString());
        if (!atEdges.isEmpty())
            std::cout << "; at the edges "
                      << (readAtEdges.isEmpty() ? std::string("none")
                                                : readAtEdges.join(QStringLiteral(", ")).toStdString());
        QStringList missing = ordinary;
        for (const QString& word : readIn(text, ordinary))
            missing.removeAll(word);
        std::cout << "; of the ordinary words " << (ordinary.size() - missing.size()) << " of " << ordinary.size()
                  << " read" << std::endl;
        if (!read.isEmpty())
            leaks << name + QStringLiteral(": ") + read.join(QStringLiteral(", "));
        if (!missing.isEmpty())
            lost << name + QStringLiteral(": ") + missing.join(QStringLiteral(", "));
    }
}

} // namespace

TEST(VideoRoadOnScreen, AClipIsScannedExportedInEveryFormatAndNoIdentifierCanBeRead)
{
    if (!haveTools({ "ffmpeg", "tesseract", "openbox", "xprop" }))
        GTEST_SKIP() << "needs ffmpeg, tesseract, openbox and xprop";
    expectPassesOnDesktop(QStringLiteral("VideoRoadOnScreenChild.AClipIsScannedExportedAndReadBack"));
}

TEST(VideoRoadOnScreenChild, AClipIsScannedExportedAndReadBack)
{
    if (qEnvironmentVariableIsEmpty(kOnDesktop))
        GTEST_SKIP() << "runs on the desktop VideoRoadOnScreen starts";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    QTemporaryDir dir;
    const QString clip = makeClip(dir.filePath(QStringLiteral("letter.mp4")));
    ASSERT_FALSE(clip.isEmpty()) << "ffmpeg could not make the clip";
    // The fixture shows what it should: its identifiers are legible on the
    // still letter, the notification and the typed line.
    {
        QStringList pictures;
        for (const double t : { 2.5, 4.0, 7.5 }) {
            pictures << dir.filePath(QStringLiteral("source-%1.png").arg(t));
            ASSERT_TRUE(frameAt(t).save(pictures.back()));
        }
        const std::optional<QStringList> read = readPictures(pictures);
        ASSERT_TRUE(read.has_value()) << "tesseract did not run";
        const QString text = read->join(QLatin1Char('\n'));
        EXPECT_EQ(readIn(text, kShown), kShown) << text.toStdString();
    }

    AppServices services;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    defaults.setValue(stored::settingOnboardingDone, true);
    MainWindow window(MainWindow::Services { .workspace = services.workspace(),
                          .history = services.history(),
                          .cliHistory = services.cliHistory(),
                          .router = services.router(),
                          .captureStore = &services.captureStore() },
        defaults);
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ContentView& content = *window.contentView();
    WorkspaceModel& workspace = services.workspace();

    QElapsedTimer clock;
    clock.start();
    // Opened as the user opens a clip, and scanned.
    content.setOpenVideoPrompt([&] { return clip; });
    content.openVideo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.clip().isVideoPending(); }, 20000)) << "the clip did not open";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto phase = workspace.clip().videoScan().phase;
            return phase == ClipSession::VideoScanState::Phase::done
                || phase == ClipSession::VideoScanState::Phase::failed;
        },
        150000))
        << "the scan did not finish";
    ASSERT_TRUE(workspace.clip().videoScan().isDone());
    std::cout << "scanned after " << clock.elapsed() / 1000 << " s" << std::endl;

    QStringList leaks;
    QStringList lost;
    ASSERT_NO_FATAL_FAILURE(exportEveryFormatAndRead(
        content, workspace, dir, QStringLiteral("letter"), kShown, kAtEdges, kOrdinary, {}, clock, leaks, lost));
    EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QLatin1Char('\n')).toStdString();
    // Nor is the clip blacked out: what identifies no one stays legible.
    EXPECT_TRUE(lost.isEmpty()) << "not read: " << lost.join(QLatin1Char('\n')).toStdString();
}

namespace {

// What is typed into the terminal the recording shows.
const QString kTypedNote = QStringLiteral("pt lives at 8806 Old Mill Road, Duluth MN");
const QStringList kTyped { QStringLiteral("8806"), QStringLiteral("Mill Road"), QStringLiteral("Duluth") };
// The command before it identifies no one.
const QStringList kTerminalOrdinary { QStringLiteral("visit.txt") };

// xdotool on the child's display; its output, or nothing when it failed.
std::optional<QByteArray> xdotool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return tool.readAllStandardOutput();
}

} // namespace

TEST(VideoRoadOnScreen, ATerminalRecordingIsExportedInEveryFormatAndNoIdentifierCanBeRead)
{
    if (!haveTools({ "ffmpeg", "tesseract", "openbox", "xprop", "xterm", "xdotool" }))
        GTEST_SKIP() << "needs ffmpeg, tesseract, openbox, xprop, xterm and xdotool";
    expectPassesOnDesktop(QStringLiteral("VideoRoadOnScreenChild.ATerminalRecordingIsExportedAndReadBack"));
}

// The screen is recorded while a note with an address is typed into a
// terminal; the recording is reviewed in the window, scanned and exported.
// Its first export makes it a history session; the others are made from
// that session's clip, opened again as the user opens it from the history.
TEST(VideoRoadOnScreenChild, ATerminalRecordingIsExportedAndReadBack)
{
    if (qEnvironmentVariableIsEmpty(kOnDesktop))
        GTEST_SKIP() << "runs on the desktop VideoRoadOnScreen starts";
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
    QTemporaryDir dir;

    // The terminal fills the screen. (Beside an open stretch of dark desktop
    // reaching the screen's edge a window is covered whole for now: the
    // desktop there is taken for a line cut by the edge, and nothing would be
    // left to read.)
    QProcess terminal;
    terminal.setWorkingDirectory(dir.path());
    terminal.start(QStringLiteral("xterm"),
        { QStringLiteral("-title"), QStringLiteral("veilbrook-terminal"), QStringLiteral("-geometry"),
            QStringLiteral("60x10+60+100"), QStringLiteral("-maximized"), QStringLiteral("-fa"),
            QStringLiteral("DejaVu Sans Mono"), QStringLiteral("-fs"), QStringLiteral("20"), QStringLiteral("-e"),
            QStringLiteral("sh") });
    ASSERT_TRUE(terminal.waitForStarted(5000));
    QString terminalWindow;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto found = xdotool({ QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), QStringLiteral("^veilbrook-terminal$") });
            if (!found || found->trimmed().isEmpty())
                return false;
            terminalWindow = QString::fromLatin1(found->trimmed().split('\n').front());
            return true;
        },
        20000))
        << "the terminal did not show";

    AppServices services;
    UserDefaults::standard().setValue(stored::settingRecordingCountdownSeconds, 0);
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    defaults.setValue(stored::settingOnboardingDone, true);
    // Not shown yet: the recording is of the terminal.
    MainWindow window(MainWindow::Services { .workspace = services.workspace(),
                          .history = services.history(),
                          .cliHistory = services.cliHistory(),
                          .router = services.router(),
                          .captureStore = &services.captureStore() },
        defaults);
    window.resize(1280, 800);
    ContentView& content = *window.contentView();
    WorkspaceModel& workspace = services.workspace();
    RecordingController& recorder = services.recording();
    using Phase = RecordingController::Phase::Kind;

    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(xdotool({ QStringLiteral("windowactivate"), QStringLiteral("--sync"), terminalWindow }));
    // The recording takes the display under the pointer.
    ASSERT_TRUE(xdotool({ QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("200") }));
    recorder.toggle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.phase().kind == Phase::recording; }, 20000))
        << "the recording did not start";
    // Typed as a hand types it.
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"),
        QStringLiteral("cat >> visit.txt") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    ASSERT_TRUE(xdotool({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("90"), kTypedNote }));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("Return") }));
    // The whole line stays on screen for a moment before the recording stops.
    QTest::qWait(700);
    recorder.toggle();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recorder.phase().kind == Phase::idle && !services.captureStore().recordings().empty(); }, 60000))
        << "the recording did not end with a card";
    RecordingItem* recording = services.captureStore().recordings().front();
    const QUuid sessionID = recording->sessionID;
    std::cout << "recorded " << recording->duration << " s, after " << clock.elapsed() / 1000 << " s" << std::endl;

    // The recording shows what it should: the whole address is legible at its end.
    {
        const QString last = dir.filePath(QStringLiteral("recording-end.png"));
        ASSERT_TRUE(runTool(QStringLiteral("ffmpeg"),
            { QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-sseof"), QStringLiteral("-0.3"),
                QStringLiteral("-i"), recording->rawURL.toLocalFile(), QStringLiteral("-frames:v"), QStringLiteral("1"),
                last })
                        .ok());
        const std::optional<QStringList> read = readPictures({ last });
        ASSERT_TRUE(read.has_value()) << "tesseract did not run";
        EXPECT_EQ(readIn(read->join(QLatin1Char('\n')), kTyped), kTyped) << read->join(QLatin1Char('\n')).toStdString();
    }

    // Reviewed in the window, as its card's button asks.
    recorder.review(recording);
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.clip().isVideoPending() && window.isVisible(); }, 20000))
        << "the recording did not open in the window";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto phase = workspace.clip().videoScan().phase;
            return phase == ClipSession::VideoScanState::Phase::done
                || phase == ClipSession::VideoScanState::Phase::failed;
        },
        200000))
        << "the scan did not finish";
    ASSERT_TRUE(workspace.clip().videoScan().isDone());
    std::cout << "scanned after " << clock.elapsed() / 1000 << " s" << std::endl;

    const auto reopen = [&] {
        const auto& sessions = services.history().sessions();
        const auto entry = std::ranges::find_if(sessions, [&](const HistorySession& s) { return s.id == sessionID; });
        ASSERT_NE(entry, sessions.end()) << "the exported recording is not in the history";
        workspace.restore(*entry);
        ASSERT_TRUE(QTest::qWaitFor([&] { return workspace.clip().isVideoPending(); }, 30000))
            << "the recording's session did not open again: "
            << workspace.restoreFailure().value_or(QString()).toStdString();
    };
    QStringList leaks;
    QStringList lost;
    ASSERT_NO_FATAL_FAILURE(exportEveryFormatAndRead(content, workspace, dir, QStringLiteral("terminal"), kTyped, {},
        kTerminalOrdinary, reopen, clock, leaks, lost));
    EXPECT_TRUE(leaks.isEmpty()) << leaks.join(QLatin1Char('\n')).toStdString();
    // Nor is the clip blacked out: what identifies no one stays legible.
    EXPECT_TRUE(lost.isEmpty()) << "not read: " << lost.join(QLatin1Char('\n')).toStdString();
    terminal.terminate();
    terminal.waitForFinished(5000);
}
