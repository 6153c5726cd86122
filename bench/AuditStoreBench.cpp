// Cost of recording one audited event (append in place, synchronised, verify
// the new link) and of loading a log, by log size.
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookKit/SecretKeyStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace veilbrook;

namespace {

// Each call makes a new key store around the same 32-byte key, so a later call with the same
// folder and anchor reopens what an earlier one wrote.
std::unique_ptr<AuditStore> openStore(const QString& folder, const std::shared_ptr<InMemoryAuditAnchor>& anchor)
{
    return std::make_unique<AuditStore>(std::make_shared<InMemoryKeyStore>(QByteArray(32, 'k')), folder, anchor);
}

void recordOne(AuditStore& store, std::int64_t count)
{
    for (std::int64_t i = 0; i < count; ++i)
        store.record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact,
            { { QStringLiteral("name"), 1 } }, QString(64, QLatin1Char('a')));
}

void BM_RecordIntoLogOfSize(benchmark::State& state)
{
    // Declared before the store, so the folder is removed only after the store is destroyed.
    QTemporaryDir dir;
    auto anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
    auto store = openStore(dir.path(), anchor);
    // Build the file once through the store's own rewrite path: fast, and the
    // same bytes as many single appends.
    auto seed = std::make_shared<AuditLog>();
    for (std::int64_t i = 0; i < state.range(0); ++i)
        seed->append(QStringLiteral("text"), QStringLiteral("deterministic"), OutputMode::redact, AuditAction::copy,
            { { QStringLiteral("name"), 1 } }, QString(64, QLatin1Char('a')), std::nullopt,
            QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    if (state.range(0) > 0) { // an empty rewrite is the magic alone, which reads as torn
        store->persistence()->rewrite(*seed, true, false);
        // Reopening makes the store load the seeded file. The new store is built before the
        // assignment destroys the old one.
        store = openStore(dir.path(), anchor);
    }
    // The log grows while it is timed, so the argument is only the starting size: from 1000
    // entries, the 500th iteration appends to a log of 1499.
    for (auto _ : state)
        recordOne(*store, 1);
    // Read once after the timed loop; reported as 1 or 0.
    state.counters["verified"] = store->isVerified();
}
BENCHMARK(BM_RecordIntoLogOfSize)->Arg(0)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_LoadLogOfSize(benchmark::State& state)
{
    QTemporaryDir dir;
    auto anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
    {
        // This scope destroys the writing store before timing starts, while the folder and anchor
        // live on for the loads.
        auto store = openStore(dir.path(), anchor);
        auto seed = std::make_shared<AuditLog>();
        for (std::int64_t i = 0; i < state.range(0); ++i)
            seed->append(QStringLiteral("text"), QStringLiteral("deterministic"), OutputMode::redact, AuditAction::copy,
                { { QStringLiteral("name"), 1 } }, QString(64, QLatin1Char('a')), std::nullopt,
                QDateTime::currentDateTimeUtc(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        store->persistence()->rewrite(*seed, true, false);
    }
    // The temporary store dies within the iteration, so the time covers its destruction as well as
    // the load.
    for (auto _ : state)
        benchmark::DoNotOptimize(openStore(dir.path(), anchor));
}
// No zero size here, because the rewrite above is unconditional and an empty one reads as torn.
BENCHMARK(BM_LoadLogOfSize)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
