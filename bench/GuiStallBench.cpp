// The longest stretch the GUI thread spends away from its event loop while
// the application does two heavy things: a full-screen capture of a dense
// 1920 by 1080 screen, from the capture to its finished card (with its
// history entry and audit entry), and the export of a recording (a scratch
// clip, so its redacted copy is sealed into the history beside the file the
// user chose).
//
// A timer beats every millisecond on the GUI thread; the counter
// "longest_stall_ms" is the widest gap between two beats, over every
// iteration, including 200 ms after each run has reported its end. The
// counter "run_ms" is the mean time from start to the end's report. The
// history is written aside, by its own writer, as in the application.
#include "Capture/CaptureRedactionService.h"
#include "Capture/CaptureStore.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/ClipboardAccess.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

using namespace veilbrook;

namespace {

// A dark chat-and-chart screen: two columns of lines in three fonts and four sizes.
QImage denseScreen()
{
    QImage image(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(30, 31, 34));
    QPainter painter(&image);
    painter.setPen(QColor(220, 221, 222));
    const char* families[] = { "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono" };
    const char* names[] = { "Harriet Pennock", "Tobias Wrenfield", "Lucia Ferraz", "Emeka Adeyemi" };
    int y = 24;
    // Rows sit 24 pixels apart from y = 24 to y = 1056, so the loop draws 44 rows in each column.
    // Family (i % 3) and size (13 + i % 4) step separately, so the same pair comes back only after
    // 12 rows.
    for (int i = 0; y < 1064; ++i) {
        QFont font(QString::fromLatin1(families[i % 3]));
        font.setPixelSize(13 + i % 4);
        painter.setFont(font);
        // Each arg() fills every copy of the lowest marker left, so the second call sets all three
        // %2 at once: row 0 reads "Harriet Pennock: pt callback (508) 555-0110, MRN 773110, DOB
        // 04/10/1958". The number i % 90 + 10 always has two digits, which keeps the phone number
        // well formed.
        painter.drawText(20, y,
            QStringLiteral("%1: pt callback (508) 555-01%2, MRN 7731%2, DOB 04/%2/1958")
                .arg(QString::fromLatin1(names[i % 4]))
                .arg(i % 90 + 10));
        painter.drawText(1000, y,
            QStringLiteral("seen by Dr. %1, 18 Birch Lane, Quincy MA 02169 - %2@mail.example")
                .arg(QString::fromLatin1(names[(i + 1) % 4]))
                .arg(i % 90 + 10));
        y += 24;
    }
    painter.end();
    return image;
}

// The widest gap between two beats of a 1 ms timer on the GUI thread.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        // Even an idle loop shows a gap of about one interval, so a reading near 1 ms means no
        // stall.
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            // The beat can only fire when the event loop runs, so work that holds the thread shows
            // up as a late beat. Beats at 1, 2 and 45 ms give gaps of 1, 1 and 43 ms, and 43 is
            // kept.
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        // Restarting the clock and clearing m_last keeps the idle time between two runs from
        // counting as a gap. m_longest is left alone, so it covers every run of this meter. The
        // first gap runs from here to the first beat, so work the caller does before it returns to
        // the event loop is counted too.
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Runs the event loop until `done`, then 200 ms more.
void pumpUntil(const std::function<bool()>& done, int timeoutMs = 600000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event is handled, and the wait is bounded at ten minutes
    // by default. processEvents returns at once when nothing is pending, so this loop spins
    // instead of sleeping, and the 1 ms limit does not cut short a handler already running.
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // A stall is recorded only by the beat that follows it, so these extra 200 ms let a stall at
    // the very end be seen. Callers take 200 off their own clock to make up for it.
    timer.restart();
    while (timer.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Points the XDG folders of the whole process into a temporary folder. It must be built before
// anything that looks those folders up; as the first local of each benchmark it is also destroyed
// last, so the folder outlives the stores.
struct Folders {
    QTemporaryDir root;
    Folders()
    {
        // QTemporaryDir makes only the root, so the four subfolders are created here.
        for (const char* name : { "data", "config", "cache", "runtime" })
            QDir(root.path()).mkpath(QString::fromLatin1(name));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath(QStringLiteral("cache"))));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath(QStringLiteral("runtime"))));
    }
};

