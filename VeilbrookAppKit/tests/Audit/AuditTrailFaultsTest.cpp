// Situations in which an audited event could leave no trace: each start
// afterwards must either find the entry in the file or know that it is missing.
#include "Support/AuditTestSupport.h"
#include "Support/AuditTrailSupport.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>
#include <set>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// The first set-aside file has the plain name; a higher n adds a suffix, so n = 2 gives the name
// followed by ".2".
QString corruptPath(const QString& folder, int n = 1)
{
    const QString name = QString::fromLatin1(AuditPersistence::corruptName);
    return QDir(folder).filePath(n == 1 ? name : name + QStringLiteral(".%1").arg(n));
}

} // namespace

TEST(AuditTrailFaults, NoStartAfterAFaultCallsTheTrailVerifiedWhileAnEntryIsMissing)
{
    QTemporaryDir root;
    struct Row {
        const char* name;
        // Each row pairs a fault with the step that undoes it. The checks are the same for every
        // row and run in expectNoSilentLoss, so a new fault needs only a new row.
        std::function<void(const KeyringTrail&)> fault;
        std::function<void(const KeyringTrail&)> mend;
    };
    const QString parent = root.filePath(QStringLiteral("parent"));
    const QString parentAway = root.filePath(QStringLiteral("parent-away"));
    const std::vector<Row> rows = {
        { "keyring failing",
            [](const KeyringTrail& t) {
                // The trail holds its secrets through a more general pointer. The unchecked cast
                // is valid because the loop below builds every trail with an InMemorySecretStore.
                // Passing an empty value to failWith, as the mending step does, ends the failure.
                std::static_pointer_cast<InMemorySecretStore>(t.secrets)->failWith(
                    SecretStoreError::interactionNotAllowed);
            },
            [](const KeyringTrail& t) { std::static_pointer_cast<InMemorySecretStore>(t.secrets)->failWith({}); } },
        { "folder that cannot be written",
            // A parent that is a regular file stops even root.
            [&](const KeyringTrail&) {
                // The real folder is moved away whole, so its log survives the fault and can be
                // put back. The ASSERT macros return from the lambda alone, not from the test,
                // which is why these lambdas return nothing.
                ASSERT_TRUE(QDir().rename(parent, parentAway));
                writeAll(parent, "not a folder");
            },
            [&](const KeyringTrail&) {
                // The plain file has to go first, since QDir::rename does not replace something
                // that already exists.
                ASSERT_TRUE(QFile::remove(parent));
                ASSERT_TRUE(QDir().rename(parentAway, parent));
            } },
        { "one garbage byte appended",
            [](const KeyringTrail& t) {
                // Nothing mends this row: the stray byte stays in the file, and the starts that
                // follow have to cope with it.
                QFile file(QDir(t.folder).filePath(QString::fromLatin1(AuditPersistence::fileName)));
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write("\x5a", 1);
            },
            [](const KeyringTrail&) {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one parent path, so the previous row's log is removed, and a new secret
        // store gives each row its own key and anchor. The trail lives one level below the parent
        // so that a fault can swap the parent out.
        QDir(parent).removeRecursively();
        const KeyringTrail trail { QDir(parent).filePath(QStringLiteral("VeilBrook")),
            std::make_shared<InMemorySecretStore>() };
        expectNoSilentLoss(
            trail, [&] { row.fault(trail); }, [&] { row.mend(trail); });
    }
}

TEST(AuditTrailFaults, DamagedBytesAreSetAsideExactlyAndTheTrailGoesOn)
{
    QTemporaryDir dir;
    const KeyringTrail trail { dir.path(), std::make_shared<InMemorySecretStore>() };
    {
        auto store = trail.open();
        recordCopy(*store, 1);
        recordCopy(*store, 2);
    }
    const QString file = dir.filePath(QString::fromLatin1(AuditPersistence::fileName));
    // The extra byte follows the last whole record and is too short even for a length field, so
    // both entries before it remain readable.
    const QByteArray torn = readAll(file) + QByteArray("\x5a", 1);
    writeAll(file, torn);
    // The head before the repair, kept to show further down that the anchor has moved on from it.
    const QString head = *trail.anchoredHead();

    auto store = trail.open();
    EXPECT_TRUE(store->isTornOnDisk());
    EXPECT_EQ(readAll(file), torn); // untouched until something is written
    const AuditEntry third = recordCopy(*store, 3);
    const AuditEntry fourth = recordCopy(*store, 4);
    // The copy holds the whole file as it was found, the two readable records included, not just
    // the stray byte.
    EXPECT_EQ(readAll(corruptPath(dir.path())), torn);
    const auto onDisk = trail.entriesOnDisk();
    // The two entries from before the damage and the two recorded after it.
    ASSERT_EQ(onDisk.size(), 4u);
    EXPECT_EQ(onDisk[2].entryHash(), third.entryHash());
    EXPECT_EQ(onDisk[3].entryHash(), fourth.entryHash());
    // The anchor follows the log again; where the damage stood is a gap, so
    // the trail stays unconfirmed, but it is not broken.
    EXPECT_EQ(trail.anchoredHead(), fourth.entryHash());
    EXPECT_NE(trail.anchoredHead(), head);
    EXPECT_FALSE(store->isVerified());
    EXPECT_TRUE(store->chainHolds());
    // The gap is given as an index into the log: entries 0 and 1 were recovered, so anything lost
    // would have stood before the entry now at index 2.
    EXPECT_EQ(trail.gapsOnDisk(), std::vector<std::size_t> { 2 });
}

TEST(AuditTrailFaults, ClearingAnUnverifiedLogKeepsItsBytes)
{
    QTemporaryDir dir;
    const KeyringTrail trail { dir.path(), std::make_shared<InMemorySecretStore>() };
    {
        auto store = trail.open();
        for (int i = 1; i <= 3; ++i)
            recordCopy(*store, i);
    }
    const QString file = dir.filePath(QString::fromLatin1(AuditPersistence::fileName));
    // The trail's own key is fetched so that the test can seal records the store will accept.
    const QByteArray key = KeychainKeyStore(QStringLiteral("com.quorvat.veilbrook.test.keys"), trail.secrets)
                               .key(stored::auditKeyAccount);
    // Each record is sealed with the right key and can be opened; only the order is wrong. That
    // makes the log unverified through its chain, not through unreadable bytes.
    auto bodies = sealedBodies(AuditLog(trail.entriesOnDisk()), key);
    std::swap(bodies[0], bodies[1]);
    const QByteArray swapped = auditFile(bodies);
    writeAll(file, swapped);

    auto store = trail.open();
    EXPECT_FALSE(store->isVerified());
    store->clear();
    EXPECT_EQ(readAll(corruptPath(dir.path())), swapped);
    EXPECT_TRUE(store->isVerified());
    // Clearing leaves a log of one entry, not an empty one.
    ASSERT_EQ(trail.entriesOnDisk().size(), 1u);
}

TEST(AuditTrailFaults, RollbackWithTheAnchorDeletedIsNotVerified)
{
    QTemporaryDir dir;
    auto secrets = std::make_shared<InMemorySecretStore>();
    const KeyringTrail trail { dir.path(), secrets };
    const QString file = dir.filePath(QString::fromLatin1(AuditPersistence::fileName));
    QByteArray older;
    {
        auto store = trail.open();
        recordCopy(*store, 1);
        recordCopy(*store, 2);
        // A genuine earlier state of the file, taken while it held two entries. Put back later, it
        // has nothing wrong in itself.
        older = readAll(file);
        recordCopy(*store, 3);
    }
    writeAll(file, older);
    // With the head gone, nothing is left to compare the shortened log with. The store has to
    // treat the missing anchor itself as a reason for doubt.
    secrets->remove(QStringLiteral("com.quorvat.veilbrook.test.audit"), QStringLiteral("head-hash"));

    auto store = trail.open();
    // Both old entries load normally, so the count alone gives no hint that a third one existed.
    EXPECT_EQ(store->log()->count(), 2u);
    EXPECT_TRUE(store->integrityUnknown());
    EXPECT_FALSE(store->isVerified());
    // A new entry gives the trail a new head to anchor. The doubt must outlast that, so it is
    // checked again at a fresh start and not just in this store.
    recordCopy(*store, 4);
    auto again = trail.open();
    EXPECT_FALSE(again->isVerified()) << "one more entry must not launder the rollback";
}

TEST(AuditTrailFaults, MigratedLogWithoutAnAnchorIsAnchoredAndVerifies)
{
    QTemporaryDir dir;
    const KeyringTrail trail { dir.path(), std::make_shared<InMemorySecretStore>() };
    const auto legacy = sampleLog(2);
    // The older form of the log is a plain JSON array with nothing sealed. Here a missing anchor
    // is expected and accepted, unlike in the rollback test above, where the log was already
    // sealed.
    writeAll(dir.filePath(QString::fromLatin1(AuditPersistence::fileName)),
        "[" + AuditLog::recordJson(legacy->entries()[0]) + "," + AuditLog::recordJson(legacy->entries()[1]) + "]");
    {
        auto store = trail.open();
        EXPECT_TRUE(store->isVerified());
    }
    // Opening the store was enough to anchor the head; no entry had to be recorded first.
    EXPECT_EQ(trail.anchoredHead(), legacy->headHash());
    auto again = trail.open();
    EXPECT_TRUE(again->isVerified());
}

// Run by the test below in a child process: records entries until killed,
// printing what it found at start and the sequence of every recorded entry.
TEST(AuditTrailCrashChild, RecordsUntilKilled)
{
    const QString folder = qEnvironmentVariable("VEILBROOK_AUDIT_CRASH_DIR");
    // In an ordinary run of the suite the variable is not set, and the test skips itself instead
    // of recording without end.
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of AuditTrailFaults.KillsBetweenFileAndAnchorNeitherFreezeNorLose";
    AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey()), folder,
        std::make_shared<FileAuditAnchor>(QDir(folder).filePath(QStringLiteral("anchor")), 2));
    // The parent splits this line at its spaces and expects exactly three parts: the word, the
    // number of entries loaded, and 1 or 0 for a chain break.
    std::cout << "LOADED " << store.log()->count() << " " << (store.chainBreak() ? 1 : 0) << std::endl;
    // The sequence is printed only after recordCopy has returned, and std::endl flushes it at
    // once. A number that reaches the parent therefore stands for an entry whose recording had
    // finished.
    for (int i = 0; i < 100000; ++i)
        std::cout << recordCopy(store, i).sequence() << std::endl;
}

