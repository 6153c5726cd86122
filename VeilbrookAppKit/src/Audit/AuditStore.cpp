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

AuditStore::~AuditStore() = default;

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
    const bool unfinishedWrite = m_persistence->hasUnfinishedWrite();
    const AuditFileState state = m_persistence->load();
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
        } else if (!m_persistence->rewrite(*state.log, false, false)) {
            setIntegrityUnknown(true);
        }
        break;
    case Kind::unreadable:
        setLog(state.log);
        setTornOnDisk(true);
        setIntegrityUnknown(true);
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

    const AnchorReading anchored = m_persistence->anchor()->read();
    if (anchored.failed) {
        // Not the same as "nothing anchored": the chain cannot be checked, and
        // the anchor must not be moved over a head this run never saw.
        qCWarning(lcAudit) << "the audit anchor could not be read; integrity is unknown for this run";
        m_anchorKnown = false;
        m_anchorFrozen = true;
        setIntegrityUnknown(true);
    } else {
        m_anchorKnown = true;
        m_anchoredHead = anchored.hash;
        m_chainBreak = m_log->firstBreak(anchored.hash);
        if (!m_chainBreak) {
            m_chainedCount = m_log->count();
            m_chainedHead = m_log->headHash();
        } else {
            qCWarning(lcAudit) << "the audit chain does not verify at entry" << m_chainBreak->position;
            setIntegrityUnknown(true);
            m_anchorFrozen = true;
        }
    }
    refreshVerified();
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
    if (!m_persistence || m_isLockedOnDisk || m_isTornOnDisk || m_isUnopenableOnDisk) {
        setIntegrityUnknown(true);
        return;
    }
    const bool reanchor = !m_anchorFrozen;
    if (!m_diskIsBehind) {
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
        return;
    }
    // Bytes that do not start with the magic were not written by this store
    // (something replaced the file): keep them rather than overwrite them.
    const bool keepExisting = m_persistence->holdsForeignFile();
    if (m_persistence->rewrite(*m_log, reanchor, keepExisting)) {
        if (reanchor)
            m_anchoredHead = m_log->headHash();
        m_diskIsBehind = false;
        return;
    }
    if (reanchor)
        m_anchorKnown = false;
    setIntegrityUnknown(true);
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
    // Bytes this run could not read are moved aside, never overwritten.
    const bool keepExisting = m_isLockedOnDisk || m_isTornOnDisk || m_isUnopenableOnDisk;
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
    m_persistence->forgetUnfinishedWrite();
    refreshVerified();
}

} // namespace veilbrook
