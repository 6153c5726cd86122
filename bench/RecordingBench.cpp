// A 20-second recording of a changing 1920×1080 screen at 30 and at 60 frames
// a second, on an X server of the benchmark's own (Xvfb) with ffmpeg's moving
// test picture shown full-screen on it. Reports the frames written against
// those the rate asks for, and the processor time of grabbing (the grab
// thread), of encoding (the rest of this process: writer and encoder
// threads) and of the X server answering the grabs.
#include "Recording/X11RecordingSession.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace veilbrook;

namespace {

// Runs real recording sessions against a private X server and works out where the processor time
// goes. `main` starts the server and the moving picture, stores the display name and server pid in
// the two globals, and only then runs the benchmarks, which read both. `record` wraps the
// session's grabber in a timer, takes processor-time readings around start and stop, then reads
// the finished movie back to count its frames. Encoding is not measured directly: it is the whole
// process's time less the grabber's.
QString g_display;
qint64 g_serverPid = 0;

// Counts only the calling thread's processor time, so two readings can be subtracted only if the
// same thread took both. Time spent waiting is not included.
double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double processSeconds()
{
    // RUSAGE_SELF sums all threads of this process but leaves out child processes, so Xvfb and
    // ffmpeg do not add to the encoding figure.
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc.
double otherProcessSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name stands in parentheses and may itself hold spaces or parentheses, so
    // splitting starts after the last one. Index 0 is then the state, the third field of the line,
    // which puts user and system time (fields 14 and 15) at 11 and 12.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    // Both values are in clock ticks: at 100 ticks a second, 250 + 50 ticks give 3.0 s.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The real grabber, timed on the thread that calls it.
class TimedGrabber final : public DisplayFrameGrabber {
public:
    TimedGrabber(std::unique_ptr<DisplayFrameGrabber> inner, std::atomic<double>& seconds)
        : m_inner(std::move(inner))
        , m_seconds(seconds)
    {
    }
    DisplayGrab grab(const WindowsToMask& windowsToMask) override
    {
        const double before = threadSeconds();
        DisplayGrab result = m_inner->grab(windowsToMask);
        // The load and the store are separate steps, so the sum holds only while one thread at a
        // time calls `grab`.
        m_seconds = m_seconds + (threadSeconds() - before);
        return result;
    }

private:
    std::unique_ptr<DisplayFrameGrabber> m_inner;
    std::atomic<double>& m_seconds;
};

void record(benchmark::State& state, int fps)
{
    constexpr int seconds = 20;
    for (auto _ : state) {
        QTemporaryDir dir;
        ScreenDisplay display = x11ScreenSource(X11ScreenOptions { g_display, true })->content().displays.at(0);
        RecordingSession::Configuration config;
        config.display = display;
        config.pixelWidth = display.pixelBounds.width();
        config.pixelHeight = display.pixelBounds.height();
        config.fps = fps;
        config.showsCursor = true;
        config.outputPath = dir.filePath(QStringLiteral("bench.mov"));
        // Declared before the parts and the session, so it outlives the grabber that holds a
        // reference to it.
        std::atomic<double> grabSeconds { 0 };
        RecordingSessionParts parts;
        parts.openGrabber = [&] {
            return std::make_unique<TimedGrabber>(
                openX11DisplayGrabber(display, { g_display, true, true }), grabSeconds);
        };
        parts.openWriter = [](const QString& path, const LiveMovieWriter::Settings& settings) {
            return openLiveMovieWriter(path, settings);
        };
        auto session = makeRecordingSession(config, std::move(parts));
        // Read before `start()` and again after `stop()`, so the totals include setting up the
        // session and finishing the file, not just the 20 seconds between.
        const double processBefore = processSeconds();
        const double serverBefore = otherProcessSeconds(g_serverPid);
        session->start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        RecordingSession::Outcome outcome;
        try {
            outcome = session->stop();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        // Both differences are taken before the movie is read back; otherwise decoding it would
        // count as encoding.
        const double process = processSeconds() - processBefore;
        const double server = otherProcessSeconds(g_serverPid) - serverBefore;
        int written = 0;
        VideoFrameReader reader(config.outputPath, 1);
        while (reader.readNext())
            ++written;
        // 600 frames at 30 a second, 1200 at 60; 594 written of 600 would report 99.0 %.
        const int expected = fps * seconds;
        state.counters["written"] = written;
        state.counters["expected"] = expected;
        state.counters["written_pct"] = 100.0 * written / expected;
        state.counters["queue_full"] = outcome.droppedFrames;
        state.counters["grab_cpu_s"] = grabSeconds.load();
        state.counters["encode_cpu_s"] = process - grabSeconds.load();
        state.counters["xserver_cpu_s"] = server;
        std::printf("%d fps: %d of %d frames written (%.1f %%), %d dropped at a full queue; CPU: grabbing %.2f s, "
                    "encoding %.2f s, X server %.2f s over %d s\n",
            fps, written, expected, 100.0 * written / expected, outcome.droppedFrames, grabSeconds.load(),
            process - grabSeconds.load(), server, seconds);
    }
}

void BM_Record1080p30(benchmark::State& state)
{
    record(state, 30);
}

void BM_Record1080p60(benchmark::State& state)
{
    record(state, 60);
}

} // namespace

// One iteration already lasts over 20 seconds, so the count is fixed rather than left to the
// library.
BENCHMARK(BM_Record1080p30)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Record1080p60)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QProcess server;
    // `-displayfd 1` makes the server pick a free display and write its number to standard output,
    // which QProcess pipes back here.
    server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            QStringLiteral("-noreset") });
    if (!server.waitForStarted(10000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QByteArray out;
    // The number may arrive in pieces, so it is complete only at the newline; "99\n" becomes
    // ":99".
    while (!out.contains('\n') && server.waitForReadyRead(10000))
        out += server.readAllStandardOutput();
    g_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    g_serverPid = server.processId();
    // A moving test picture, full-screen, changing every frame.
    QProcess picture;
    auto env = QProcessEnvironment::systemEnvironment();
    // Set for the ffmpeg process alone, and before it starts, so its window opens on the private
    // server.
    env.insert(QStringLiteral("DISPLAY"), g_display);
    picture.setProcessEnvironment(env);
    picture.start(QStringLiteral("ffmpeg"),
        { "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=60", "-f", "sdl2",
            "-window_fullscreen", "1", "-window_borderless", "1", "picture" });
    if (!picture.waitForStarted(10000)) {
        std::fprintf(stderr, "ffmpeg did not start\n");
        return 1;
    }
    // `waitForStarted` tells only that the process runs; the pause leaves time for its window to
    // appear before recording begins.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The picture goes first, as it is a client of the server stopped next.
    picture.kill();
    picture.waitForFinished(5000);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
