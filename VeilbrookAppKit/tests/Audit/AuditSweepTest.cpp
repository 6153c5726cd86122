// Long sweeps over the audit trail, run by hand (they are disabled in the
// suite): random damage to a written log, and writers killed at random while
// they append. Each prints its counts.
//
//   VEILBROOK_SWEEP_ROUNDS=500 ./VeilbrookAppKitTests --gtest_also_run_disabled_tests \
//       --gtest_filter='AuditSweep.DISABLED_*'
#include "Support/AuditTestSupport.h"
#include "Support/AuditTrailSupport.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookAppKit/KeychainAuditAnchor.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <set>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// An unset, unparsable, zero or negative VEILBROOK_SWEEP_ROUNDS gives the fallback, since
// qEnvironmentVariableIntValue returns 0 when it finds no usable number.
int rounds(int fallback)
{
    const int n = qEnvironmentVariableIntValue("VEILBROOK_SWEEP_ROUNDS");
    return n > 0 ? n : fallback;
}

// The order of the questions matters: chainHolds is asked only once isVerified has said no, so it
// separates doubt about completeness from a real break. The damage sweep compares against the
// literal "broken", so that word must stay the same in both places.
const char* shown(const AuditStore& store)
{
    return store.isVerified() ? "intact" : store.chainHolds() ? "intact, entries may be missing" : "broken";
}

// Each call builds its own key store from auditKey(), so two stores opened one after the other
// share only the folder and the anchor. A caller that wants a later start to see the head left by
// an earlier one must pass the same anchor again.
std::unique_ptr<AuditStore> openStore(const QString& folder, std::shared_ptr<AuditAnchorStore> anchor)
{
    return std::make_unique<AuditStore>(
        std::make_shared<InMemoryKeyStore>(auditKey()), folder, std::move(anchor), nullptr,
        [] { return QDateTime::currentDateTimeUtc(); }, [] { return QString(); });
}

} // namespace

