#include "VeilbrookAppKit/AuditStore.h"

#include "Audit/AuditLogging.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/UserAccount.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>

#include <utility>

namespace veilbrook {

AuditStore::AuditStore(std::shared_ptr<SecretKeyStore> keyStore, std::optional<QString> directory,
    std::shared_ptr<AuditAnchorStore> anchor, QObject* parent, Clock now, UserName userName)
    : AuditStore(OpenLater {}, std::move(directory), parent, std::move(now), std::move(userName))
{
    open(std::move(keyStore), std::move(anchor));
}

AuditStore::AuditStore(OpenLater, std::optional<QString> directory, QObject* parent, Clock now, UserName userName)
    : QObject(parent)
    , m_log(std::make_shared<AuditLog>())
    , m_directory(std::move(directory))
    , m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
    , m_userName(userName ? std::move(userName) : UserName([] { return UserAccount::fullName(); }))
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

void AuditStore::open(std::shared_ptr<SecretKeyStore> keyStore, std::shared_ptr<AuditAnchorStore> anchor)
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    if (m_open)
        return;
    m_open = true;
    m_anchor = anchor;
    const std::optional<QString> folder = m_directory ? m_directory : defaultDirectory();
    if (folder) {
        std::optional<QByteArray> key;
        try {
            if (keyStore)
                key = keyStore->key(stored::auditKeyAccount);
        } catch (const std::exception&) {
            qCWarning(lcAudit) << "the audit key is not available";
        }
        m_persistence.emplace(*folder, std::move(key), std::move(anchor));
    }
    load();
    const std::vector<PendingRecord> waiting = std::exchange(m_waiting, {});
    for (const PendingRecord& pending : waiting) {
        const AuditEntry entry = append(*m_log, pending);
        emit entriesChanged();
        appendToDisk(entry);
    }
    refreshVerified();
    emit opened();
}

AuditStore::~AuditStore()
{
    // Entries that never reached the file get one more chance as the
    // application ends.
    flush();
    if (m_recordingRuns > 0) {
        m_recordingRuns = 1;
        endRecordingRun();
    }
}

