// Time to redact a dense 1920 by 1080 screenshot (text recognition, every
// text detector, faces, barcodes, painting and PNG encoding) against the time
// Tesseract alone takes to read the same screenshot, the floor of this design.
// The ratio of the two is reported as the counter "ratio". A second benchmark
// times the whole `veilbrook --image` run of a small screenshot and of a 4K
// page, start-up included, against the `tesseract` program's own read of the
// same file, side by side in one run (counter "ratio"); a third does the
// same over several kinds of screenshot (a form, a dense screen, a table in
// a 9-pixel font, a dark window, a photographed screen, a 4K page) and
// reports each ratio and their geometric mean. The parts of a pass (text
// recognition, layout, the detectors, faces, codes, painting) are timed one
// by one on each of those screenshots.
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
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRadialGradient>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>

using namespace veilbrook;

namespace {

double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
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

// Processor seconds used so far by the children that have ended.
double childrenCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A form of labelled fields, as a small application window shows it.
QImage formWindow()
{
    QImage image(800, 600, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(246, 246, 246));
    QPainter painter(&image);
    painter.fillRect(0, 0, 800, 30, QColor(53, 132, 228));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(12, 20, QStringLiteral("Patient record - Springfield Clinic"));
    const char* fields[][2] = { { "Patient", "Margaret Thompson" }, { "Date of birth", "04/17/1962" },
        { "Phone", "(415) 555-0142" }, { "Email", "m.thompson@example.com" }, { "SSN", "219-09-9999" },
        { "Address", "42 Oak Street, Springfield IL 62704" }, { "Insurance ID", "XJH-4410-2291" },
        { "Physician", "Dr. Robert Whitfield" } };
    int y = 70;
    for (const auto& field : fields) {
        painter.setPen(QColor(60, 60, 60));
        painter.drawText(30, y, QString::fromLatin1(field[0]));
        painter.setPen(QColor(190, 190, 190));
        painter.setBrush(Qt::white);
        painter.drawRect(200, y - 18, 420, 26);
        painter.setPen(QColor(20, 20, 20));
        painter.drawText(208, y, QString::fromLatin1(field[1]));
        y += 56;
    }
    painter.end();
    return image;
}

// A table of rows in a 9-pixel font with ruled cells, as a dense list view.
QImage smallTable()
{
    QImage image(1280, 800, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(9);
    painter.setFont(font);
    const char* names[] = { "Margaret Thompson", "Robert Whitfield", "Ana Lucia Moreno", "David Okafor" };
    const int columns[] = { 10, 200, 330, 470, 700, 900 };
    for (int row = 0, y = 14; y < 790; ++row, y += 14) {
        painter.setPen(QColor(220, 220, 220));
        painter.drawLine(0, y + 3, 1280, y + 3);
        painter.setPen(QColor(30, 30, 30));
        const QString cells[] = { QString::fromLatin1(names[row % 4]), QStringLiteral("03/%1/2021").arg(row % 28 + 1),
            QStringLiteral("(415) 555-01%1").arg(row % 90 + 10), QStringLiteral("pt%1@example.com").arg(row % 90 + 10),
            QStringLiteral("MRN 4410%1").arg(row % 90 + 10), QStringLiteral("42 Oak Street, Springfield") };
        for (int c = 0; c < 6; ++c)
            painter.drawText(columns[c], y, cells[c]);
    }
    painter.end();
    return image;
}

// Light text on a dark window beside a light one, as a terminal and an editor.
QImage darkAndLight()
{
    QImage image(1280, 800, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(244, 245, 247));
    QPainter painter(&image);
    painter.fillRect(0, 0, 640, 800, QColor(30, 32, 36));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(13);
    QFont sans(QStringLiteral("DejaVu Sans"));
    sans.setPixelSize(13);
    const char* names[] = { "Margaret Thompson", "Robert Whitfield", "Ana Lucia Moreno", "David Okafor" };
    for (int y = 20, i = 0; y < 790; y += 18, ++i) {
        painter.setFont(mono);
        painter.setPen(QColor(210, 215, 220));
        painter.drawText(10, y,
            QStringLiteral("$ grep -n \"%1\" chart.txt # SSN 219-09-99%2")
                .arg(QString::fromLatin1(names[i % 4]))
                .arg(i % 90 + 10));
        painter.setFont(sans);
        painter.setPen(QColor(25, 25, 25));
        painter.drawText(660, y,
            QStringLiteral("Seen 03/%1/2021 by Dr. %2, phone (415) 555-01%3")
                .arg(i % 28 + 1)
                .arg(QString::fromLatin1(names[(i + 1) % 4]))
                .arg(i % 90 + 10));
    }
    painter.end();
    return image;
}

// A screen photographed: turned a little, softened, lit unevenly, grainy.
QImage photographedScreen()
{
    const QImage screen = chartText(QSize(1400, 900), 18);
    QImage photo(1600, 1200, QImage::Format_RGBA8888_Premultiplied);
    photo.fill(QColor(40, 40, 44));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(800, 600);
    painter.rotate(2.5);
    painter.drawImage(QPointF(-700, -450), screen);
    painter.resetTransform();
    QRadialGradient light(QPointF(600, 450), 1100);
    light.setColorAt(0, QColor(255, 255, 255, 0));
    light.setColorAt(1, QColor(0, 0, 0, 110));
    painter.fillRect(photo.rect(), light);
    painter.end();
    photo = photo.scaled(1200, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .scaled(1600, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::uint32_t seed = 12345;
    for (int y = 0; y < photo.height(); ++y) {
        uchar* row = photo.scanLine(y);
        for (int x = 0; x < 4 * photo.width(); ++x) {
            if (x % 4 == 3)
                continue;
            seed = seed * 1664525u + 1013904223u;
            const int noise = static_cast<int>(seed >> 28) - 8;
            row[x] = static_cast<uchar>(std::clamp(row[x] + noise, 0, 255));
        }
    }
    return photo;
}

std::vector<std::pair<const char*, QImage>> screenshots()
{
    return { { "form", formWindow() }, { "dense", denseScreenshot() }, { "table9px", smallTable() },
        { "dark", darkAndLight() }, { "photographed", photographedScreen() },
        { "page4k", chartText(QSize(3840, 2160), 28) } };
}

// The tool on several kinds of screenshot against the tesseract program's
// read of the same file, each pair run side by side: the ratio of wall time
// per picture and its geometric mean ("ratio_geomean"), and the same for the
// processor time both used ("cpu_ratio_geomean").
void BM_ScreenshotsAgainstTesseractProgram(benchmark::State& state)
{
    const auto pictures = screenshots();
    QTemporaryDir dir;
    // $VEILBROOK_BENCH_PICTURES names a folder to keep the pictures in, to look at them or read them apart.
    const QString keep = qEnvironmentVariable("VEILBROOK_BENCH_PICTURES");
    if (!keep.isEmpty())
        for (const auto& [name, picture] : pictures)
            picture.save(keep + QLatin1Char('/') + QString::fromLatin1(name) + QStringLiteral(".png"));
    const QString tool = qEnvironmentVariable(
        "VEILBROOK_CLI", QCoreApplication::applicationDirPath() + QStringLiteral("/../cli/veilbrook"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    std::map<std::string, std::array<double, 4>> totals; // tesseract wall, tool wall, tesseract cpu, tool cpu
    for (auto _ : state) {
        double toolWall = 0;
        for (const auto& [name, picture] : pictures) {
            const QString input = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
            const QString output = dir.filePath(QStringLiteral("out.png"));
            if (!QFileInfo::exists(input))
                picture.save(input);
            double cpu = childrenCpuSeconds();
            const double read = secondsToRun(QStringLiteral("tesseract"), { input, QStringLiteral("-") }, environment);
            const double readCpu = childrenCpuSeconds() - cpu;
            cpu = childrenCpuSeconds();
            const double run = secondsToRun(tool, { QStringLiteral("--image"), input, output }, environment);
            const double runCpu = childrenCpuSeconds() - cpu;
            if (read < 0 || run < 0) {
                state.SkipWithError("the tesseract program or the tool did not run");
                return;
            }
            auto& total = totals[name];
            total[0] += read;
            total[1] += run;
            total[2] += readCpu;
            total[3] += runCpu;
            toolWall += run;
        }
        state.SetIterationTime(toolWall);
    }
    double logWall = 0, logCpu = 0;
    for (const auto& [name, total] : totals) {
        state.counters["ratio_" + name] = total[1] / total[0];
        state.counters["cpu_ratio_" + name] = total[3] / total[2];
        logWall += std::log(total[1] / total[0]);
        logCpu += std::log(total[3] / total[2]);
    }
    const auto count = static_cast<double>(totals.size());
    state.counters["ratio_geomean"] = std::exp(logWall / count);
    state.counters["cpu_ratio_geomean"] = std::exp(logCpu / count);
}

} // namespace

BENCHMARK(BM_ScreenshotsAgainstTesseractProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

BENCHMARK(BM_ToolRunAgainstTesseractProgram)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Processor time of each part of a pass, each run alone (ms, on every thread
// it uses), on one of the screenshots (argument: its place in the list).
void BM_PartsOfAPass(benchmark::State& state)
{
    const auto [name, screenshot] = screenshots()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(name);
    const SendableImage sendable(screenshot);
    (void)ImageRedactionPipeline { DetectionEngine(libraryDetectors()) }.detectRegions(screenshot);
    for (auto _ : state) {
        auto cpu = [](auto&& work) {
            const double start = processCpuSeconds();
            work();
            return 1000 * (processCpuSeconds() - start);
        };
        std::vector<OCRObservation> lines;
        state.counters["tesseract"]
            = cpu([&] { (void)TesseractTextRecognizer().recognize(screenshot, { QStringLiteral("en-US") }); });
        state.counters["recognizer"] = cpu([&] { lines = VisionTextRecognizer().recognize(screenshot); });
        QString text;
        state.counters["layout"] = cpu([&] {
            lines = OCRLayout::inReadingOrder(std::move(lines));
            text = OCRLayout(lines, QStringLiteral("\n")).text();
        });
        const DetectionEngine engine(libraryDetectors());
        state.counters["engine"] = cpu([&] { (void)engine.detect(DetectionInput::text(text)); });
        state.counters["faces"] = cpu([&] { (void)VisionFaceDetector().detect(DetectionInput::image(sendable), {}); });
        state.counters["codes"]
            = cpu([&] { (void)VisionBarcodeDetector().detect(DetectionInput::image(sendable), {}); });
        state.counters["paint"] = cpu([&] { (void)ImageRedactor().redact(screenshot, {}); });
    }
}
BENCHMARK(BM_PartsOfAPass)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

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
