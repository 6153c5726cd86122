// Stitching a scrolling capture: 60 full-HD frames, each scrolled by a fifth
// of its height (80 % overlap), on one thread. The target is a median of at
// most one second. The accumulator's cost per offered frame is measured too.
#include "VeilbrookAppKit/FrameAccumulator.h"
#include "VeilbrookAppKit/ScrollingStitcher.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace veilbrook;

namespace {

// Cuts one tall synthetic page into overlapping frames, then times how the stitcher joins them
// again and how the accumulator takes them one by one. frames() slices the output of page() at
// multiples of step, so the right answer is known: a picture of the page's full height with no
// uncertain seam. Both benchmarks build their input before the timed loop, and the stitching loop
// ends with an error if the result differs.
constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int frameCount = 60;
constexpr int step = frameHeight / 5;

// A page with detail in both directions, so that only the true overlap
// matches.
QImage page(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = image.scanLine(y);
        const double down = 255.0 * y / (height - 1) + 12.75 * std::sin(y / 7.0);
        for (int x = 0; x < width; ++x) {
            // Near the top and bottom of the page the sum leaves the range of a byte, so it is
            // clamped before it is narrowed.
            const int value = std::clamp(int(down + 20 * std::sin(x / 50.0)), 0, 255);
            row[x * 4 + 0] = std::uint8_t(value);
            row[x * 4 + 1] = std::uint8_t(255 - value);
            row[x * 4 + 2] = std::uint8_t((value + x) % 256);
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

std::vector<QImage> frames()
{
    // The last frame starts at 59 * 216 = 12744 and ends at 13824, the page's height, so no copy
    // reaches past the image.
    const int height = frameHeight + (frameCount - 1) * step;
    const QImage tall = page(frameWidth, height);
    std::vector<QImage> result;
    for (int i = 0; i < frameCount; ++i)
        result.push_back(tall.copy(0, i * step, frameWidth, frameHeight));
    return result;
}

void BM_Stitch60FullHDFrames(benchmark::State& state)
{
    const std::vector<QImage> input = frames();
    const int expectedHeight = frameHeight + (frameCount - 1) * step;
    for (auto _ : state) {
        const auto result = ScrollingStitcher::stitchFrames(input);
        if (!result.image || result.image->height() != expectedHeight || result.uncertainSeams != 0) {
            state.SkipWithError("the frames did not stitch back into the page");
            break;
        }
        benchmark::DoNotOptimize(result.image->constBits());
    }
}
BENCHMARK(BM_Stitch60FullHDFrames)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

void BM_AccumulatorOffer(benchmark::State& state)
{
    const std::vector<QImage> input = frames();
    std::size_t next = 0;
    // The first and third arguments are scaled for a thousand rounds of the 60 frames. The third
    // is about 1.24e11, hence the 64-bit cast before the multiplication.
    FrameAccumulator accumulator(frameCount * 1000, FrameAccumulator::defaultMoveThreshold,
        std::int64_t(frameCount) * 1000 * frameWidth * frameHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(accumulator.accept(input[next]));
        next = (next + 1) % input.size();
    }
}
BENCHMARK(BM_AccumulatorOffer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The platform is read when the application object is built, so it must be set before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