TEST(AuditTrailFaults, KillsBetweenFileAndAnchorNeitherFreezeNorLose)
{
    QTemporaryDir dir;
    // The highest sequence the child has reported, -1 for none yet. Sequences count from 0, so a
    // value of 6 means that at least seven entries must be on disk.
    qint64 confirmed = -1;
    auto* random = QRandomGenerator::global();
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        startCrashChild(child, dir.path());
        ASSERT_TRUE(child.waitForStarted());
        bool loaded = false;
        // Kept apart because confirmed may grow while output is read, whereas the LOADED line has
        // to be compared with what was known before this child started. The target lies one to
        // four entries beyond that.
        qint64 before = confirmed;
        // Let it record a few entries, then kill it at a random moment.
        const qint64 target = confirmed + 1 + random->bounded(4);
        // Ends at the target, when the child exits, or after 20 seconds of silence. The two
        // assertions after the kill turn the last two cases into failures if the target was not
        // reached.
        while (confirmed < target && child.state() == QProcess::Running) {
            if (!child.canReadLine() && !child.waitForReadyRead(20000))
                break;
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line.startsWith("LOADED ")) {
                    const QList<QByteArray> parts = line.split(' ');
                    ASSERT_EQ(parts.size(), 3);
                    EXPECT_GE(parts[1].toLongLong(), before + 1) << "a confirmed entry was lost";
                    EXPECT_EQ(parts[2], QByteArray("0")) << "the chain froze";
                    loaded = true;
                    continue;
                }
                bool ok = false;
                const qint64 n = line.toLongLong(&ok);
                if (ok)
                    confirmed = std::max(confirmed, n);
            }
        }
        // Up to three milliseconds, so that over the rounds the kill falls in different parts of a
        // write, including between file and anchor.
        QThread::usleep(random->bounded(3000));
        child.kill();
        child.waitForFinished();
        // Lines already written before the kill count as recorded too.
        for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
            bool ok = false;
            const qint64 n = line.trimmed().toLongLong(&ok);
            if (ok)
                confirmed = std::max(confirmed, n);
        }
        // Without these two checks, a child that died early or never got going would let the round
        // pass with nothing tested.
        ASSERT_TRUE(loaded);
        ASSERT_GE(confirmed, target);
    }

    AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey()), dir.path(),
        std::make_shared<FileAuditAnchor>(dir.filePath(QStringLiteral("anchor"))));
    EXPECT_FALSE(store.chainBreak());
    // At least, not exactly: an entry may have reached the file just before a kill without its
    // number being printed.
    EXPECT_GE(qint64(store.log()->count()), confirmed + 1);
    // After all the kills the trail must still take an entry. The anchor file is read anew, so the
    // comparison is with what is on disk and not with what the store remembers.
    const AuditEntry next = recordCopy(store, 0);
    EXPECT_EQ(FileAuditAnchor(dir.filePath(QStringLiteral("anchor"))).read().hash, next.entryHash());
}

