// The selection overlay's first paint: the time from the last display still
// being in to the first paint of an overlay window, and from the request
// (`select`) to that paint, with two 1920 × 1080 displays whose stills are
// solid frames made at once. Run it on a real X server (DISPLAY set) for the
// figure that counts; without one it runs offscreen.
//
// Figures are printed as counters: stills_to_first_paint_ms,
// request_to_first_paint_ms.
#include "Capture/CaptureEngine.h"
#include "Capture/SelectionOverlayController.h"
#include "Capture/SelectionOverlayView.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

using namespace veilbrook;

class SolidScreen final : public ScreenSource {
public:
    ShareableContent listing;
    std::atomic<qint64> lastStillNs { 0 };
    const QElapsedTimer* clock = nullptr;

    SolidScreen()
    {
        listing.displays = {
            { 1, QStringLiteral("left"), QRectF(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), 1.0, true },
            { 2, QStringLiteral("right"), QRectF(1920, 0, 1920, 1080), QRect(1920, 0, 1920, 1080), 1.0, false },
        };
    }
    ShareableContent content() override { return listing; }
    QImage grabDisplayArea(const QRect&, const QSize& size, const std::vector<std::uint32_t>&, bool) override
    {
        QImage image(size, QImage::Format_RGBA8888_Premultiplied);
        image.fill(QColor(180, 190, 200));
        lastStillNs = clock->nsecsElapsed();
        return image;
    }
    QImage grabWindow(std::uint32_t, const QSize&, bool) override { return {}; }
};

// Notes the first paint of any overlay window.
class FirstPaint final : public QObject {
public:
    const QElapsedTimer* clock = nullptr;
    qint64 atNs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (atNs < 0 && event->type() == QEvent::Paint && qobject_cast<SelectionOverlayView*>(watched))
            atNs = clock->nsecsElapsed();
        return false;
    }
};

void BM_OverlayFirstPaint(benchmark::State& state)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("settings.json")));
    QElapsedTimer clock;
    auto screen = std::make_shared<SolidScreen>();
    screen->clock = &clock;
    CaptureEngine engine(defaults, screen);
    SelectionOverlayController controller(engine, defaults);
    FirstPaint paint;
    paint.clock = &clock;
    qApp->installEventFilter(&paint);
    double stillsToPaint = 0;
    double requestToPaint = 0;
    for (auto _ : state) {
        paint.atNs = -1;
        bool answered = false;
        clock.start();
        controller.select(SelectionMode::area, screen->listing, [&](auto) { answered = true; });
        QDeadlineTimer deadline(10000);
        while (paint.atNs < 0 && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        stillsToPaint = double(paint.atNs - screen->lastStillNs) / 1e6;
        requestToPaint = double(paint.atNs) / 1e6;
        if (controller.views().empty()) {
            state.SkipWithError("the overlay never showed");
            break;
        }
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(controller.views().front(), &escape);
        while (!answered)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qApp->removeEventFilter(&paint);
    state.counters["stills_to_first_paint_ms"] = stillsToPaint;
    state.counters["request_to_first_paint_ms"] = requestToPaint;
}
BENCHMARK(BM_OverlayFirstPaint)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