TEST(AuditSweep, DISABLED_Damage)
{
    constexpr int kEntries = 60;
    QTemporaryDir base;
    QByteArray healthy;
    QString head;
    // Runs parallel to the records found below: hashes[i] is the hash of the entry sealed in
    // records[i].
    std::vector<QString> hashes;
    {
        auto anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
        auto store = openStore(base.path(), anchor);
        for (int i = 0; i < kEntries; ++i)
            recordCopy(*store, i);
        // File bytes and head hash are both taken after the last append, so they describe the same
        // log. Each round damages a copy of these bytes and starts its anchor at this head.
        healthy = readAll(QDir(base.path()).filePath(QStringLiteral("audit.json")));
        head = store->log()->headHash();
        for (const AuditEntry& e : store->log()->entries())
            hashes.push_back(e.entryHash());
    }
    std::vector<std::pair<qsizetype, qsizetype>> records; // [start, end) of each record
    // Records start at offset 8, each a four-byte big-endian length followed by that many bytes.
    // With length bytes 00 00 01 2C (300), the first record is [8, 312) and the next one starts at
    // 312.
    for (qsizetype at = 8; at < healthy.size();) {
        // Read as unsigned so that a length byte of 0x80 or more is not sign-extended.
        const auto* b = reinterpret_cast<const unsigned char*>(healthy.constData() + at);
        const qsizetype length = (qsizetype(b[0]) << 24) | (qsizetype(b[1]) << 16) | (qsizetype(b[2]) << 8) | b[3];
        records.push_back({ at, at + 4 + length });
        at += 4 + length;
    }
    // One record per entry is what lets an index into records also serve as an index into hashes.
    ASSERT_EQ(records.size(), std::size_t(kEntries));

    auto* random = QRandomGenerator::global();
    std::map<std::string, int> statesFirst, statesLater, kinds;
    // Totals over all rounds. Only lostIntact and foreign are asserted to be zero at the end; the
    // others are there to be printed.
    qint64 confirmed = 0, untouched = 0, kept = 0, shownLater = 0, lostIntact = 0, foreign = 0, setAsideExact = 0,
           torn = 0;
    const int n = rounds(300);
    for (int round = 0; round < n; ++round) {
        QByteArray damaged = healthy;
        // The stretch of the original bytes the damage touches: [a, b), or an
        // insertion at a when b == a.
        qsizetype a = 0, b = 0;
        std::string kind;
        switch (random->bounded(6)) {
        case 0: {
            kind = "flipped bytes";
            // Starts from 0, so this kind and the zeroed span can also hit the eight bytes before
            // the first record. Cutting, inserting and removing start at 8 or later.
            a = random->bounded(healthy.size());
            b = std::min<qsizetype>(healthy.size(), a + 1 + random->bounded(3));
            // The mask is 1 to 255, never 0, so every chosen byte really changes.
            for (qsizetype i = a; i < b; ++i)
                damaged[i] = char(damaged[i] ^ (1 + random->bounded(255)));
            break;
        }
        case 1:
            kind = "cut short";
            // At least one byte is cut off, and the first eight always stay.
            a = 8 + random->bounded(healthy.size() - 8);
            b = healthy.size();
            damaged.truncate(a);
            break;
        case 2: {
            kind = "garbage inserted";
            a = b = 8 + random->bounded(healthy.size() - 8);
            QByteArray garbage(1 + random->bounded(64), Qt::Uninitialized);
            for (char& c : garbage)
                c = char(random->bounded(256));
            damaged.insert(a, garbage);
            break;
        }
        case 3:
            kind = "zeroed span";
            a = random->bounded(healthy.size());
            b = std::min<qsizetype>(healthy.size(), a + 1 + random->bounded(200));
            for (qsizetype i = a; i < b; ++i)
                damaged[i] = 0;
            break;
        case 4:
            kind = "span removed";
            a = 8 + random->bounded(healthy.size() - 8);
            b = std::min<qsizetype>(healthy.size(), a + 1 + random->bounded(200));
            damaged.remove(a, b - a);
            break;
        default:
            kind = "stray bytes at the end";
            a = b = healthy.size();
            // One to sixteen copies of a single random byte. As a and b both equal the file size,
            // no record counts as touched and all the entries must be found again.
            damaged += QByteArray(1 + random->bounded(16), char(random->bounded(256)));
            break;
        }
        // Zeroing bytes that were already zero changes nothing. Such a round is dropped before any
        // counter moves, so the counts by kind may add up to less than the number of rounds.
        if (damaged == healthy)
            continue;
        ++kinds[kind];
        std::set<QString> intact;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto [start, end] = records[i];
            // Both ranges are half-open. For a record at [8, 312), damage to [310, 315) touches it
            // and the next one, while an insertion at exactly 8 or 312 falls between records and
            // touches neither. Damage that ends at or before offset 8 touches no record at all.
            const bool touched = a == b ? (start < a && a < end) : (start < b && a < end);
            if (!touched)
                intact.insert(hashes[i]);
        }
        confirmed += kEntries;
        untouched += static_cast<qint64>(intact.size());

        QTemporaryDir dir;
        const QString file = QDir(dir.path()).filePath(QStringLiteral("audit.json"));
        writeAll(file, damaged);
        // One anchor serves all three starts of the round, so each later start judges the file
        // against whatever head the earlier ones left.
        auto anchor = std::make_shared<InMemoryAuditAnchor>(head, false);
        std::size_t first = 0;
        {
            auto store = openStore(dir.path(), anchor);
            ++statesFirst[shown(*store)];
            const auto entries = store->log()->entries();
            first = entries.size();
            kept += static_cast<qint64>(first);
            std::set<QString> seen;
            for (const AuditEntry& e : entries) {
                seen.insert(e.entryHash());
                // A hash that is not among the originals means an entry was read out of the damage
                // that nobody had recorded.
                if (std::find(hashes.begin(), hashes.end(), e.entryHash()) == hashes.end())
                    ++foreign;
            }
            // The main demand of the sweep: a record the damage did not touch must still be found,
            // wherever the damage lies.
            for (const QString& h : intact)
                if (!seen.count(h))
                    ++lostIntact;
            torn += store->isTornOnDisk();
            // Taken before the next entry is recorded, because it is that write which should set
            // the damaged bytes aside.
            const bool wasTorn = store->isTornOnDisk();
            recordCopy(*store, 1000);
            const QString aside = QDir(dir.path()).filePath(QStringLiteral("audit.json.corrupt"));
            if (wasTorn && readAll(aside) == damaged)
                ++setAsideExact;
            else if (wasTorn)
                ADD_FAILURE() << kind << ": the damaged bytes were not set aside exactly";
        }
        // The first of these starts must see what survived plus the entry recorded after the
        // damage, hence first + 1. The second starts after one more entry, to show that the
        // repaired file goes on taking them.
        for (int later = 0; later < 2; ++later) {
            auto store = openStore(dir.path(), anchor);
            ++statesLater[shown(*store)];
            if (later == 0) {
                shownLater += static_cast<qint64>(store->log()->count());
                EXPECT_EQ(store->log()->count(), first + 1) << kind;
                EXPECT_EQ(QJsonDocument::fromJson(store->exportData().value()).array().size(),
                    qsizetype(store->log()->count()));
            }
            // The start that finds the damage may report any state and is only counted; from the
            // next start on, a broken chain is a failure.
            EXPECT_STRNE(shown(*store), "broken") << kind << " in round " << round;
            recordCopy(*store, 1001 + later);
        }
    }
    std::cout << "damage sweep: " << n << " cases of a " << kEntries << "-entry log\n";
    for (const auto& [kind, count] : kinds)
        std::cout << "  " << kind << ": " << count << "\n";
    std::cout << "  entries confirmed " << confirmed << ", untouched by the damage " << untouched << ", kept " << kept
              << ", intact ones lost " << lostIntact << ", foreign " << foreign << "\n";
    std::cout << "  shown at the next start (with the entry recorded after the damage) " << shownLater << "\n";
    std::cout << "  torn files " << torn << ", set aside byte-exact " << setAsideExact << "\n";
    std::cout << "  states at the start that found the damage:";
    for (const auto& [state, count] : statesFirst)
        std::cout << " \"" << state << "\" " << count;
    std::cout << "\n  states at the two later starts:";
    for (const auto& [state, count] : statesLater)
        std::cout << " \"" << state << "\" " << count;
    std::cout << std::endl;
    EXPECT_EQ(lostIntact, 0);
    EXPECT_EQ(foreign, 0);
}