namespace {

// The anchor of a writer whose keyring refuses one write, the `failAt`-th.
class FailingOnceAnchor : public AuditAnchorStore {
public:
    FailingOnceAnchor(const QString& path, int failAt)
        : m_inner(path)
        , m_failAt(failAt)
    {
    }
    AnchorReading read() override { return m_inner.read(); }
    // The count goes up before it is compared, so it is never 0 here and a failAt of 0 refuses
    // nothing. With failAt 7, writes 1 to 6 go through, the seventh returns false and leaves the
    // file as it was, and the eighth goes through again.
    bool write(const QString& hash) override { return ++m_writes == m_failAt ? false : m_inner.write(hash); }

private:
    FileAuditAnchor m_inner;
    int m_failAt;
    // Counts attempts, the refused one included; that is why the refusal happens only once.
    int m_writes = 0;
};

// Depends on nothing but the writer's name and the index, so the parent can work out the same
// value and look for an entry recorded in another process.
QString writerFingerprint(const QString& writer, int i)
{
    return sha256Hex(QStringLiteral("%1 entry %2").arg(writer).arg(i));
}

} // namespace

// Run by the test below in child processes: one writer of a shared folder,
// recording its share of entries as fast as it can.
TEST(AuditTrailWriterChild, RecordsItsShare)
{
    const QString folder = qEnvironmentVariable("VEILBROOK_AUDIT_WRITER_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as a child of AuditTrailFaults.TwoWritersAtOnceLoseNothingAndKeepOneChain";
    const QString writer = qEnvironmentVariable("VEILBROOK_AUDIT_WRITER_NAME");
    const int count = qEnvironmentVariableIntValue("VEILBROOK_AUDIT_WRITER_COUNT");
    // An unset variable reads as 0, which means no write is refused.
    const int failAt = qEnvironmentVariableIntValue("VEILBROOK_AUDIT_WRITER_FAIL_AT");
    AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey()), folder,
        std::make_shared<FailingOnceAnchor>(QDir(folder).filePath(QStringLiteral("anchor")), failAt));
    // The fingerprint is what tells these entries apart; everything else in them is the same for
    // both writers.
    for (int i = 0; i < count; ++i)
        store.record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact, {},
            writerFingerprint(writer, i));
}

