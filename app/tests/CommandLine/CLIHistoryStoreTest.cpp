/*
 * Tests the store of logged runs against real files in temporary folders, with the folder and the
 * clock passed in as functions. Records reach the disk through CLIUsageLog, and refresh brings
 * them into the store.
 */
#include "CommandLine/CLIHistoryStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veilbrook;

namespace {
const QDateTime kNow(QDate(2026, 12, 14), QTime(12, 0), Qt::UTC);

CLIUsageRecord at(const QDateTime& t)
{
    return { QUuid::createUuid(), t, OutputMode::redact, CLICommandKind::text, {} };
}

CLIHistoryStore storeIn(const QString& folder)
{
    return CLIHistoryStore([folder] { return std::optional<QString>(folder); }, [] { return kNow; });
}
} // namespace

TEST(CLIHistoryStore, RefreshSortsNewestFirstAndAppliesRetention)
{
    QTemporaryDir dir;
    const auto ten = at(kNow.addSecs(-2 * 3600)), twelve = at(kNow), eleven = at(kNow.addSecs(-3600));
    const auto old = at(kNow.addDays(-5));
    // Appended out of order, so the sorted result cannot come from the order in the file.
    for (const auto& r : { ten, old, twelve, eleven })
        CLIUsageLog::append(r, dir.path());
    auto store = storeIn(dir.path());
    store.refresh(3);
    ASSERT_EQ(store.records().size(), 3u);
    EXPECT_EQ(store.records()[0], twelve);
    EXPECT_EQ(store.records()[1], eleven);
    EXPECT_EQ(store.records()[2], ten);
    // The refresh also prunes the log on disk: the run from five days ago is gone there too.
    EXPECT_EQ(CLIUsageLog::loadRecords(dir.path()).size(), 3u);
    EXPECT_FALSE(store.loggingEnabled());

    QSignalSpy records(&store, &CLIHistoryStore::recordsChanged);
    QSignalSpy logging(&store, &CLIHistoryStore::loggingEnabledChanged);
    store.refresh(3);
    // A refresh that changes nothing sends neither signal.
    EXPECT_EQ(records.count() + logging.count(), 0);
}

TEST(CLIHistoryStore, LoggingSwitchCreatesTheContainerAndSpringsBackOnFailure)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("group");
    auto store = storeIn(folder);
    store.setLogging(true);
    EXPECT_TRUE(store.loggingEnabled());
    EXPECT_EQ(CLIUsageLog::loadConfig(folder), CLILogConfig { true });

    // Root ignores permission bits, so the refused write cannot be staged for it. Logging is first
    // switched off to give the failing switch something to change, and the folder's mode is
    // restored for the cleanup.
    if (::geteuid() != 0) {
        store.setLogging(false);
        ::chmod(QFile::encodeName(folder).constData(), 0500);
        store.setLogging(true);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        EXPECT_FALSE(store.loggingEnabled());
    }
}

TEST(CLIHistoryStore, NoContainerMeansEmptyAndOff)
{
    CLIHistoryStore store([] { return std::optional<QString>(); }, [] { return kNow; });
    EXPECT_FALSE(store.isAvailable());
    store.setLogging(true);
    EXPECT_FALSE(store.loggingEnabled());
    store.refresh(3);
    EXPECT_TRUE(store.records().empty());
}
