// Throughput of the name tagger and the two name detectors on English prose
// with names, places and clinical shorthand.
#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/NameEntityDetector.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

using namespace veilbrook;

// Cycles through the fixed sentences until the text has at least `bytes` UTF-16 units. It uses no
// randomness, so equal sizes give identical text and the benchmarks can be compared with each
// other.
QString prose(qsizetype bytes)
{
    static const char* sentences[] = {
        "Patient John Smith was seen by Dr. Patel on Tuesday for follow-up of hypertension.",
        "She lives in Toronto with her husband, David Okafor, and two children.",
        "Spoke with his daughter Mary about the discharge plan; she agreed to call the clinic.",
        "Started metformin 500 mg twice daily and referred to St. Mary's Hospital for imaging.",
        "The patient denies chest pain, shortness of breath or palpitations since the last visit.",
        "Name: Iva D. Grusova\nAddress: 12 Rose Lane, Springfield\nPhone: 555 0100",
        "Family history: mother with Addison's disease, father scored low on the Marwick Mood Inventory-II.",
        "Mrs. O'Neil reports that Ludwig van Beethoven's symphonies help her sleep.",
        "They had 6: Katerina, James, Christopher, Jennifer, Emily and Michael.",
        "follow up with patricia desrosiers in a couple of months at the University of Toronto.",
        "Regards,\nTom Baker, RN\nWard 4B",
        "Will you call me tomorrow about the results from Park and Mann Laboratories?",
    };
    QString out;
    // The loop only ends after a whole sentence, so the text can run past `bytes`; the extra 200
    // holds that last sentence and its separator without a reallocation.
    out.reserve(bytes + 200);
    for (std::size_t i = 0; out.size() < bytes; ++i) {
        out += QString::fromUtf8(sentences[i % std::size(sentences)]);
        // A blank line follows every fifth sentence. As 5 does not divide the 12 sentences, the
        // breaks move: i = 4, 9 and 14 end paragraphs after sentences 4, 9 and 2, and the pattern
        // repeats after 60.
        out += i % 5 == 4 ? QStringLiteral("\n\n") : QStringLiteral(" ");
    }
    return out;
}

void BM_LexiconNameTagger(benchmark::State& state)
{
    // Fetched before the timed loop, so that setup stays out of the throughput.
    const auto tagger = NameEntityDetector::libraryTagger();
    const QString text = prose(state.range(0));
    const auto utf8 = text.toUtf8().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(tagger->tokens(text));
    // Bytes are counted as UTF-8, not as QString's two-byte units.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8);
}
// 64 KiB and 1 MiB: with linear cost the second takes about 16 times as long at the same
// throughput.
BENCHMARK(BM_LexiconNameTagger)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_NameEntityDetector(benchmark::State& state)
{
    const NameEntityDetector detector;
    const auto input = DetectionInput::text(prose(state.range(0)));
    // The prose was a temporary, so its size is read back from the input.
    const auto utf8 = input.textValue()->toUtf8().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detect(input, {}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8);
}
BENCHMARK(BM_NameEntityDetector)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

// Runs on the same 64 KiB text as BM_NameEntityDetector, so their rates compare directly.
void BM_CommonNameDetector(benchmark::State& state)
{
    const CommonNameDetector detector;
    const auto input = DetectionInput::text(prose(state.range(0)));
    const auto utf8 = input.textValue()->toUtf8().size();
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detect(input, {}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * utf8);
}
BENCHMARK(BM_CommonNameDetector)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