TEST(AuditTrailFaults, TwoWritersAtOnceLoseNothingAndKeepOneChain)
{
    struct Row {
        const char* name;
        int failAt; // the first writer's anchor refuses this write; 0: never
    };
    const Row rows[] = { { "both anchors working", 0 }, { "one anchor refusing a write", 7 } };
    constexpr int kEach = 40;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        {
            // Entries already on disk before either writer starts.
            AuditStore first(std::make_shared<InMemoryKeyStore>(auditKey()), dir.path(),
                std::make_shared<FileAuditAnchor>(dir.filePath(QStringLiteral("anchor"))));
            // This store is closed before the children start, so both of them begin from a file
            // and an anchor that already exist.
            recordCopy(first, 0);
        }
        // Held by pointer because a QProcess cannot be copied. Both children are started in this
        // loop and waited for only in the next one, so that they run at the same time.
        std::vector<std::unique_ptr<QProcess>> children;
        for (const QString writer : { QStringLiteral("A"), QStringLiteral("B") }) {
            auto child = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("VEILBROOK_AUDIT_WRITER_DIR"), dir.path());
            env.insert(QStringLiteral("VEILBROOK_AUDIT_WRITER_NAME"), writer);
            env.insert(QStringLiteral("VEILBROOK_AUDIT_WRITER_COUNT"), QString::number(kEach));
            // Only writer A gets the refusing anchor; B always runs with a working one.
            env.insert(QStringLiteral("VEILBROOK_AUDIT_WRITER_FAIL_AT"),
                QString::number(writer == QLatin1String("A") ? row.failAt : 0));
            child->setProcessEnvironment(env);
            child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The test program starts itself again, filtered to the child test, which the
            // variables set above keep from skipping.
            child->start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_filter=AuditTrailWriterChild.RecordsItsShare") });
            children.push_back(std::move(child));
        }
        for (auto& child : children) {
            ASSERT_TRUE(child->waitForFinished(120000));
            ASSERT_EQ(child->exitCode(), 0);
        }

        AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey()), dir.path(),
            std::make_shared<FileAuditAnchor>(dir.filePath(QStringLiteral("anchor"))));
        EXPECT_FALSE(store.isLockedOnDisk());
        EXPECT_FALSE(store.isTornOnDisk());
        EXPECT_FALSE(store.chainBreak()) << "the chain forked";
        const std::vector<AuditEntry> entries = store.log()->entries();
        // One entry from before and forty from each writer: 81.
        EXPECT_EQ(entries.size(), std::size_t(1 + 2 * kEach));
        // A set, because the two writers' entries may be interleaved in any order and only their
        // presence matters.
        std::set<QString> seen;
        for (const AuditEntry& entry : entries)
            seen.insert(entry.inputFingerprint());
        for (const QString writer : { QStringLiteral("A"), QStringLiteral("B") })
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(seen.count(writerFingerprint(writer, i))) << writer.toStdString() << " entry " << i;
        EXPECT_FALSE(QFileInfo::exists(corruptPath(dir.path()))) << "nothing needed setting aside";
        // With a refused anchor write the test leaves open whether the trail counts as verified;
        // it asks only that no entry is missing and the chain is whole.
        if (row.failAt == 0) {
            EXPECT_TRUE(store.isVerified());
        }
    }
}

