/*
 * Exercises the command-line usage log against real files in temporary folders. Records are built
 * at fixed distances from one constant time, written through the log's own functions, then checked
 * both by loading them and by reading the raw bytes. Tests of damaged input plant the file
 * directly, going round the writer. Together they pin down a division of roles: loading leaves the
 * disk untouched, while append and retention may rewrite the log or move a damaged one aside.
 */
#include "VeilbrookKit/CLIUsageLog.h"

#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <limits>

using namespace veilbrook;
namespace Log = veilbrook::CLIUsageLog;

namespace {

// A constant time passed to retention in place of the real clock, so cutoffs and the timestamps
// expected in the file can be worked out exactly.
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0, 0), Qt::UTC);

// Ages count back from kNow, so record(30) is stamped 11:59:30. Each call draws a fresh id, which
// keeps two records of the same age distinct when compared.
CLIUsageRecord record(qint64 secondsAgo, QMap<QString, qint64> counts = { { "ssn", 1 } })
{
    return { QUuid::createUuid(), kNow.addSecs(-secondsAgo), OutputMode::redact, CLICommandKind::text, counts };
}

// A missing file and an empty one both give empty bytes, so a test that must tell them apart has
// to check the folder listing.
QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void put(const QString& path, const QByteArray& bytes)
{
    writeFileAtomically(path, bytes);
}

} // namespace

TEST(CLIUsageLog, AppendCreatesTheFolderAndKeepsFileOrder)
{
    QTemporaryDir dir;
    // This folder does not exist yet, so the first append has to create it.
    const QString folder = dir.filePath("group");
    const auto a = record(30), b = record(10, {});
    Log::append(a, folder);
    Log::append(b, folder);
    const auto records = Log::loadRecords(folder);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], a);
    EXPECT_EQ(records[1], b);
    EXPECT_EQ(b.totalCount(), 0);
    EXPECT_TRUE(read(folder + "/cli-history.json").contains("\"entityCounts\":{}"));
    EXPECT_TRUE(read(folder + "/cli-history.json").contains("\"timestamp\":\"2026-12-14T11:59:30Z\""));
}

TEST(CLIUsageLog, BadElementsAreSkippedAndAppendDropsThem)
{
    QTemporaryDir dir;
    const auto good = record(5);
    Log::append(good, dir.path());
    QByteArray text = read(dir.filePath("cli-history.json"));
    // Position 1 is just after the opening bracket, and the trailing comma joins the new element
    // to the good one. The array stays valid JSON; only the command "paint" makes this element
    // unreadable as a record.
    text.insert(1,
        R"({"id":"6B1C5C0E-4C1D-4E7A-9C43-1B0C1E7A7A11","timestamp":"2026-12-14T11:00:00Z","mode":"redact","command":"paint","entityCounts":{}},)");
    put(dir.filePath("cli-history.json"), text);
    EXPECT_EQ(Log::loadRecords(dir.path()).size(), 1u);
    // Retention that drops nothing leaves the file byte for byte.
    Log::applyRetention(7, kNow, dir.path());
    EXPECT_EQ(read(dir.filePath("cli-history.json")), text);
    // Append writes the list anew from the records it could read, so the bad element disappears
    // here although retention left it in place.
    Log::append(record(1), dir.path());
    EXPECT_FALSE(read(dir.filePath("cli-history.json")).contains("paint"));
    EXPECT_EQ(Log::loadRecords(dir.path()).size(), 2u);
}

TEST(CLIUsageLog, RetentionKeepsTheCutoffAndTreatsNonPositiveDaysAsThree)
{
    QTemporaryDir dir;
    // Seven days are 604800 seconds. A record exactly that old is kept, and one second more puts
    // it past the cutoff.
    const auto atCutoff = record(7 * 86400), older = record(7 * 86400 + 1);
    Log::append(older, dir.path());
    Log::append(atCutoff, dir.path());
    const auto kept = Log::applyRetention(7, kNow, dir.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0], atCutoff);
    EXPECT_EQ(Log::loadRecords(dir.path()).size(), 1u);

    QTemporaryDir dir2;
    Log::append(record(2 * 86400), dir2.path());
    Log::append(record(4 * 86400), dir2.path());
    // With 0 days read as 3, the record two days old stays and the one four days old goes.
    EXPECT_EQ(Log::applyRetention(0, kNow, dir2.path()).size(), 1u);
}

TEST(CLIUsageLog, DamagedLogsAreMovedAsideByWritersOnly)
{
    // Three kinds of damage: an empty file, valid JSON whose top level is not an array, and text
    // that is not JSON.
    for (const QByteArray& damaged : { QByteArray(), QByteArray("{\"a\":1}"), QByteArray("not json") }) {
        QTemporaryDir dir;
        // Taking the first side name forces the move to use ".2" and shows that an earlier side
        // file is kept.
        put(dir.filePath("cli-history.json.corrupt"), "older");
        put(dir.filePath("cli-history.json"), damaged);
        EXPECT_TRUE(Log::loadRecords(dir.path()).empty());
        EXPECT_EQ(read(dir.filePath("cli-history.json")), damaged); // reading never moves it
        EXPECT_TRUE(Log::applyRetention(3, kNow, dir.path()).empty());
        EXPECT_EQ(read(dir.filePath("cli-history.json")), "[]");
        EXPECT_EQ(read(dir.filePath("cli-history.json.corrupt")), "older");
        EXPECT_EQ(read(dir.filePath("cli-history.json.corrupt.2")), damaged);
    }
}

