// Cost of the finishing steps of an exported image, by image size: the marks
// (the video export draws them on every frame), the framing with its soft
// shadow, and the watermark.
#include "VeilbrookAppKit/ImageAnnotator.h"
#include "VeilbrookAppKit/ImageComposer.h"
#include "VeilbrookAppKit/Watermark.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace veilbrook;

namespace {

QImage screenshot(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(QColor(235, 238, 242));
    return image;
}

// Positions are fractions of the size, so the layout scales with the image: at 1920 by 1080 the
// arrow runs from (192, 864) to (768, 432). The order of the marks matters, because
// BM_AnnotateFrameOneKind picks them by index.
std::vector<Annotation> typicalMarks(int width, int height)
{
    std::vector<Annotation> marks;
    auto add = [&](Annotation::Kind kind, QPointF start, QPointF end, QString text = {}) {
        Annotation a;
        a.id = QUuid::createUuid();
        a.kind = kind;
        a.start = start;
        a.end = end;
        a.text = std::move(text);
        a.color = RGBA(0.9, 0.1, 0.1, 1);
        a.fontName = QStringLiteral("Helvetica");
        marks.push_back(std::move(a));
    };
    add(Annotation::Kind::arrow, { width * 0.1, height * 0.8 }, { width * 0.4, height * 0.4 });
    add(Annotation::Kind::box, { width * 0.5, height * 0.2 }, { width * 0.8, height * 0.4 });
    // The text and the counter are placed by their start point alone; their end stays at (0, 0).
    add(Annotation::Kind::text, { width * 0.1, height * 0.1 }, {}, QStringLiteral("Look here"));
    add(Annotation::Kind::counter, { width * 0.6, height * 0.6 }, {}, QStringLiteral("1"));
    add(Annotation::Kind::highlight, { width * 0.2, height * 0.5 }, { width * 0.6, height * 0.55 });
    add(Annotation::Kind::blur, { width * 0.7, height * 0.7 }, { width * 0.9, height * 0.9 });
    return marks;
}

void BM_AnnotateFrame(benchmark::State& state)
{
    // The two arguments of a registered size arrive as range(0), the width, and range(1), the
    // height. Image and marks are built before the loop, so the time is that of drawing alone.
    const int width = int(state.range(0)), height = int(state.range(1));
    const QImage image = screenshot(width, height);
    const auto marks = typicalMarks(width, height);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageAnnotator::draw(marks, image));
}

void BM_AnnotateFrameOneKind(benchmark::State& state)
{
    const QImage image = screenshot(1920, 1080);
    const auto marks = typicalMarks(1920, 1080);
    // The index must stay below the number of marks that typicalMarks returns, which is six.
    const std::vector<Annotation> one { marks[std::size_t(state.range(0))] };
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageAnnotator::draw(one, image));
}
// One run per index: 0 arrow, 1 box, 2 text, 3 counter, 4 highlight, 5 blur. A mark added to
// typicalMarks needs a wider range here to be timed by itself.
BENCHMARK(BM_AnnotateFrameOneKind)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_ComposeWithSoftShadow(benchmark::State& state)
{
    const QImage image = screenshot(int(state.range(0)), int(state.range(1)));
    const GradientBackdrop& backdrop = *Backgrounds::preset(QStringLiteral("ocean"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageComposer::compose(image, backdrop, 0.08, 0.025, true, Shadow::soft()));
}

void BM_Watermark(benchmark::State& state)
{
    const QImage image = screenshot(int(state.range(0)), int(state.range(1)));
    // Just the text is given. The source image is const, so each pass stamps a clean screenshot
    // and not the result of the pass before.
    const Watermark::Content content { std::nullopt, QStringLiteral("Confidential — example.org") };
    for (auto _ : state)
        benchmark::DoNotOptimize(Watermark::stamp(image, content));
}

} // namespace

// The larger frame has 2.25 times the pixels of the smaller (2,073,600 against 921,600), so a cost
// that follows the area grows by about that factor, and a fixed cost by less.
BENCHMARK(BM_AnnotateFrame)->Args({ 1280, 720 })->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);
// About 1.0, 5.2 and 12 million pixels, which shows how the cost grows with the area.
BENCHMARK(BM_ComposeWithSoftShadow)
    ->Args({ 1280, 800 })
    ->Args({ 2880, 1800 })
    ->Args({ 4000, 3000 })
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Watermark)->Args({ 1920, 1080 })->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Painting text needs a QGuiApplication, since Qt's font database depends on it; the
    // benchmarks therefore run while this object is alive.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