TEST(AuditTrailFaults, AWriterThatFellBehindSetsAsideWhatItDidNotLoadInsteadOfOverwritingIt)
{
    // A writer whose file was rewritten by another without its entries: its
    // next write must not erase what the other wrote.
    QTemporaryDir dir;
    // Both stores share this anchor, so the other writer's entries move the head on without the
    // first store taking part.
    const auto anchor = std::make_shared<InMemoryAuditAnchor>(std::nullopt, false);
    AuditStore mine(std::make_shared<InMemoryKeyStore>(auditKey()), dir.path(), anchor);
    recordCopy(mine, 1);
    {
        // The other writer, which never saw this store's entry, replaces the file.
        QTemporaryDir elsewhere;
        // Working in a folder of its own, this store builds a log that knows nothing of the first
        // store's entry.
        AuditStore other(std::make_shared<InMemoryKeyStore>(auditKey()), elsewhere.path(), anchor);
        recordCopy(other, 2);
        recordCopy(other, 3);
        // QFile::copy does not overwrite, so the old file has to be removed first.
        QFile::remove(dir.filePath(QString::fromLatin1(AuditPersistence::fileName)));
        ASSERT_TRUE(QFile::copy(elsewhere.filePath(QString::fromLatin1(AuditPersistence::fileName)),
            dir.filePath(QString::fromLatin1(AuditPersistence::fileName))));
    }
    const QByteArray theirs = readAll(dir.filePath(QString::fromLatin1(AuditPersistence::fileName)));
    recordCopy(mine, 4);
    EXPECT_EQ(readAll(corruptPath(dir.path())), theirs);
    EXPECT_TRUE(mine.integrityUnknown());
    // Read back through a new AuditPersistence, so the result shows what the file holds and not
    // what the store has in memory.
    const auto onDisk = AuditPersistence(dir.path(), auditKey(), anchor).load();
    ASSERT_EQ(onDisk.kind, AuditFileState::Kind::sealed);
    // As many entries as this store recorded itself, 1 and 4. The other writer's two are kept in
    // the copy set aside.
    EXPECT_EQ(onDisk.log->count(), 2u);
}