// When the damaged log cannot be moved aside (here every side name is taken),
// neither writer replaces it: retention and append fail and write nothing.
TEST(CLIUsageLog, ADamagedLogThatCannotBeMovedAsideIsNeverOverwritten)
{
    QTemporaryDir dir;
    const QByteArray damaged = "[{\"id\": truncated";
    put(dir.filePath("cli-history.json"), damaged);
    put(dir.filePath("cli-history.json.corrupt"), "older");
    // Numbering starts at 2 because the first side name has no number. With these 999 files every
    // name up to ".1000" is taken.
    for (int n = 2; n <= 1000; ++n)
        put(dir.filePath(QStringLiteral("cli-history.json.corrupt.%1").arg(n)), "older");
    EXPECT_THROW(Log::applyRetention(3, kNow, dir.path()), FileError);
    EXPECT_EQ(read(dir.filePath("cli-history.json")), damaged);
    EXPECT_THROW(Log::append(record(1), dir.path()), FileError);
    EXPECT_EQ(read(dir.filePath("cli-history.json")), damaged);
    EXPECT_EQ(read(dir.filePath("cli-history.json.corrupt")), "older");
}

TEST(CLIUsageLog, AHugeRetentionKeepsEverything)
{
    QTemporaryDir dir;
    Log::append(record(400LL * 86400), dir.path());
    // The largest int in days, turned into seconds, no longer fits an int. A cutoff that wrapped
    // round could land in the future and drop this 400-day-old record.
    EXPECT_EQ(Log::applyRetention(std::numeric_limits<int>::max(), kNow, dir.path()).size(), 1u);
}

TEST(CLIUsageLog, MissingLogCreatesNothing)
{
    QTemporaryDir dir;
    EXPECT_TRUE(Log::loadRecords(dir.path()).empty());
    EXPECT_TRUE(Log::applyRetention(3, kNow, dir.path()).empty());
    EXPECT_NO_THROW(Log::clearRecords(dir.path()));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(CLIUsageLog, ConfigReadsOnlyABooleanSwitch)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("new");
    EXPECT_FALSE(Log::loadConfig(folder));
    Log::writeConfig({ true }, folder);
    EXPECT_EQ(Log::loadConfig(folder), CLILogConfig { true });
    EXPECT_EQ(read(folder + "/cli-config.json"), R"({"loggingEnabled":true})");
    // A string is not accepted for the switch, so this reads the same as the missing file above.
    put(folder + "/cli-config.json", R"({"loggingEnabled":"yes"})");
    EXPECT_FALSE(Log::loadConfig(folder));
}

TEST(CLIUsageLog, ConcurrentAppendsLoseNothing)
{
    QTemporaryDir dir;
    std::vector<std::future<void>> runs;
    // The async policy forces real threads instead of deferred calls, and i is copied because the
    // loop goes on changing it. Appends that read and rewrote the file without excluding each
    // other would lose records.
    for (int i = 0; i < 200; ++i)
        runs.push_back(std::async(std::launch::async, [&, i] { Log::append(record(i), dir.path()); }));
    for (auto& r : runs)
        r.get();
    // The get() calls above wait for each append and rethrow its exception, so the count is taken
    // only after all 200 have succeeded.
    EXPECT_EQ(Log::loadRecords(dir.path()).size(), 200u);
}

TEST(CLIUsageLog, CraftedCountsDoNotOverflow)
{
    // The largest qint64 plus 5 would overflow, so the total stops at the maximum.
    const auto r = record(0, { { "a", std::numeric_limits<qint64>::max() }, { "b", 5 } });
    EXPECT_EQ(r.totalCount(), std::numeric_limits<qint64>::max());
}

TEST(CLIUsageLog, AdoptionCopiesWithoutOverwriting)
{
    QTemporaryDir dir;
    const QString from = dir.filePath("old"), to = dir.filePath("new");
    QDir().mkpath(from);
    QDir().mkpath(to);
    put(from + "/cli-config.json", "cfg");
    put(from + "/cli-history.json", "old-log");
    // The history exists on both sides, so it must be reported as already present and keep its new
    // content, while the config is free to be copied.
    put(to + "/cli-history.json", "new-log");
    const auto result = Log::adoptLegacyContainer(from, to);
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_EQ(result.alreadyPresent, QStringList { "cli-history.json" });
    EXPECT_EQ(read(to + "/cli-config.json"), "cfg");
    EXPECT_EQ(read(to + "/cli-history.json"), "new-log");
    // The source is still there afterwards: adoption copies and does not move.
    EXPECT_EQ(read(from + "/cli-history.json"), "old-log");
    // With the same folder on both sides there is nothing to adopt, and the files are not reported
    // as already present.
    const auto same = Log::adoptLegacyContainer(from, from);
    EXPECT_TRUE(same.failed.isEmpty() && same.alreadyPresent.isEmpty());
}
