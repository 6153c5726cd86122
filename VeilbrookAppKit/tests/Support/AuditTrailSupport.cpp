/*
 * Runs real audit stores against keys and an anchor that outlive any one store, so that tests can
 * close a trail, damage it and open it again. KeyringTrail builds a new store or reader from the
 * same folder and secrets on each call, which means its answers come from stored state and not
 * from a live store's memory. expectNoSilentLoss drives a trail through a fault this way, and
 * startCrashChild supplies a separate process to kill.
 */
#include "Support/AuditTrailSupport.h"

#include "VeilbrookAppKit/AuditPersistence.h"
#include "VeilbrookAppKit/KeychainAuditAnchor.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace veilbrook::test {

namespace {
const QString kKeyService = QStringLiteral("com.quorvat.veilbrook.test.keys");
const QString kAnchorService = QStringLiteral("com.quorvat.veilbrook.test.audit");
const QString kAnchorAccount = QStringLiteral("head-hash");
} // namespace

FileAuditAnchor::FileAuditAnchor(QString path, int writeDelayMs)
    : m_path(std::move(path))
    , m_writeDelayMs(writeDelayMs)
{
}

AnchorReading FileAuditAnchor::read()
{
    try {
        const auto bytes = readFileIfExists(m_path);
        // A missing file gives a default reading, kept apart from a FileError, which sets the
        // failure flag.
        if (!bytes)
            return {};
        return { QString::fromUtf8(*bytes), false };
    } catch (const FileError&) {
        return { std::nullopt, true };
    }
}

bool FileAuditAnchor::write(const QString& hash)
{
    // The delay comes before the write, so the old anchor stays on disk meanwhile and a kill in
    // that time leaves the previous hash.
    if (m_writeDelayMs > 0)
        QThread::msleep(static_cast<unsigned long>(m_writeDelayMs));
    try {
        writeFileAtomically(m_path, hash.toUtf8());
        return true;
    } catch (const FileError&) {
        return false;
    }
}

std::unique_ptr<AuditStore> KeyringTrail::open() const
{
    return std::make_unique<AuditStore>(
        std::make_shared<KeychainKeyStore>(kKeyService, secrets), folder,
        std::make_shared<KeychainAuditAnchor>(secrets, kAnchorService, kAnchorAccount), nullptr,
        [] { return QDateTime::currentDateTimeUtc(); }, [] { return QStringLiteral("Ada Lovelace"); });
}

std::vector<AuditEntry> KeyringTrail::entriesOnDisk() const
{
    const QByteArray key = KeychainKeyStore(kKeyService, secrets).key(stored::auditKeyAccount);
    const auto state
        = AuditPersistence(folder, key, std::make_shared<KeychainAuditAnchor>(secrets, kAnchorService, kAnchorAccount))
              .load();
    return state.log ? state.log->entries() : std::vector<AuditEntry> {};
}

std::optional<QString> KeyringTrail::anchoredHead() const
{
    return KeychainAuditAnchor(secrets, kAnchorService, kAnchorAccount).read().hash;
}

bool KeyringTrail::markerOnDisk() const
{
    // With neither key nor anchor passed in, this query doesn't depend on the keyring answering,
    // so it can also be asked under a fault.
    return AuditPersistence(folder, std::nullopt, nullptr).hasUnfinishedWrite();
}

std::vector<std::size_t> KeyringTrail::gapsOnDisk() const
{
    return AuditPersistence(folder, std::nullopt, nullptr).recordedGaps();
}

void startCrashChild(QProcess& child, const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VEILBROOK_AUDIT_CRASH_DIR"), folder);
    // The environment must be set before start(), which returns without waiting for the child to
    // run.
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=AuditTrailCrashChild.RecordsUntilKilled") });
}

AuditEntry recordCopy(AuditStore& store, int minute)
{
    // Despite its name, minute sets no time. It becomes the count for "name" and part of the
    // hashed input, so 3 hashes "input 3" and different numbers give different fingerprints, which
    // expectNoSilentLoss uses to find its entry.
    return store.record(AuditAction::copy, AuditMedia::text, DetectionTier::deterministic, OutputMode::redact,
        { { QStringLiteral("name"), minute } }, sha256Hex(QStringLiteral("input %1").arg(minute)));
}

void expectNoSilentLoss(
    const KeyringTrail& trail, const std::function<void()>& fault, const std::function<void()>& mend)
{
    {
        // Each store lives in its own block, so it is gone before the fault or the next start, and
        // every new store has to judge the trail from what was kept.
        auto store = trail.open();
        recordCopy(*store, 1);
        recordCopy(*store, 2);
        ASSERT_TRUE(store->isVerified());
    }
    fault();
    std::optional<AuditEntry> recorded;
    {
        auto store = trail.open();
        EXPECT_FALSE(store->isVerified()) << "a start under the fault";
        recorded = recordCopy(*store, 3);
        EXPECT_FALSE(store->isVerified()) << "after recording under the fault";
    }
    {
        auto store = trail.open();
        EXPECT_FALSE(store->isVerified()) << "the next start, still under the fault";
    }
    mend();
    auto store = trail.open();
    EXPECT_FALSE(store->isVerified()) << "the first start after the fault was mended";

    const auto onDisk = trail.entriesOnDisk();
    const bool inFile = std::any_of(onDisk.begin(), onDisk.end(),
        [&](const AuditEntry& e) { return e.inputFingerprint() == recorded->inputFingerprint(); });
    // An empty file has no last entry, so its head is the genesis value.
    const QString fileHead = onDisk.empty() ? AuditLog::genesis : onDisk.back().entryHash();
    // If the file ends at entry 2 while the anchor holds the hash of entry 3, the heads differ and
    // the loss is on record. A missing anchor also differs from any head.
    const bool absenceOnRecord
        = trail.markerOnDisk() || !trail.gapsOnDisk().empty() || trail.anchoredHead() != fileHead;
    EXPECT_TRUE(inFile || absenceOnRecord) << "the entry vanished without a trace";
}

} // namespace veilbrook::test