TEST(AuditTrailFaults, DamageAtTheStartIsDamageNotAnotherKey)
{
    QTemporaryDir dir;
    const KeyringTrail trail { dir.path(), std::make_shared<InMemorySecretStore>() };
    {
        auto store = trail.open();
        for (int i = 1; i <= 3; ++i)
            recordCopy(*store, i);
    }
    const QString file = dir.filePath(QString::fromLatin1(AuditPersistence::fileName));
    const QByteArray healthy = readAll(file);
    // Eight leading bytes and a four-byte length come before the record's contents, hence 12. A
    // stored length of 300 puts the end at 312. The casts to quint8 keep a byte of 0x80 or more
    // from widening to a negative number.
    const qsizetype firstRecordEnd = 12
        + ((qsizetype(quint8(healthy[8])) << 24) | (qsizetype(quint8(healthy[9])) << 16)
            | (qsizetype(quint8(healthy[10])) << 8) | qsizetype(quint8(healthy[11])));
    // Every byte of the magic and the first length, and bytes all through the
    // first record: its nonce, its ciphertext and its tag.
    std::vector<qsizetype> offsets;
    // For a first record ending at 312 this picks 0 to 11, then 15, 20 and so on up to 310, and
    // finally 311.
    for (qsizetype offset = 0; offset < firstRecordEnd; ++offset)
        if (offset < 12 || offset % 5 == 0 || offset >= firstRecordEnd - 2)
            offsets.push_back(offset);
    for (const qsizetype offset : offsets) {
        SCOPED_TRACE(offset);
        // A copy set aside for the previous offset would still hold the plain name checked below,
        // so the folder is emptied each time. The secret store is kept, because its key is the one
        // that sealed the healthy bytes.
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        QByteArray damaged = healthy;
        damaged[offset] = char(damaged[offset] ^ 0x5a);
        writeAll(file, damaged);

        auto store = trail.open();
        // Damage near the start can look like a file sealed with another key. The two must be told
        // apart, as a locked file is left alone while a torn one is set aside and logging
        // continues.
        ASSERT_FALSE(store->isLockedOnDisk()) << "damage read as a lost key";
        EXPECT_TRUE(store->isTornOnDisk());
        EXPECT_FALSE(store->isVerified());
        const AuditEntry next = recordCopy(*store, 9);
        EXPECT_EQ(readAll(corruptPath(dir.path())), damaged) << "the damaged bytes were not set aside exactly";
        const auto onDisk = trail.entriesOnDisk();
        // Asserted, not just expected, because back() on an empty vector is undefined.
        ASSERT_FALSE(onDisk.empty()) << "logging stopped";
        EXPECT_EQ(onDisk.back().entryHash(), next.entryHash());
    }
}

