// Time to redact a dense 1920 by 1080 screenshot (text recognition, every
// text detector, faces, barcodes, painting and PNG encoding) against the time
// Tesseract alone takes to read the same screenshot, the floor of this design.
// The ratio of the two is reported as the counter "ratio". A second benchmark
// times the whole `veilbrook --image` run of a small screenshot and of a 4K
// page, start-up included, against the `tesseract` program's own read of the
// same file, side by side in one run (counter "ratio").
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/OCRLayout.h"
#include "VeilbrookKit/VisionBarcodeDetector.h"
#include "VeilbrookKit/VisionFaceDetector.h"
#include "VeilbrookKit/VisionTextRecognizer.h"
#include "VeilbrookPlatform/TesseractTextRecognizer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace veilbrook;

namespace {

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Two columns of chart lines in three fonts and four sizes, filling the screen.
QImage denseScreenshot()
{
    QImage image(1920, 1080, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(25, 25, 25));
    const char* families[] = { "DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono" };
    const char* names[] = { "Margaret Thompson", "Robert Whitfield", "Ana Lucia Moreno", "David Okafor" };
    int y = 24;
    for (int i = 0; y < 1064; ++i) {
        QFont font(QString::fromLatin1(families[i % 3]));
        font.setPixelSize(13 + i % 4);
        painter.setFont(font);
        painter.drawText(20, y,
            QStringLiteral("Patient %1 phone (415) 555-01%2 email pt%2@example.com SSN 123-45-67%2")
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

void BM_ScreenshotRedactionAgainstTesseract(benchmark::State& state)
{
    const QImage screenshot = denseScreenshot();
    const TesseractTextRecognizer tesseract;
    const ImageRedactionPipeline pipeline { DetectionEngine(libraryDetectors()) };
    const ImageRedactor redactor;
    // Language data, models and cascades are loaded once before timing.
    (void)VisionTextRecognizer::recognitionLanguages();
    (void)pipeline.detectRegions(screenshot);

    double tesseractSeconds = 0;
    double redactSeconds = 0;
    size_t regions = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto lines = tesseract.recognize(screenshot, { QStringLiteral("en-US") });
        tesseractSeconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(lines.size());

        timer.restart();
        const auto scan = pipeline.detectRegions(screenshot);
        const auto png = redactor.redact(screenshot, scan.regions);
        const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        redactSeconds += seconds;
        regions = scan.regions.size();
        benchmark::DoNotOptimize(png);
        state.SetIterationTime(seconds);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["tesseract_ms"] = 1000 * tesseractSeconds / n;
    state.counters["redact_ms"] = 1000 * redactSeconds / n;
    state.counters["ratio"] = redactSeconds / tesseractSeconds;
    state.counters["regions"] = static_cast<double>(regions);
}

// Lines of chart text in two columns filling a `size` picture, `pixelSize`
// pixels high, the way a screenshot or a page holds them.
QImage chartText(QSize size, int pixelSize)
{
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(244, 245, 247));
    QPainter painter(&image);
    painter.setPen(QColor(25, 25, 25));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    const char* names[] = { "Margaret Thompson", "Robert Whitfield", "Ana Lucia Moreno", "David Okafor" };
    for (int y = 2 * pixelSize, i = 0; y < size.height() - pixelSize; y += pixelSize * 2, ++i)
        painter.drawText(pixelSize, y,
            QStringLiteral("Patient %1 phone (415) 555-01%2 seen 03/14/2021 email pt%2@example.com")
                .arg(QString::fromLatin1(names[i % 4]))
                .arg(i % 90 + 10));
    painter.end();
    return image;
}

// Seconds a program takes from start to exit; negative when it fails.
double secondsToRun(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The whole tool run on a picture against the tesseract program's read of
// it. Both read with one thread for their recogniser: the tesseract program's
// OpenMP threads busy-wait and collapse on a shared machine, as the tool's
// readings would. Argument: 0 an 800 by 600 screenshot, 1 a 1280 by 800
// one, 2 a 4K page.
void BM_ToolRunAgainstTesseractProgram(benchmark::State& state)
{
    const QSize sizes[] = { { 800, 600 }, { 1280, 800 }, { 3840, 2160 } };
    const int pixelSizes[] = { 14, 14, 28 };
    const auto which = static_cast<std::size_t>(state.range(0));
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.png"));
    const QString output = dir.filePath(QStringLiteral("out.png"));
    chartText(sizes[which], pixelSizes[which]).save(input);
    const QString tool = qEnvironmentVariable(
        "VEILBROOK_CLI", QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/veilbrook"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));

    double tesseractSeconds = 0, toolSeconds = 0;
    for (auto _ : state) {
        const double read = secondsToRun(QStringLiteral("tesseract"), { input, QStringLiteral("-") }, environment);
        const double run = secondsToRun(tool, { QStringLiteral("--image"), input, output }, environment);
        if (read < 0 || run < 0) {
            state.SkipWithError("the tesseract program or the tool did not run");
            return;
        }
        tesseractSeconds += read;
        toolSeconds += run;
        state.SetIterationTime(run);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["tesseract_ms"] = 1000 * tesseractSeconds / n;
    state.counters["tool_ms"] = 1000 * toolSeconds / n;
    state.counters["ratio"] = toolSeconds / tesseractSeconds;
}

} // namespace

BENCHMARK(BM_ToolRunAgainstTesseractProgram)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Processor time of each part of a pass, each run alone on one thread (ms).
void BM_PartsOfAPass(benchmark::State& state)
{
    const QImage screenshot = denseScreenshot();
    const SendableImage sendable(screenshot);
    (void)ImageRedactionPipeline { DetectionEngine(libraryDetectors()) }.detectRegions(screenshot);
    for (auto _ : state) {
        auto cpu = [](auto&& work) {
            const double start = threadCpuSeconds();
            work();
            return 1000 * (threadCpuSeconds() - start);
        };
        std::vector<OCRObservation> lines;
        state.counters["tesseract"]
            = cpu([&] { (void)TesseractTextRecognizer().recognize(screenshot, { QStringLiteral("en-US") }); });
        state.counters["recognizer"] = cpu([&] { lines = VisionTextRecognizer().recognize(screenshot); });
        const QString text = OCRLayout(lines, QStringLiteral("\n")).text();
        const DetectionEngine engine(libraryDetectors());
        state.counters["engine"] = cpu([&] { (void)engine.detect(DetectionInput::text(text)); });
        state.counters["faces"] = cpu([&] { (void)VisionFaceDetector().detect(DetectionInput::image(sendable), {}); });
        state.counters["codes"]
            = cpu([&] { (void)VisionBarcodeDetector().detect(DetectionInput::image(sendable), {}); });
        state.counters["paint"] = cpu([&] { (void)ImageRedactor().redact(screenshot, {}); });
    }
}
BENCHMARK(BM_PartsOfAPass)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ScreenshotRedactionAgainstTesseract)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
