// Situations in which an audited event could leave no trace: each start
// afterwards must either find the entry in the file or know that it is missing.
#include "Support/AuditTestSupport.h"
#include "Support/AuditTrailSupport.h"
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"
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

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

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
        std::function<void(const KeyringTrail&)> fault;
        std::function<void(const KeyringTrail&)> mend;
    };
    const QString parent = root.filePath(QStringLiteral("parent"));
    const QString parentAway = root.filePath(QStringLiteral("parent-away"));
    const std::vector<Row> rows = {
        { "keyring failing",
            [](const KeyringTrail& t) {
                std::static_pointer_cast<InMemorySecretStore>(t.secrets)->failWith(
                    SecretStoreError::interactionNotAllowed);
            },
            [](const KeyringTrail& t) { std::static_pointer_cast<InMemorySecretStore>(t.secrets)->failWith({}); } },
        { "folder that cannot be written",
            // A parent that is a regular file stops even root.
            [&](const KeyringTrail&) {
                ASSERT_TRUE(QDir().rename(parent, parentAway));
                writeAll(parent, "not a folder");
            },
            [&](const KeyringTrail&) {
                ASSERT_TRUE(QFile::remove(parent));
                ASSERT_TRUE(QDir().rename(parentAway, parent));
            } },
        { "one garbage byte appended",
            [](const KeyringTrail& t) {
                QFile file(QDir(t.folder).filePath(QString::fromLatin1(AuditPersistence::fileName)));
                ASSERT_TRUE(file.open(QIODevice::Append));
                file.write("\x5a", 1);
            },
            [](const KeyringTrail&) {} },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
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
    const QByteArray torn = readAll(file) + QByteArray("\x5a", 1);
    writeAll(file, torn);
    const QString head = *trail.anchoredHead();

    auto store = trail.open();
    EXPECT_TRUE(store->isTornOnDisk());
    EXPECT_EQ(readAll(file), torn); // untouched until something is written
    const AuditEntry third = recordCopy(*store, 3);
    const AuditEntry fourth = recordCopy(*store, 4);
    EXPECT_EQ(readAll(corruptPath(dir.path())), torn);
    const auto onDisk = trail.entriesOnDisk();
    ASSERT_EQ(onDisk.size(), 4u);
    EXPECT_EQ(onDisk[2].entryHash(), third.entryHash());
    EXPECT_EQ(onDisk[3].entryHash(), fourth.entryHash());
    EXPECT_EQ(trail.anchoredHead(), head); // frozen: the damaged part is not vouched for
    EXPECT_FALSE(store->isVerified());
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
    const QByteArray key = KeychainKeyStore(QStringLiteral("com.quorvat.veilbrook.test.keys"), trail.secrets)
                               .key(stored::auditKeyAccount);
    auto bodies = sealedBodies(AuditLog(trail.entriesOnDisk()), key);
    std::swap(bodies[0], bodies[1]);
    const QByteArray swapped = auditFile(bodies);
    writeAll(file, swapped);

    auto store = trail.open();
    EXPECT_FALSE(store->isVerified());
    store->clear();
    EXPECT_EQ(readAll(corruptPath(dir.path())), swapped);
    EXPECT_TRUE(store->isVerified());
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
        older = readAll(file);
        recordCopy(*store, 3);
    }
    writeAll(file, older);
    secrets->remove(QStringLiteral("com.quorvat.veilbrook.test.audit"), QStringLiteral("head-hash"));

    auto store = trail.open();
    EXPECT_EQ(store->log()->count(), 2u);
    EXPECT_TRUE(store->integrityUnknown());
    EXPECT_FALSE(store->isVerified());
    recordCopy(*store, 4);
    auto again = trail.open();
    EXPECT_FALSE(again->isVerified()) << "one more entry must not launder the rollback";
}

TEST(AuditTrailFaults, MigratedLogWithoutAnAnchorIsAnchoredAndVerifies)
{
    QTemporaryDir dir;
    const KeyringTrail trail { dir.path(), std::make_shared<InMemorySecretStore>() };
    const auto legacy = sampleLog(2);
    writeAll(dir.filePath(QString::fromLatin1(AuditPersistence::fileName)),
        "[" + AuditLog::recordJson(legacy->entries()[0]) + "," + AuditLog::recordJson(legacy->entries()[1]) + "]");
    {
        auto store = trail.open();
        EXPECT_TRUE(store->isVerified());
    }
    EXPECT_EQ(trail.anchoredHead(), legacy->headHash());
    auto again = trail.open();
    EXPECT_TRUE(again->isVerified());
}

// Run by the test below in a child process: records entries until killed,
// printing what it found at start and the sequence of every recorded entry.
TEST(AuditTrailCrashChild, RecordsUntilKilled)
{
    const QString folder = qEnvironmentVariable("VEILBROOK_AUDIT_CRASH_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of AuditTrailFaults.KillsBetweenFileAndAnchorNeitherFreezeNorLose";
    AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey()), folder,
        std::make_shared<FileAuditAnchor>(QDir(folder).filePath(QStringLiteral("anchor")), 2));
    std::cout << "LOADED " << store.log()->count() << " " << (store.chainBreak() ? 1 : 0) << std::endl;
    for (int i = 0; i < 100000; ++i)
        std::cout << recordCopy(store, i).sequence() << std::endl;
}

TEST(AuditTrailFaults, KillsBetweenFileAndAnchorNeitherFreezeNorLose)
{
    QTemporaryDir dir;
    qint64 confirmed = -1;
    auto* random = QRandomGenerator::global();
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VEILBROOK_AUDIT_CRASH_DIR"), dir.path());
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=AuditTrailCrashChild.RecordsUntilKilled") });
        ASSERT_TRUE(child.waitForStarted());
        bool loaded = false;
        qint64 before = confirmed;
        // Let it record a few entries, then kill it at a random moment.
        const qint64 target = confirmed + 1 + random->bounded(4);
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
        ASSERT_TRUE(loaded);
        ASSERT_GE(confirmed, target);
    }

    AuditStore store(std::make_shared<InMemoryKeyStore>(auditKey()), dir.path(),
        std::make_shared<FileAuditAnchor>(dir.filePath(QStringLiteral("anchor"))));
    EXPECT_FALSE(store.chainBreak());
    EXPECT_GE(qint64(store.log()->count()), confirmed + 1);
    const AuditEntry next = recordCopy(store, 0);
    EXPECT_EQ(FileAuditAnchor(dir.filePath(QStringLiteral("anchor"))).read().hash, next.entryHash());
}
