// The text road: the library's detector list and the text redactor over the
// labelled evaluation texts (each text on its own, as the command-line tool
// sees them, and all of them as one document), each detector alone, and the
// start-up of the `veilbrook` tool on a one-line input.
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace {

using namespace veilbrook;

const QStringList& evalTexts()
{
    static const QStringList texts = [] {
        QStringList out;
        // $VEILBROOK_EVAL_DIR, else the shared folder beside the source tree.
        QString dir = qEnvironmentVariable("VEILBROOK_EVAL_DIR");
        if (dir.isEmpty())
            dir = QStringLiteral(VEILBROOK_SOURCE_DIR "/../shared/eval");
        QFile file(dir + QStringLiteral("/synth_dataset_v2.json"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const auto samples = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        if (!samples.is_array())
            return out;
        for (const auto& sample : samples)
            out << QString::fromStdString(sample.value("full_text", std::string()));
        return out;
    }();
    return texts;
}

int64_t utf8Bytes(const QStringList& texts)
{
    int64_t n = 0;
    for (const QString& t : texts)
        n += t.toUtf8().size();
    return n;
}

bool haveTexts(benchmark::State& state)
{
    if (!evalTexts().isEmpty())
        return true;
    state.SkipWithError("no evaluation texts: set VEILBROOK_EVAL_DIR to the folder of synth_dataset_v2.json");
    return false;
}

const std::vector<EntityDetectorPtr>& detectors()
{
    static const std::vector<EntityDetectorPtr> list = libraryDetectors();
    return list;
}

void BM_PipelinePerText(benchmark::State& state)
{
    if (!haveTexts(state))
        return;
    const RedactionPipeline pipeline { DetectionEngine(detectors()) };
    size_t tokens = 0;
    for (auto _ : state)
        for (const QString& text : evalTexts())
            tokens += pipeline.run(text, OutputMode::redact).entities.size();
    benchmark::DoNotOptimize(tokens);
    state.SetBytesProcessed(state.iterations() * utf8Bytes(evalTexts()));
    state.counters["texts"] = evalTexts().size();
    state.counters["detectors"] = double(detectors().size());
}

void BM_PipelineOneDocument(benchmark::State& state)
{
    if (!haveTexts(state))
        return;
    const QString document = evalTexts().join(QStringLiteral("\n\n"));
    const RedactionPipeline pipeline { DetectionEngine(detectors()) };
    for (auto _ : state)
        benchmark::DoNotOptimize(pipeline.run(document, OutputMode::redact).entities.size());
    state.SetBytesProcessed(state.iterations() * document.toUtf8().size());
}

// Each detector of the list alone over every text; the argument is its place in the list.
void BM_DetectorPerText(benchmark::State& state)
{
    if (!haveTexts(state))
        return;
    const auto index = static_cast<size_t>(state.range(0));
    if (index >= detectors().size()) {
        state.SkipWithError("no detector at this place of the list");
        return;
    }
    const EntityDetector& detector = *detectors()[index];
    state.SetLabel(rawValue(detector.source()).toStdString());
    for (auto _ : state)
        for (const QString& text : evalTexts())
            benchmark::DoNotOptimize(detector.detect(DetectionInput::text(text), {}).size());
    state.SetBytesProcessed(state.iterations() * utf8Bytes(evalTexts()));
}

// Each detector of the list alone over all the texts as one document; the argument is its place in the list.
void BM_DetectorOneDocument(benchmark::State& state)
{
    if (!haveTexts(state))
        return;
    const auto index = static_cast<size_t>(state.range(0));
    if (index >= detectors().size()) {
        state.SkipWithError("no detector at this place of the list");
        return;
    }
    const EntityDetector& detector = *detectors()[index];
    state.SetLabel(rawValue(detector.source()).toStdString());
    const QString document = evalTexts().join(QStringLiteral("\n\n"));
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.detect(DetectionInput::text(document), {}).size());
    state.SetBytesProcessed(state.iterations() * document.toUtf8().size());
}

// Each rule of the bundled rules alone over every text; the argument is its place.
void BM_RulePerText(benchmark::State& state)
{
    if (!haveTexts(state))
        return;
    Ruleset rules = Ruleset::bundled();
    const auto index = static_cast<size_t>(state.range(0));
    if (index >= rules.rules.size()) {
        state.SkipWithError("no rule at this place of the list");
        return;
    }
    state.SetLabel(rules.rules[index].type.toStdString());
    rules.rules = { rules.rules[index] };
    const RegexRulesetDetector detector(rules);
    for (auto _ : state)
        for (const QString& text : evalTexts())
            benchmark::DoNotOptimize(detector.detect(DetectionInput::text(text), {}).size());
    state.SetBytesProcessed(state.iterations() * utf8Bytes(evalTexts()));
}

// What the rules cost at start-up: reading, decoding and compiling the resource.
void BM_RulesLoadAndCompile(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_shared<RegexRulesetDetector>(Ruleset::bundled()));
}

// What the whole detector list costs at start-up.
void BM_DetectorListBuild(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(libraryDetectors());
}

QString toolPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/../cli/veilbrook");
}

void BM_ToolStartupOneLine(benchmark::State& state)
{
    if (!QFileInfo(toolPath()).isExecutable()) {
        state.SkipWithError("the veilbrook tool is not built beside the benchmarks");
        return;
    }
    for (auto _ : state) {
        QProcess tool;
        tool.start(toolPath(), {});
        tool.write("SSN 123-45-6789, MRN: 00412345\n");
        tool.closeWriteChannel();
        if (!tool.waitForFinished(30000) || tool.exitCode() != 0) {
            state.SkipWithError("the tool failed");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_PipelinePerText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PipelineOneDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorPerText)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorOneDocument)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulePerText)->DenseRange(0, 15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RulesLoadAndCompile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectorListBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolStartupOneLine)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