TEST(AuditTrailFaults, AnotherKeyIsStillALostKey)
{
    QTemporaryDir dir;
    {
        AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey('a')), dir.path(),
            std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
        for (int i = 1; i <= 3; ++i)
            recordCopy(store, i);
    }
    const QString file = dir.filePath(QString::fromLatin1(AuditPersistence::fileName));
    const QByteArray sealed = readAll(file);
    // The file is whole but was sealed with key 'a'. This is the counterpart to the test above:
    // here nothing is damaged, and the store must say locked, not torn.
    AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey('b')), dir.path(),
        std::make_shared<InMemoryAuditAnchor>(std::nullopt, false));
    EXPECT_TRUE(store.isLockedOnDisk());
    EXPECT_FALSE(store.isTornOnDisk());
    // The file could still be read with its proper key, so recording must neither change a byte of
    // it nor set it aside.
    recordCopy(store, 4);
    EXPECT_EQ(readAll(file), sealed);
    EXPECT_FALSE(QFileInfo::exists(corruptPath(dir.path())));
}

TEST(AuditTrailFaults, AfterACutOffWriteLaterTamperingIsStillABreakAtItsPlace)
{
    struct Row {
        const char* name;
        // Receives the sealed records of a six-entry log, in order, and returns them changed. The
        // expected break gives the index where the chain stops fitting and the reason for it.
        std::function<std::vector<QByteArray>(std::vector<QByteArray>)> tamper;
        AuditChainBreak expected;
    };
    const std::vector<Row> rows = {
        { "two later entries swapped",
            [](std::vector<QByteArray> b) {
                // The entry with sequence 4 now stands at index 3, so the break is found there.
                std::swap(b[3], b[4]);
                return b;
            },
            { 3, AuditChainBreak::Reason::sequence } },
        { "a later entry deleted",
            [](std::vector<QByteArray> b) {
                // Sequence 5 moves up to index 4, which is where the numbering first goes wrong.
                b.erase(b.begin() + 4);
                return b;
            },
            { 4, AuditChainBreak::Reason::sequence } },
        { "the last entry cut off",
            [](std::vector<QByteArray> b) {
                // The five entries left still form a sound chain, so only the anchored head can
                // tell. The break is placed at 5, one past the last entry that remains.
                b.pop_back();
                return b;
            },
            { 5, AuditChainBreak::Reason::head } },
    };
    // Both passes expect the same breaks: a gap already known at index 2 must neither hide nor
    // shift a fault that comes after it.
    for (const bool cutOffWrite : { false, true }) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (cutOffWrite ? ", after a cut-off write" : ", on a sound log"));
            QTemporaryDir dir;
            const KeyringTrail trail { dir.path(), std::make_shared<InMemorySecretStore>() };
            {
                auto store = trail.open();
                recordCopy(*store, 1);
                recordCopy(*store, 2);
            }
            if (cutOffWrite) {
                // What a write killed between its marker and its end leaves.
                writeAll(dir.filePath(QString::fromLatin1(AuditPersistence::markerName)), {});
                // The leftover marker makes the store doubt its completeness without calling the
                // chain broken. Two entries are on disk, so the possible loss is placed at index
                // 2.
                auto store = trail.open();
                EXPECT_TRUE(store->integrityUnknown());
                EXPECT_FALSE(store->chainBreak());
                EXPECT_EQ(store->possibleGaps(), std::vector<std::size_t> { 2 });
            }
            {
                auto store = trail.open();
                for (int i = 3; i <= 6; ++i)
                    recordCopy(*store, i);
                EXPECT_FALSE(store->chainBreak());
                // The doubt has to last through another start and four more entries, and it must
                // not appear on the log that had no cut-off write.
                EXPECT_EQ(store->integrityUnknown(), cutOffWrite);
            }
            const QByteArray key = KeychainKeyStore(QStringLiteral("com.quorvat.veilbrook.test.keys"), trail.secrets)
                                       .key(stored::auditKeyAccount);
            // Only the file is replaced; the anchor keeps the head of the true log. The records
            // are sealed with the right key, so the change shows in their order or number alone.
            writeAll(dir.filePath(QString::fromLatin1(AuditPersistence::fileName)),
                auditFile(row.tamper(sealedBodies(AuditLog(trail.entriesOnDisk()), key))));

            auto store = trail.open();
            // Asserted because the next line dereferences the optional.
            ASSERT_TRUE(store->chainBreak()) << "tampering went unreported";
            EXPECT_EQ(*store->chainBreak(), row.expected);
            EXPECT_FALSE(store->isVerified());
        }
    }
}

