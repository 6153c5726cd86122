// A full-screen grab of a 3840×2160 X screen into an image, through MIT-SHM
// and through plain GetImage, on an X server of the benchmark's own (Xvfb).
// Each is repeated and reported with its median.
#include "VeilbrookPlatform/ScreenSource.h"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdio>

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

} // namespace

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
