// Inputs made to hurt the text road: JSON whose values are long, deep or never
// closed, timed through the JSON field detector, and the whole `veilbrook`
// tool over large inputs, with its peak memory per input byte. Figures are
// printed (counters), never asserted.
#include "VeilbrookKit/DetectionInput.h"
#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/JSONFieldDetector.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves it to the program to declare this variable. It is passed to posix_spawn so that the
// child inherits the environment.
extern char** environ;

namespace {

using namespace veilbrook;

// Each escape is two characters, a backslash and an n, that stand for one newline once decoded.
// 100,000 of them put 200,000 characters in front of the name, in JSON that is still well formed.
QString escapedName(int escapes)
{
    return QStringLiteral("{\"patient_name\": \"") + QStringLiteral("\\n").repeated(escapes)
        + QStringLiteral("Tessa Varnell\", \"ssn\": \"578-12-3409\"}");
}

// Balanced at any depth: 2 gives {"zip": [{"zip": ["10001"]}]}, with the single value at the
// innermost level.
QString nestedArrays(int depth)
{
    return QStringLiteral("{\"zip\": [").repeated(depth) + QStringLiteral("\"10001\"")
        + QStringLiteral("]}").repeated(depth);
}

// Each repeat opens one more array and none is closed, so a search for the closing bracket from
// any of them runs to the end of the text.
QString unclosedArrays(int times)
{
    return QStringLiteral("\"zip\": [").repeated(times);
}

void runJson(benchmark::State& state, const QString& text)
{
    const JSONFieldDetector detector;
    const DetectionInput input = DetectionInput::text(text);
    for (auto _ : state) {
        // Just IncompleteDetection is caught, so the work done up to the throw is what gets timed.
        // An exception of another type would end the program.
        try {
            benchmark::DoNotOptimize(detector.detect(input, {}));
        } catch (const IncompleteDetection& e) {
            benchmark::DoNotOptimize(e.found.size()); // the expected end for a value never closed
        }
    }
    // size() counts UTF-16 units, which equals the number of bytes here because the generated
    // texts are ASCII.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}

void BM_JsonField_HundredThousandEscapes(benchmark::State& state)
{
    runJson(state, escapedName(100000));
}
BENCHMARK(BM_JsonField_HundredThousandEscapes)->Unit(benchmark::kMillisecond);

void BM_JsonField_NestedIdentifierArrays(benchmark::State& state)
{
    runJson(state, nestedArrays(static_cast<int>(state.range(0))));
}
// The sizes are a factor of ten apart: a linear cost grows about tenfold between them, a quadratic
// one about a hundredfold.
BENCHMARK(BM_JsonField_NestedIdentifierArrays)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_JsonField_UnclosedArrays(benchmark::State& state)
{
    runJson(state, unclosedArrays(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_JsonField_UnclosedArrays)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The link in /proc resolves to this executable, so the path needs no Qt application object, and
// this program makes none. Run from /build/bench, it gives /build/bench/../cli/veilbrook.
QString toolPath()
{
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/../cli/veilbrook");
}

// Runs the tool on `input`; its exit status, and its peak resident memory in bytes.
std::pair<int, int64_t> runTool(const QByteArray& input)
{
    // The file is removed when this object goes out of scope, which is after the child has been
    // waited for.
    QTemporaryFile file;
    if (!file.open())
        return { -1, 0 };
    file.write(input);
    // The child opens the file by its name, so bytes still in this process's buffer would be
    // missing from its input.
    file.flush();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray in = QFile::encodeName(file.fileName());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.constData(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray program = QFile::encodeName(toolPath());
    char* argv[] = { const_cast<char*>(program.constData()), nullptr };
    pid_t pid = 0;
    // Returns an error number directly instead of setting errno. On failure there is no child to
    // wait for.
    const int spawned = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return { -1, 0 };
    int status = 0;
    rusage usage {};
    // wait4 gives the usage of this one child. RUSAGE_CHILDREN would give the largest of the
    // children so far, and a big early run would hide the later ones.
    if (wait4(pid, &status, 0, &usage) != pid)
        return { -1, 0 };
    // Linux reports ru_maxrss in units of 1024 bytes: 51,200 becomes 52,428,800 bytes, shown as 50
    // in peakMB. A child ended by a signal has no exit status and is given as -1.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, static_cast<int64_t>(usage.ru_maxrss) * 1024 };
}

QByteArray notes(int64_t bytes, bool oneLine)
{
    QByteArray out;
    out.reserve(bytes + 200);
    // Whole notes are added until the size is reached, so the result runs over by less than one
    // note, which the 200 spare bytes cover. The varying numbers stay four digits wide, from 1000
    // to 9999.
    for (int i = 0; out.size() < bytes; ++i) {
        out += "Pt Tessa Varnell, MRN: 0041" + QByteArray::number(1000 + i % 9000)
            + ", SSN 219-09-9999, seen 3/4/2024 for f/u HTN. Call 555-201-" + QByteArray::number(1000 + i % 9000) + ".";
        out += oneLine ? ' ' : '\n';
    }
    return out;
}

void reportTool(benchmark::State& state, const QByteArray& input)
{
    std::pair<int, int64_t> last;
    for (auto _ : state)
        last = runTool(input);
    state.counters["exit"] = last.first;
    state.counters["peakMB"] = static_cast<double>(last.second) / (1 << 20);
    // The peak includes what the process needs before it reads anything, so small inputs show a
    // higher figure. 200 MB for a 10 MB input gives 20.
    state.counters["peakBytesPerInputByte"] = static_cast<double>(last.second) / static_cast<double>(input.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * input.size());
}

void BM_Tool_Notes(benchmark::State& state)
{
    // The argument is in units of 1,048,576 bytes: 10 asks for 10,485,760.
    reportTool(state, notes(state.range(0) << 20, false));
}
BENCHMARK(BM_Tool_Notes)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Tool_OneLongLine(benchmark::State& state)
{
    reportTool(state, notes(state.range(0) << 20, true));
}
BENCHMARK(BM_Tool_OneLongLine)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Tool_CraftedJson(benchmark::State& state)
{
    // The three texts are built before the timed loop, whichever one is picked. Their order is
    // what the registered arguments 0 to 2 refer to.
    const QString texts[] = { escapedName(100000), nestedArrays(20000), unclosedArrays(40000) };
    reportTool(state, texts[state.range(0)].toUtf8());
}
// 0: a hundred thousand escapes, 1: identifier arrays 20,000 deep, 2: 40,000 unclosed arrays.
BENCHMARK(BM_Tool_CraftedJson)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