TEST(AuditSweep, DISABLED_Kill)
{
    QTemporaryDir dir;
    const QString anchorPath = dir.filePath(QStringLiteral("anchor"));
    auto* random = QRandomGenerator::global();
    // The child prints a sequence once the entry is recorded, so each number read here is an entry
    // that has to outlive the kill.
    std::set<qint64> confirmed;
    std::map<std::string, int> states;
    qint64 lost = 0;
    int breaks = 0;
    const int n = rounds(100);
    for (int round = 0; round < n; ++round) {
        QProcess child;
        startCrashChild(child, dir.path());
        ASSERT_TRUE(child.waitForStarted());
        int lines = 0;
        const int wanted = 1 + random->bounded(6);
        while (lines < wanted && child.state() == QProcess::Running) {
            // A child that stays silent for 20 seconds ends the wait, and the round goes on to the
            // kill.
            if (!child.canReadLine() && !child.waitForReadyRead(20000))
                break;
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                bool ok = false;
                const qint64 sequence = line.toLongLong(&ok);
                if (ok && !line.startsWith("LOADED")) {
                    confirmed.insert(sequence);
                    ++lines;
                }
            }
        }
        // Up to four milliseconds more, so that the kill lands at varying points of whatever write
        // is then under way.
        QThread::usleep(random->bounded(4000));
        child.kill();
        child.waitForFinished();
        // Numbers still in the pipe at the kill were confirmed too; leaving them out would hide
        // their loss.
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const qint64 sequence = line.trimmed().toLongLong(&ok);
            if (ok)
                confirmed.insert(sequence);
        }
        // The next start, as the application would make it.
        auto store = openStore(dir.path(), std::make_shared<FileAuditAnchor>(anchorPath));
        ++states[shown(*store)];
        breaks += store->chainBreak().has_value();
    }
    // The folder is kept through all rounds, so one last reading can be held against every
    // sequence confirmed in any of them.
    auto store = openStore(dir.path(), std::make_shared<FileAuditAnchor>(anchorPath));
    std::set<qint64> onDisk;
    for (const AuditEntry& e : store->log()->entries())
        onDisk.insert(e.sequence());
    for (const qint64 s : confirmed)
        lost += !onDisk.count(s);
    std::cout << "kill sweep: " << n << " writers killed with kill -9 while appending\n"
              << "  entries confirmed " << confirmed.size() << ", kept " << onDisk.size() << ", confirmed but lost "
              << lost << ", gaps recorded " << store->possibleGaps().size() << "\n  states at the starts:";
    for (const auto& [state, count] : states)
        std::cout << " \"" << state << "\" " << count;
    std::cout << std::endl;
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(breaks, 0);
}

// Writes a trail of VEILBROOK_SEED_ENTRIES entries into the folder
// VEILBROOK_SEED_DIR under the application's own keyring names, for driving
// the application over a trail it then finds damaged.
TEST(AuditSweep, DISABLED_SeedTheApplicationsTrail)
{
    const QString folder = qEnvironmentVariable("VEILBROOK_SEED_DIR");
    ASSERT_FALSE(folder.isEmpty());
    // A missing or unparsable count reads as 0 and is raised to one entry.
    const int count = std::max(1, qEnvironmentVariableIntValue("VEILBROOK_SEED_ENTRIES"));
    // Key and anchor come from the keyring-backed stores here, not from memory or a file beside
    // the log, so what is seeded outlives the run.
    AuditStore store(
        std::make_shared<KeychainKeyStore>(stored::keyService), folder, std::make_shared<KeychainAuditAnchor>(),
        nullptr, [] { return QDateTime::currentDateTimeUtc(); }, [] { return QStringLiteral("Dr Ines Valcourt"); });
    for (int i = 0; i < count; ++i)
        recordCopy(store, i);
    // The trail must start out verified, or doubt shown later could not be put down to the damage
    // done afterwards. The number printed is the log's own count, which also covers entries the
    // folder already held.
    ASSERT_TRUE(store.isVerified());
    std::cout << "seeded " << store.log()->count() << " entries" << std::endl;
}