void BM_StallDuringFullScreenCapture(benchmark::State& state)
{
    Folders folders;
    auto keys = std::make_shared<InMemoryKeyStore>(QByteArray(32, 'b'));
    UserDefaults defaults(folders.root.filePath(QStringLiteral("settings.json")));
    HistoryStore history(*keys);
    history.writeAside(); // as the application's services do
    history.load();
    AuditStore audit(keys, folders.root.filePath(QStringLiteral("audit")),
        std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    CaptureStore store;
    const DetectionStack detection = DetectionStack::make(false);
    CaptureRedactionService service(detection, history, audit, defaults, {}, ClipboardAccess::system());
    const QImage screen = denseScreen();

    // Scans one new capture and returns its time in milliseconds, or -1 if the scan did not reach
    // its done phase. The meter may be null, as in the warm-up run, which then leaves no trace in
    // the longest gap.
    auto captureOnce = [&](StallMeter* meter) {
        auto* item = new CaptureItem(CaptureKind::fullscreen, screen, QStringLiteral("Capture"), std::nullopt);
        store.add(item);
        bool finished = false;
        // Started before scan() is called, so whatever scan() does directly on this thread counts
        // as a stall.
        if (meter)
            meter->start();
        QElapsedTimer clock;
        clock.start();
        service.scan(item, [&finished] { finished = true; });
        pumpUntil([&] { return finished; });
        // Removes the fixed tail of pumpUntil: 1450 ms on the clock is reported as 1250 ms.
        const double ms = double(clock.nsecsElapsed()) / 1e6 - 200;
        if (meter)
            meter->stop();
        // The phase is read before the item leaves the store, because the raw pointer is not used
        // after the removal.
        const bool done = item->scanState().phase == ScanState::Phase::done;
        store.remove(item->id);
        return done ? ms : -1.0;
    };
    (void)captureOnce(nullptr); // models, lists and language data are loaded before timing

    // One meter serves all iterations, so the counter is the worst gap of them all, not a mean.
    StallMeter meter;
    double total = 0;
    for (auto _ : state) {
        const double ms = captureOnce(&meter);
        if (ms < 0) {
            state.SkipWithError("the capture's scan failed");
            break;
        }
        total += ms;
    }
    // The lower bound of 1 avoids dividing by zero. The template argument is spelled out because
    // std::max needs both values to have the same type.
    state.counters["run_ms"] = total / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.counters["history_sessions"] = double(history.sessions().size());
    // With a condition that is already true, this only runs the 200 ms tail. Queued events and
    // then pool jobs finish here, while the locals they may use still exist.
    pumpUntil([] { return true; });
    backgroundPool().waitForDone();
}
// Wall time is used because work on other threads would not show in this thread's processor time.
// The time the library prints includes the 200 ms tail of each run; "run_ms" does not.
BENCHMARK(BM_StallDuringFullScreenCapture)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 1920 by 1080 screen recording of `seconds`, made once with the ffmpeg tool.
QString recordingClip(const QString& folder, int seconds)
{
    const QString path = QDir(folder).filePath(QStringLiteral("recording.mp4"));
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    const char* lines[] = {
        "Marisol Quenby  DOB 04/11/1978  MRN 88-301-442",
        "Call back on (415) 555-0172 about the biopsy result",
        "Theo Lindqvist <t.lindqvist@example.org> joined the thread",
        "Referral for Ngozi Abernathy, 19 Larkspur Lane, Dayton OH 45402",
    };
    QStringList filters;
    filters << QStringLiteral("drawbox=x=0:y=0:w=360:h=1080:color=0x2b2d31:t=fill");
    // The lines start at y = 300, 420, 540 and 660 and scroll up 20 pixels a second, so after 10
    // seconds the first is at y = 100. Colons in the text are escaped because drawtext separates
    // its options with them, and the single quotes keep the commas from ending the filter.
    for (int i = 0; i < 4; ++i)
        filters << QStringLiteral("drawtext=fontfile=%1:text='%2':x=400:y=%3-20*t:fontsize=22:fontcolor=0xdbdee1")
                       .arg(font, QString::fromLatin1(lines[i]).replace(QLatin1Char(':'), QStringLiteral("\\:")))
                       .arg(300 + 120 * i);
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-y"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
            QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("color=c=0x1e1f22:s=1920x1080:r=30:d=%1").arg(seconds), QStringLiteral("-vf"),
            filters.join(QLatin1Char(',')), QStringLiteral("-c:v"), QStringLiteral("libx264"),
            QStringLiteral("-preset"), QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("18"),
            QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), path });
    // -1 waits without a limit, where the default would give up after 30 seconds.
    ffmpeg.waitForFinished(-1);
    if (ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "cannot make the clip: %s\n", ffmpeg.readAllStandardError().constData());
        return {};
    }
    return path;
}

