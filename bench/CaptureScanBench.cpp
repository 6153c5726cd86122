// Time from a still capture to its redacted card (detection with every
// detector, the category switches, painting, the watermark step, the history
// entry and the audit entry) against the time Tesseract alone takes to read
// the same dense 1920 by 1080 screen. The ratio is the counter "ratio".
#include "Capture/CaptureRedactionService.h"
#include "Capture/CaptureStore.h"
#include "Foundation/BackgroundWork.h"
#include "Foundation/ClipboardAccess.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/TesseractTextRecognizer.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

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
    // Baselines run from 24 in steps of 24 while below 1064, so the last is 1056: 44 rows, 88
    // strings, with 24 pixels left under the last baseline.
    for (int i = 0; y < 1064; ++i) {
        QFont font(QString::fromLatin1(families[i % 3]));
        // Sizes cycle through 13 to 16 pixels and families through three, so a pairing of font and
        // size comes back after 12 rows.
        font.setPixelSize(13 + i % 4);
        painter.setFont(font);
        // QString::arg fills each place marked %2 with the same number, so row 0 reads 555-0110,
        // MRN 773110 and DOB 04/10/1958. Adding 10 keeps the number two digits wide.
        painter.drawText(20, y,
            QStringLiteral("%1: pt callback (508) 555-01%2, MRN 7731%2, DOB 04/%2/1958")
                .arg(QString::fromLatin1(names[i % 4]))
                .arg(i % 90 + 10));
        // The name index is one ahead of the left column's, so the two halves of a row name
        // different people: row 0 has Harriet Pennock on the left and Tobias Wrenfield on the
        // right.
        painter.drawText(1000, y,
            QStringLiteral("seen by Dr. %1, 18 Birch Lane, Quincy MA 02169 - %2@mail.example")
                .arg(QString::fromLatin1(names[(i + 1) % 4]))
                .arg(i % 90 + 10));
        y += 24;
    }
    painter.end();
    return image;
}

// Each iteration reads the screen with Tesseract alone, then puts the same image through the
// service. Just the second duration is given to the benchmark as its iteration time; the two sums
// meet in the ratio.
void BM_CaptureToCardAgainstTesseract(benchmark::State& state)
{
    // Declared first and so destroyed last: the settings, history and audit objects below are gone
    // before the directory and its contents are removed.
    QTemporaryDir root;
    // Set before the stores are built, so that a data path resolved from this variable lies inside
    // the temporary directory.
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath(QStringLiteral("data"))));
    auto keys = std::make_shared<InMemoryKeyStore>(QByteArray(32, 'b'));
    UserDefaults defaults(root.filePath(QStringLiteral("settings.json")));
    HistoryStore history(*keys);
    history.load();
    AuditStore audit(
        keys, root.filePath(QStringLiteral("audit")), std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    CaptureStore store;
    const DetectionStack detection = DetectionStack::make(false);
    CaptureRedactionService service(detection, history, audit, defaults, {}, ClipboardAccess::system());
    const QImage screen = denseScreen();
    const TesseractTextRecognizer tesseract;

    // Scans one capture of the screen and waits for its card to be final.
    auto scanOnce = [&] {
        auto* item = new CaptureItem(CaptureKind::fullscreen, screen, QStringLiteral("Capture"), std::nullopt);
        store.add(item);
        // The callback holds a reference to this local. That holds up because the lambda does not
        // return before the flag is set.
        bool finished = false;
        service.scan(item, [&finished] { finished = true; });
        // The service's results arrive through this thread's event loop, so waiting has to keep
        // turning it. The 200 microsecond sleep leaves the processor to the scan's other threads
        // and adds about that much, at most, to the measured time. There is no timeout.
        while (!finished) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::usleep(200);
        }
        // The state is copied before the item is taken out of the store, and the item is not
        // touched after that.
        const ScanState result = item->scanState();
        store.remove(item->id);
        return result;
    };
    (void)tesseract.recognize(screen, { QStringLiteral("en-US") });
    (void)scanOnce(); // models, lists and language data are loaded before timing

    double tesseractSeconds = 0;
    double cardSeconds = 0;
    int detections = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto lines = tesseract.recognize(screen, { QStringLiteral("en-US") });
        tesseractSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(lines.size());

        // Restarting here keeps the Tesseract read out of the card's time.
        timer.restart();
        const ScanState result = scanOnce();
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        cardSeconds += seconds;
        // SkipWithError marks the run as failed but does not leave the loop, hence the break. No
        // iteration time is set for the failed pass.
        if (result.phase != ScanState::Phase::done) {
            state.SkipWithError("the capture's scan failed");
            break;
        }
        detections = result.detections;
        state.SetIterationTime(seconds);
    }
    // At least 1, so the divisions below are defined even if no iteration was counted.
    const auto n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    // Mean per iteration in milliseconds: 4 s summed over 5 iterations gives 1000 * 4 / 5 = 800.
    state.counters["tesseract_ms"] = 1000 * tesseractSeconds / n;
    state.counters["card_ms"] = 1000 * cardSeconds / n;
    // A ratio of sums, in which the iteration count cancels out. Below 1 means that the card was
    // final sooner than Tesseract alone had read the screen.
    state.counters["ratio"] = tesseractSeconds > 0 ? cardSeconds / tesseractSeconds : 0;
    state.counters["detections"] = detections;
    // Work still in the pool ends here, while the service, the stores and the directory it may use
    // still exist.
    backgroundPool().waitForDone();
}

} // namespace

BENCHMARK(BM_CaptureToCardAgainstTesseract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
