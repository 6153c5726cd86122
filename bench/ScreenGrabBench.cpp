// A full-screen grab of a 3840×2160 X screen into an image, through MIT-SHM
// and through plain GetImage, on an X server of the benchmark's own (Xvfb).
// Each is repeated and reported with its median. A third benchmark pairs each
// grab with the floor of any grab, one xcb_shm_get_image into a segment
// attached once, and reports the ratio of the two (counter "ratio").
#include "VeilbrookPlatform/ScreenSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

using namespace veilbrook;

namespace {

QString g_display;

void grabFullScreen(benchmark::State& state, bool sharedMemory)
{
    const auto source = x11ScreenSource(X11ScreenOptions { g_display, sharedMemory });
    const QRect screen(0, 0, 3840, 2160);
    for (auto _ : state) {
        QImage image = source->grabDisplayArea(screen, screen.size(), {}, false);
        if (image.isNull()) {
            state.SkipWithError("the grab failed");
            return;
        }
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_FullScreenGrabSharedMemory(benchmark::State& state)
{
    grabFullScreen(state, true);
}

void BM_FullScreenGrabPlain(benchmark::State& state)
{
    grabFullScreen(state, false);
}

// One connection and one segment, attached once, read into again and again.
class RawReader {
public:
    RawReader()
    {
        m_c = xcb_connect(g_display.toLocal8Bit().constData(), nullptr);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_id = shmget(IPC_PRIVATE, size_t(3840) * 2160 * 4, IPC_CREAT | 0600);
        m_address = shmat(m_id, nullptr, 0);
        m_seg = xcb_generate_id(m_c);
        xcb_generic_error_t* error = xcb_request_check(m_c, xcb_shm_attach_checked(m_c, m_seg, m_id, 0));
        m_ok = error == nullptr && m_address != reinterpret_cast<void*>(-1); // NOLINT(performance-no-int-to-ptr)
        std::free(error);
    }
    ~RawReader()
    {
        xcb_shm_detach(m_c, m_seg);
        xcb_disconnect(m_c);
        if (m_address != reinterpret_cast<void*>(-1)) // NOLINT(performance-no-int-to-ptr)
            shmdt(m_address);
        shmctl(m_id, IPC_RMID, nullptr);
    }
    RawReader(const RawReader&) = delete;
    RawReader& operator=(const RawReader&) = delete;

    bool read()
    {
        if (!m_ok)
            return false;
        auto* reply = xcb_shm_get_image_reply(
            m_c, xcb_shm_get_image(m_c, m_root, 0, 0, 3840, 2160, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0), nullptr);
        const bool ok = reply != nullptr;
        std::free(reply);
        return ok;
    }

private:
    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    int m_id = -1;
    void* m_address = nullptr;
    xcb_shm_seg_t m_seg = 0;
    bool m_ok = false;
};

void BM_FullScreenGrabAgainstRawRead(benchmark::State& state)
{
    const auto source = x11ScreenSource(X11ScreenOptions { g_display, true });
    const QRect screen(0, 0, 3840, 2160);
    RawReader raw;
    double rawSeconds = 0;
    double grabSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        if (!raw.read()) {
            state.SkipWithError("the raw read failed");
            return;
        }
        rawSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        timer.restart();
        QImage image = source->grabDisplayArea(screen, screen.size(), {}, false);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (image.isNull()) {
            state.SkipWithError("the grab failed");
            return;
        }
        benchmark::DoNotOptimize(image.constBits());
        grabSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["raw_ms"] = 1000 * rawSeconds / n;
    state.counters["grab_ms"] = 1000 * grabSeconds / n;
    state.counters["ratio"] = grabSeconds / rawSeconds;
}

} // namespace

BENCHMARK(BM_FullScreenGrabAgainstRawRead)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenGrabSharedMemory)->Iterations(10)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenGrabPlain)->Iterations(10)->Repetitions(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
            QStringLiteral("3840x2160x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
            // Kept as it is between grabs: each grab's connection is its only client.
            QStringLiteral("-noreset") });
    if (!server.waitForStarted(10000)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    QByteArray out;
    while (!out.contains('\n') && server.waitForReadyRead(10000))
        out += server.readAllStandardOutput();
    g_display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
    // The server's first client waits for it to finish starting; not a grab's cost.
    (void)x11ScreenSource(X11ScreenOptions { g_display, true })
        ->grabDisplayArea(QRect(0, 0, 8, 8), QSize(8, 8), {}, false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
