// A screenshot pasted into the main window: the time from the paste to the
// redacted picture shown in the output pane, against the time the same
// redaction takes through the library alone (text recognition, every text
// detector, faces, barcodes, painting and PNG encoding: what the command-line
// tool's image form runs), and the longest stretch the GUI thread spends
// without returning to its event loop while the window does it.
//
// Figures are printed as counters: library_ms, window_ms, window_over_library
// (the window's share on top of the library's time), longest_stall_ms, regions.
#include "MainWindow/ContentView.h"
#include "Output/RedactedPane.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/VisionTextRecognizer.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace veilbrook;

// A dark-mode chat of invented patients: two columns of lines in three fonts
// and four sizes, filling a 1920 by 1080 screen.
QImage denseScreenshot()
{
    QImage image(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(30, 31, 36));
    QPainter painter(&image);
    painter.setPen(QColor(228, 228, 232));
    const char* families[] = { "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono" };
    const char* names[] = { "Maren Quillfeather", "Tobiah Ostrander", "Oriel Vantwest", "Vesna Brightwell" };
    int y = 24;
    for (int i = 0; y < 1064; ++i) {
        QFont font(QString::fromLatin1(families[i % 3]));
        font.setPixelSize(13 + i % 4);
        painter.setFont(font);
        painter.drawText(20, y,
            QStringLiteral("Pt %1 call (415) 555-01%2 mail pt%2@example.com SSN 123-45-67%2")
                .arg(QString::fromLatin1(names[i % 4]))
                .arg(i % 90 + 10));
        painter.drawText(1000, y,
            QStringLiteral("Seen 03/14/2021 by Dr. %1 at 42 Oak Street, Springfield IL 62704")
                .arg(QString::fromLatin1(names[(i + 1) % 4])));
        y += 24;
    }
    painter.end();
    return image;
}

// The longest gap between two turns of the GUI thread's event loop.
class StallMeter : public QObject {
public:
    StallMeter()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return double(m_longest) / 1e6;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

void pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_ScreenshotPastedIntoMainWindow(benchmark::State& state)
{
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
    const QImage screenshot = denseScreenshot();

    auto keys = std::make_shared<InMemoryKeyStore>();
    UserDefaults defaults(root.filePath("settings.json"));
    HistoryStore history(*keys);
    AuditStore audit(keys, root.filePath("data"), std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    const DetectionStack stack = DetectionStack::make(false);
    WorkspaceEnvironment env;
    env.keyStore = keys;
    env.defaults = &defaults;
    WorkspaceModel workspace(history, audit, stack, env);
    ContentView view(workspace, history, defaults);
    view.resize(1180, 720);
    view.show();
    QCoreApplication::processEvents();

    const ImageRedactionPipeline pipeline(stack.engine, stack.userRules.diagnostics);
    // Language data, models and cascades are loaded once before timing.
    (void)VisionTextRecognizer::recognitionLanguages();
    (void)pipeline.detectRegions(screenshot);

    StallMeter meter;
    double library = 0;
    double window = 0;
    double stall = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto scan = pipeline.detectRegions(screenshot);
        const auto png = ImageRedactor().redact(screenshot, scan.regions);
        benchmark::DoNotOptimize(png);
        library += double(clock.nsecsElapsed()) / 1e6;

        meter.start();
        clock.restart();
        workspace.setImage(screenshot);
        pumpUntil(
            [&] {
                return !workspace.isProcessing() && workspace.redactedImage()
                    && view.redactedPane()->state() == RedactedPane::State::image;
            },
            600000);
        window += double(clock.nsecsElapsed()) / 1e6;
        // Let the last updates (layout, painting) run before the stall is read.
        pumpUntil([] { return false; }, 200);
        stall = std::max(stall, meter.stop());
        state.counters["regions"] = double(workspace.imageRegions().size());
    }
    const auto n = double(state.iterations());
    state.counters["library_ms"] = library / n;
    state.counters["window_ms"] = window / n;
    state.counters["window_over_library"] = window / library - 1;
    state.counters["longest_stall_ms"] = stall;
}
BENCHMARK(BM_ScreenshotPastedIntoMainWindow)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