std::optional<QString> AuditStore::defaultDirectory()
{
    try {
        makeDirectories(AppPaths::dataHome());
    } catch (const FileError&) {
        return std::nullopt;
    }
    const QString folder = AppPaths::appDataDir();
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

void AuditStore::setFlag(bool AuditStore::*flag, bool value, void (AuditStore::*changed)())
{
    assertOwnThread(this);
    if (this->*flag == value)
        return;
    this->*flag = value;
    emit(this->*changed)();
}

void AuditStore::setLog(std::shared_ptr<AuditLog> log)
{
    assertOwnThread(this);
    if (log == m_log)
        return;
    m_log = std::move(log);
    m_chainedCount = 0;
    m_chainedHead = AuditLog::genesis;
    emit logChanged();
    emit entriesChanged();
}

void AuditStore::refreshVerified()
{
    bool verified = false;
    if (!m_integrityUnknown && m_persistence && m_anchorKnown) {
        const std::size_t count = m_log->count();
        const QString head = m_log->headHash();
        if (!m_log->firstBreakAfter(m_chainedCount, m_chainedHead, std::nullopt)) {
            m_chainedCount = count;
            m_chainedHead = head;
            verified = !m_anchoredHead || *m_anchoredHead == head;
        }
    }
    setFlag(&AuditStore::m_isVerified, verified, &AuditStore::isVerifiedChanged);
}

void AuditStore::load()
{
    assertOwnThread(this);
    if (!m_persistence) {
        setIntegrityUnknown(true);
        refreshVerified();
        return;
    }
    // Temporaries of atomic writes that a killed process left behind.
    m_persistence->removeAbandonedTemporaries();
    const bool unfinishedWrite = m_persistence->hasUnfinishedWrite();
    const AuditFileState state = m_persistence->load();
    bool migrated = false;
    using Kind = AuditFileState::Kind;
    switch (state.kind) {
    case Kind::sealed:
        setLog(state.log);
        break;
    case Kind::sealedLegacy:
    case Kind::plaintext:
        setLog(state.log);
        if (state.log->count() == 0) {
            // An empty older log has nothing to carry over; a file of the
            // magic alone would read as torn at every start, so the old file
            // is moved aside and the next write starts a fresh one.
            if (!m_persistence->moveFileAside())
                setIntegrityUnknown(true);
        } else if (m_persistence->rewrite(*state.log, false, false)) {
            migrated = true;
        } else {
            setIntegrityUnknown(true);
        }
        break;
    case Kind::unreadable:
        // The readable part is shown; the first write sets the damaged bytes
        // aside and starts a fresh file. The anchor stays where it was: what
        // was lost with the damaged part cannot be vouched for.
        setLog(state.log);
        setTornOnDisk(true);
        setIntegrityUnknown(true);
        m_anchorFrozen = true;
        break;
    case Kind::empty:
        break;
    case Kind::lockedSealed:
        setLockedOnDisk(true);
        setIntegrityUnknown(true);
        break;
    case Kind::unopenable:
        setUnopenableOnDisk(true);
        setIntegrityUnknown(true);
        break;
    case Kind::damaged:
        setIntegrityUnknown(true);
        break;
    }
    if (unfinishedWrite)
        setIntegrityUnknown(true);

    const AnchorReading anchored = m_anchor->read();
    if (anchored.failed) {
        // Not the same as "nothing anchored": the chain cannot be checked, and
        // the anchor must not be moved over a head this run never saw.
        qCWarning(lcAudit) << "the audit anchor could not be read; integrity is unknown for this run";
        m_anchorKnown = false;
        m_anchorFrozen = true;
        setIntegrityUnknown(true);
        refreshVerified();
        return;
    }
    m_anchorKnown = true;
    m_anchoredHead = anchored.hash;
    m_chainBreak = m_log->firstBreak(anchored.hash);
    const bool chainHolds
        = !m_chainBreak || (m_chainBreak->reason == AuditChainBreak::Reason::head && !m_log->firstBreak(std::nullopt));
    if (state.kind == Kind::sealed && chainHolds && unfinishedWrite && anchorPrecedesHead(anchored.hash)) {
        // A write was cut off between the file and the anchor: the file holds
        // every anchored entry and more. Anchor its head rather than freeze
        // the chain for good; the marker keeps this run unverified.
        reanchorHead();
    } else if (!m_chainBreak && !anchored.hash && m_log->count() > 0) {
        if (migrated) {
            // An older log carried over: its head is anchored for the first time.
            reanchorHead();
        } else {
            // Entries on disk but no anchor: the anchor was removed, perhaps
            // together with a rollback of the file.
            qCWarning(lcAudit) << "the audit log has entries but no anchored head";
            m_chainBreak = AuditChainBreak { m_log->count(), AuditChainBreak::Reason::head };
            setIntegrityUnknown(true);
            m_anchorFrozen = true;
        }
    } else if (m_chainBreak) {
        qCWarning(lcAudit) << "the audit chain does not verify at entry" << m_chainBreak->position;
        setIntegrityUnknown(true);
        m_anchorFrozen = true;
    }
    if (!m_chainBreak) {
        m_chainedCount = m_log->count();
        m_chainedHead = m_log->headHash();
    }
    refreshVerified();
}

bool AuditStore::anchorPrecedesHead(const std::optional<QString>& anchored) const
{
    // Nothing anchored, or the hash of an entry (or of the empty chain) before
    // the last one: what a write cut off after its data leaves behind.
    const std::vector<AuditEntry> entries = m_log->entries();
    if (entries.empty())
        return false;
    if (!anchored || *anchored == AuditLog::genesis)
        return true;
    return std::any_of(
        entries.begin(), entries.end() - 1, [&](const AuditEntry& entry) { return entry.entryHash() == *anchored; });
}

void AuditStore::reanchorHead()
{
    const QString head = m_log->headHash();
    if (m_anchor->write(head)) {
        m_anchoredHead = head;
        m_chainBreak.reset();
        return;
    }
    qCWarning(lcAudit) << "the audit head could not be anchored";
    m_chainBreak = AuditChainBreak { m_log->count(), AuditChainBreak::Reason::head };
    setIntegrityUnknown(true);
    m_anchorFrozen = true;
}

AuditEntry AuditStore::append(AuditLog& log, const PendingRecord& record) const
{
    std::optional<QString> user;
    if (QString name = m_userName(); !name.isEmpty())
        user = std::move(name);
    std::optional<QString> sourceName;
    if (record.artifact)
        sourceName = QFileInfo(*record.artifact).fileName();
    std::optional<QString> sourceKind;
    std::optional<QString> sourceApp;
    if (record.source) {
        sourceKind = rawValue(record.source->kind);
        sourceApp = record.source->app;
    }
    return log.append(rawValue(record.media), rawValue(record.tier), record.mode, record.action, record.counts,
        record.inputFingerprint, record.outputFingerprint, record.timestamp, user, sourceName, sourceKind, sourceApp);
}

AuditEntry AuditStore::record(AuditAction action, AuditMedia media, DetectionTier tier, OutputMode mode,
    const AuditCounts& counts, const QString& inputFingerprint, const std::optional<QString>& outputFingerprint,
    const std::optional<QString>& artifact, const std::optional<RedactionSource>& source)
{
    const PendingRecord pending { action, media, tier, mode, counts, inputFingerprint, outputFingerprint, artifact,
        source, m_now() };
    if (!m_open) {
        // Kept until the file is read, so that it joins the chain after the
        // entries already on disk.
        m_waiting.push_back(pending);
        AuditLog provisional;
        return append(provisional, pending);
    }
    const AuditEntry entry = append(*m_log, pending);
    emit entriesChanged();
    appendToDisk(entry);
    refreshVerified();
    return entry;
}

void AuditStore::appendToDisk(const AuditEntry& entry)
{
    if (!m_persistence || m_isLockedOnDisk || m_isUnopenableOnDisk) {
        // The file cannot take the entry: it stays in memory, and the disk or
        // the keyring records that the file lacks it.
        setIntegrityUnknown(true);
        leaveTrace();
        return;
    }
    if (!m_diskIsBehind && !(m_isTornOnDisk && !m_tornSetAside)) {
        const bool reanchor = !m_anchorFrozen;
        if (m_persistence->append(entry, reanchor)) {
            if (reanchor)
                m_anchoredHead = entry.entryHash();
            return;
        }
        qCWarning(lcAudit) << "an audit entry could not be appended; the next entry rewrites the file";
        if (reanchor)
            m_anchorKnown = false;
        setIntegrityUnknown(true);
        m_diskIsBehind = true;
        leaveTrace();
        return;
    }
    if (!rewriteBehindFile())
        leaveTrace();
}

bool AuditStore::rewriteBehindFile()
{
    const bool reanchor = !m_anchorFrozen;
    // Damaged bytes, and bytes that do not start with the magic (something
    // replaced the file), are kept aside exactly as they are, never overwritten.
    const bool settingTornAside = m_isTornOnDisk && !m_tornSetAside;
    const bool keepExisting = settingTornAside || m_persistence->holdsForeignFile();
    if (m_persistence->rewrite(*m_log, reanchor, keepExisting)) {
        if (reanchor)
            m_anchoredHead = m_log->headHash();
        m_diskIsBehind = false;
        if (settingTornAside)
            m_tornSetAside = true;
        return true;
    }
    qCWarning(lcAudit) << "the audit file could not be rewritten";
    if (reanchor)
        m_anchorKnown = false;
    setIntegrityUnknown(true);
    m_diskIsBehind = true;
    return false;
}

void AuditStore::beginRecordingRun()
{
    assertOwnThread(this);
    if (m_recordingRuns++ > 0)
        return;
    m_runOwnsMarker = false;
    m_runKeepsMarker = false;
    if (m_persistence && !m_isLockedOnDisk && !m_isUnopenableOnDisk)
        m_runOwnsMarker = m_persistence->beginHeldWrite().value_or(false);
}

void AuditStore::endRecordingRun()
{
    assertOwnThread(this);
    if (m_recordingRuns == 0 || --m_recordingRuns > 0)
        return;
    // Removed only when every entry of the run reached the file; otherwise the
    // next start learns from it that the file may lack entries.
    if (m_runOwnsMarker && !m_runKeepsMarker && !m_diskIsBehind && m_persistence)
        m_persistence->endHeldWrite();
    m_runOwnsMarker = false;
    m_runKeepsMarker = false;
}

void AuditStore::leaveTrace()
{
    if (m_recordingRuns > 0)
        m_runKeepsMarker = true;
    // The marker says "the file may lack entries" to every later start. Where
    // the folder cannot take it, the keyring gets the head of the log as this
    // run knows it, which the file then fails to reach.
    // Moving a frozen anchor this way is safe: the file does not reach the
    // head written here unless the entries reach the file.
    if (m_persistence && m_persistence->markUnfinishedWrite())
        return;
    const QString head = m_log->headHash();
    if (m_anchor && m_anchor->write(head)) {
        m_anchoredHead = head;
        return;
    }
    qCWarning(lcAudit) << "an audit entry reached neither the file nor the keyring";
}

void AuditStore::flush()
{
    assertOwnThread(this);
    if (!m_persistence || m_isLockedOnDisk || m_isUnopenableOnDisk)
        return;
    if (m_diskIsBehind && !rewriteBehindFile())
        leaveTrace();
}

std::optional<QByteArray> AuditStore::exportData() const
{
    try {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const AuditEntry& entry : m_log->entries())
            array.push_back(auditEntryJson(entry));
        return writeJsonBytes(array, JsonStyle { .pretty = true, .sortedKeys = true, .escapeSlashes = true });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AuditStore::clear()
{
    assertOwnThread(this);
    auto fresh = std::make_shared<AuditLog>();
    fresh->append(rawValue(AuditMedia::text), QStringLiteral("n/a"), OutputMode::redact, AuditAction::cleared, {},
        sha256Hex(QStringLiteral("audit:cleared")), std::nullopt, m_now(), std::nullopt, std::nullopt, std::nullopt,
        std::nullopt);
    if (!m_persistence) {
        setIntegrityUnknown(true);
        refreshVerified();
        return;
    }
    // Bytes that cannot be vouched for are evidence: moved aside, never
    // overwritten.
    const bool keepExisting = !m_isVerified || m_isLockedOnDisk || m_isTornOnDisk || m_isUnopenableOnDisk
        || m_persistence->holdsForeignFile();
    if (!m_persistence->rewrite(*fresh, true, keepExisting)) {
        qCWarning(lcAudit) << "the audit log could not be cleared";
        m_anchorKnown = false;
        setIntegrityUnknown(true);
        refreshVerified();
        return;
    }
    setLog(fresh);
    m_anchoredHead = fresh->headHash();
    m_anchorKnown = true;
    m_chainBreak.reset();
    setIntegrityUnknown(false);
    setLockedOnDisk(false);
    setTornOnDisk(false);
    m_anchorFrozen = false;
    setUnopenableOnDisk(false);
    m_diskIsBehind = false;
    m_tornSetAside = false;
    m_persistence->forgetUnfinishedWrite();
    refreshVerified();
}

} // namespace veilbrook