TEST(AuditTrailFaults, ReadOnlyFolderWithoutAKeyringLeavesANoteOrSaysSo)
{
    for (const bool stateFolderWritable : { true, false }) {
        SCOPED_TRACE(stateFolderWritable ? "state folder writable" : "no folder takes a note");
        QTemporaryDir root;
        // qgetenv returns a null array for a variable that is not set, which the end of the loop
        // uses to choose between unsetting it and writing the old value back.
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QString state = root.filePath(QStringLiteral("state"));
        // With a regular file in its place, no folder can be created at this path or below it.
        if (!stateFolderWritable)
            writeAll(state, "not a folder"); // stops even root
        qputenv("XDG_STATE_HOME", QFile::encodeName(state));
        // The runtime folder is placed below the state folder, so this one switch decides whether
        // either can take a note.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(state + QStringLiteral("/runtime")));
        auto secrets = std::make_shared<InMemorySecretStore>();
        const QString parent = root.filePath(QStringLiteral("parent"));
        const KeyringTrail trail { QDir(parent).filePath(QStringLiteral("VeilBrook")), secrets };
        {
            auto store = trail.open();
            recordCopy(*store, 1);
            // The folder cannot be written and the keyring does not answer.
            ASSERT_TRUE(QDir().rename(parent, root.filePath(QStringLiteral("away"))));
            // Together with the failing keyring below, this leaves the second entry neither a log
            // nor an anchor to go to. The first one was recorded earlier and is safe in the folder
            // moved away.
            writeAll(parent, "not a folder");
            secrets->failWith(SecretStoreError::interactionNotAllowed);
            recordCopy(*store, 2);
            // The running store has to admit an untraced entry exactly when no folder could take a
            // note. In both cases it must stop calling itself verified.
            EXPECT_EQ(store->isUntraced(), !stateFolderWritable);
            EXPECT_FALSE(store->isVerified());
        }
        QFile::remove(parent);
        ASSERT_TRUE(QDir().rename(root.filePath(QStringLiteral("away")), parent));
        secrets->failWith({});
        // Only a note can tell a later start of the loss, so the reopening is checked just for the
        // row that could leave one.
        if (stateFolderWritable) {
            auto store = trail.open();
            EXPECT_TRUE(store->integrityUnknown()) << "the next start calls the trail intact with an entry gone";
            EXPECT_FALSE(store->isVerified());
            // One entry reached the disk, at index 0, so the missing one belongs at index 1.
            EXPECT_EQ(store->possibleGaps(), std::vector<std::size_t> { 1 });
            // Reading the note once must not use it up: a second start still has to withhold its
            // approval.
            auto again = trail.open();
            EXPECT_FALSE(again->isVerified());
        }
        // The environment belongs to the whole process, so the old values are put back for the
        // next row and for the tests that run afterwards.
        if (savedState.isNull())
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", savedState);
        if (savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
    }
}