void BM_StallDuringRecordingExport(benchmark::State& state)
{
    Folders folders;
    const QString clip = recordingClip(folders.root.path(), 10);
    if (clip.isEmpty()) {
        state.SkipWithError("no clip");
        return;
    }
    // Stays a null image if no frame can be read. The inner scope closes the reader before the
    // clip is copied and exported.
    QImage firstFrame;
    {
        VideoFrameReader reader(clip);
        if (reader.readNext())
            firstFrame = reader.frameImage().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    }
    auto keys = std::make_shared<InMemoryKeyStore>(QByteArray(32, 'c'));
    UserDefaults defaults(folders.root.filePath(QStringLiteral("settings.json")));
    HistoryStore history(*keys);
    history.writeAside(); // as the application's services do
    history.load();
    AuditStore audit(keys, folders.root.filePath(QStringLiteral("audit")),
        std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    const DetectionStack stack = DetectionStack::make(false);
    WorkspaceEnvironment env;
    env.keyStore = keys;
    // Only a pointer is handed over, so defaults is declared before the workspace and outlives it.
    env.defaults = &defaults;
    WorkspaceModel workspace(history, audit, stack, env);

    StallMeter meter;
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The recorder's raw clip, in its scratch folder, scanned before the export.
        const QString raw = RecordingScratchFolder::createFile();
        // QFile::copy does not overwrite an existing file, so the path has to be free first. Each
        // iteration adopts its own copy and the master clip stays as it was.
        QFile::remove(raw);
        QFile::copy(clip, raw);
        workspace.clip().adoptRecording(
            firstFrame, QStringLiteral("Recording"), std::nullopt, std::nullopt, raw, 10.0, nullptr);
        // Waits for the scan to end and the workspace to be idle, so that neither falls into the
        // measured export.
        pumpUntil([&] { return workspace.clip().videoScan().isDone() && !workspace.isProcessing(); });
        state.ResumeTiming();

        // The counter gives every export a new file name and is also the divisor of the mean.
        const QString destination = folders.root.filePath(QStringLiteral("export-%1.mp4").arg(n++));
        bool finished = false;
        std::optional<QString> failure;
        meter.start();
        QElapsedTimer clock;
        clock.start();
        // The callback writes to locals by reference, and the pump below keeps them alive while it
        // waits. An empty result means success.
        workspace.clip().exportVideo(destination, VideoExportFormat::mp4, [&](std::optional<QString> result) {
            failure = std::move(result);
            finished = true;
        });
        pumpUntil([&] { return finished; });
        // Added before the failure check, so total and n cover the same runs even when the loop
        // breaks off.
        total += double(clock.nsecsElapsed()) / 1e6 - 200;
        meter.stop();
        if (failure) {
            state.SkipWithError(failure->toStdString().c_str());
            break;
        }
    }
    state.counters["run_ms"] = total / double(std::max(n, 1));
    state.counters["longest_stall_ms"] = meter.longestMs();
    state.counters["history_sessions"] = double(history.sessions().size());
    // Comes before the last pump and the pool wait, so anything it queues can still run while the
    // workspace exists.
    workspace.clip().clearPendingVideo();
    pumpUntil([] { return true; });
    backgroundPool().waitForDone();
}
BENCHMARK(BM_StallDuringRecordingExport)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is built, since the platform plugin is chosen there. A value
    // the user has already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The timers, fonts and widgets-side code of the benchmarks need a live application object, so
    // it is made before any benchmark runs.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
