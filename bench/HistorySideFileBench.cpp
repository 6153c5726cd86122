// Seals a large clip into the history's videos folder and opens it back into
// the scratch folder, reporting the time taken and the process's peak
// resident memory, which must stay far below the clip's size.
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/SecretKeyStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace veilbrook;

namespace {

double peakResidentMiB()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A sparse file: the clip's size without using the disk for it.
void makeSparseFile(const QString& path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, size) != 0)
        throw std::runtime_error("cannot create the source clip");
    ::close(fd);
}

void SealAndOpenSideFile(benchmark::State& state)
{
    QTemporaryDir root;
    qputenv("XDG_DATA_HOME", QFile::encodeName(root.filePath("data")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root.filePath("cache")));
    InMemoryKeyStore keys(QByteArray(32, 'k'));
    HistoryStore store(keys);
    const qint64 size = state.range(0);
    const double before = peakResidentMiB();

    for (auto _ : state) {
        state.PauseTiming();
        const QString source = root.filePath("clip.mov");
        makeSparseFile(source, size);
        state.ResumeTiming();

        store.writeEncryptedSidecar(source, "bench.mov");
        const std::optional<QString> copy = store.decryptedSidecarURL("bench.mov");

        state.PauseTiming();
        if (!copy || QFileInfo(*copy).size() != size)
            state.SkipWithError("the opened copy is not the clip");
        else
            QFile::remove(*copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * size * 2);
    state.counters["clip_MiB"] = static_cast<double>(size) / (1 << 20);
    state.counters["peak_rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = peakResidentMiB();
}

} // namespace

BENCHMARK(SealAndOpenSideFile)->Arg(qint64(1) << 30)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
