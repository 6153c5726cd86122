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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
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
            // A key that is gone is made anew by the key store; failing to
            // get one at all means the keyring did not answer.
            qCWarning(lcAudit) << "the audit key is not available";
            setFlag(&AuditStore::m_isKeyUnavailable, true, &AuditStore::isKeyUnavailableChanged);
        }
        m_persistence.emplace(*folder, std::move(key), std::move(anchor));
    }
    load();
    const std::vector<PendingRecord> waiting = std::exchange(m_waiting, {});
    for (const PendingRecord& pending : waiting)
        commit(pending);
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
    bool holds = false;
    if (m_persistence && m_anchorKnown && !m_chainBreak) {
        const std::size_t count = m_log->count();
        const QString head = m_log->headHash();
        if (const auto brk = m_log->firstBreakAfter(m_chainedCount, m_chainedHead, std::nullopt, m_gapLinks)) {
            m_chainBreak = brk; // found in this session
        } else {
            m_chainedCount = count;
            m_chainedHead = head;
            holds = !m_anchoredHead || *m_anchoredHead == head || m_anchorLagExcused;
        }
    }
    m_chainHolds = holds;
    setFlag(&AuditStore::m_isVerified, holds && !m_integrityUnknown, &AuditStore::isVerifiedChanged);
}

void AuditStore::load()
{
    assertOwnThread(this);
    if (!m_persistence) {
        setIntegrityUnknown(true);
        refreshVerified();
        return;
    }
    // Read while no other process writes; a folder that cannot be held (it is
    // missing, or read-only) is read all the same.
    const auto hold = m_persistence->hold(false);
    // Temporaries of atomic writes that a killed process left behind; with
    // the folder held, none of them belongs to a write still going on.
    if (hold)
        m_persistence->removeAbandonedTemporaries();
    const std::vector<QString> notes = traceNotePaths();
    const bool unfinishedWrite = m_persistence->hasUnfinishedWrite()
        || std::any_of(notes.begin(), notes.end(), [](const QString& path) { return QFileInfo::exists(path); });
    const AuditFileState state = m_persistence->load();
    m_tail = state.tail;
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
        } else if (m_persistence->rewrite(*state.log, false, false, &m_tail)) {
            migrated = true;
        } else {
            setIntegrityUnknown(true);
        }
        break;
    case Kind::unreadable:
        // Every entry that reads is shown, those after a damaged record too;
        // the first write sets the damaged bytes aside and starts a fresh
        // file. Where the damage stood is a gap: entries may be missing there.
        setLog(state.log);
        setTornOnDisk(true);
        setIntegrityUnknown(true);
        break;
    case Kind::empty:
        break;
    case Kind::lockedSealed:
        // Without a key nothing can be told about the file: it is kept unread,
        // not taken for one sealed under a key that is gone.
        if (m_isKeyUnavailable || !m_persistence->hasKey())
            m_unreadWithoutKey = true;
        else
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
    // What was read decides where a cut-off write left its gap; a file left
    // unread says nothing about that, and its marker waits for a start that
    // can read it. Gaps recorded earlier are places in that file's log, not
    // in the one shown now.
    const bool logRead = state.kind != Kind::lockedSealed && state.kind != Kind::unopenable;
    if (logRead)
        m_gapLinks = m_persistence->gapRecords();
    else if (!m_persistence->recordedGaps().empty())
        setIntegrityUnknown(true);
    for (const AuditGap& gap : state.damage)
        addGap(gap, hold.has_value());
    m_gaps.clear();
    for (const AuditGap& gap : m_gapLinks)
        m_gaps.push_back(gap.position);
    if (!m_gaps.empty())
        setIntegrityUnknown(true);

    const AnchorReading anchored = m_anchor->read();
    if (anchored.failed) {
        // Not the same as "nothing anchored": the chain cannot be checked, and
        // the anchor must not be moved over a head this run never saw.
        qCWarning(lcAudit) << "the audit anchor could not be read; integrity is unknown for this run";
        m_anchorKnown = false;
        m_anchorFrozen = true;
        setIntegrityUnknown(true);
        if (hold && unfinishedWrite && logRead)
            settleUnfinishedWrite();
        refreshVerified();
        return;
    }
    m_anchorKnown = true;
    m_anchoredHead = anchored.hash;
    m_chainBreak = m_log->firstBreak(anchored.hash, m_gapLinks);
    const bool chainHolds = !m_chainBreak
        || (m_chainBreak->reason == AuditChainBreak::Reason::head && !m_log->firstBreak(std::nullopt, m_gapLinks));
    const bool noAnchorOverEntries = !anchored.hash && !m_chainBreak && m_log->count() > 0;
    if ((m_chainBreak && chainHolds) || noAnchorOverEntries) {
        // Damage read past is a cut-off write of its own kind.
        settleHeadMismatch(
            anchored.hash, unfinishedWrite || state.kind == Kind::unreadable, migrated, hold.has_value());
    } else if (m_chainBreak) {
        qCWarning(lcAudit) << "the audit chain does not verify at entry" << m_chainBreak->position;
        setIntegrityUnknown(true);
        m_anchorFrozen = true;
    }
    if (!m_chainBreak) {
        m_chainedCount = m_log->count();
        m_chainedHead = m_log->headHash();
    }
    if (hold && unfinishedWrite && logRead)
        settleUnfinishedWrite();
    refreshVerified();
}

// Every entry links to the one before it, but the anchored head is not the
// log's.
void AuditStore::settleHeadMismatch(const std::optional<QString>& anchored, bool cutOff, bool migrated, bool held)
{
    const std::optional<std::size_t> where = anchored ? anchoredPosition(*anchored) : std::nullopt;
    const std::size_t count = m_log->count();
    if (!anchored) {
        if (migrated || (cutOff && !m_isTornOnDisk)) {
            // An older log carried over, or a write cut off before its first
            // anchor: its head is anchored now.
            reanchorHead();
            return;
        }
        // Entries on disk but no anchor: the anchor was removed, perhaps
        // together with a rollback of the file.
        qCWarning(lcAudit) << "the audit log has entries but no anchored head";
    } else if (where && *where < count) {
        // The anchor stopped short of the file: a write cut off between its
        // record and its anchor, or an anchor held back after damage that was
        // set aside. Nothing without the key can add entries, so the log holds
        // every anchored entry and more; where the anchor stopped is a gap.
        if (cutOff || addGap({ *where, std::nullopt }, held)) {
            reanchorHead();
            return;
        }
    } else if (!where && cutOff) {
        // The anchor is ahead of what reads: the entries after the end were
        // lost with the damaged or unwritten part. A gap at the end, and the
        // anchor follows the log again.
        if (addGap({ count, std::nullopt }, held)) {
            reanchorHead();
            return;
        }
    }
    if (anchored && (where || cutOff)) {
        // The gap cannot be kept yet: nothing is broken, but the anchor stays
        // where it is for this run, and the next start decides again.
        setIntegrityUnknown(true);
        m_anchorFrozen = true;
        m_anchorLagExcused = true;
        m_chainBreak.reset();
        return;
    }
    // The file ends before the anchored head with nothing on disk to say that
    // a write was cut off: cut off the end, or rolled back.
    qCWarning(lcAudit) << "the audit chain does not reach its anchored head";
    m_chainBreak = AuditChainBreak { count, AuditChainBreak::Reason::head };
    setIntegrityUnknown(true);
    m_anchorFrozen = true;
}

std::optional<std::size_t> AuditStore::anchoredPosition(const QString& anchored) const
{
    // How many entries the anchored head covers: 0 for the empty chain.
    if (anchored == AuditLog::genesis)
        return 0;
    const std::vector<AuditEntry> entries = m_log->entries();
    for (std::size_t i = entries.size(); i-- > 0;)
        if (entries[i].entryHash() == anchored)
            return i + 1;
    return std::nullopt;
}

bool AuditStore::addGap(AuditGap gap, bool held)
{
    // Kept in memory for this run whatever happens; on disk only while the
    // folder is held.
    const auto same = std::find_if(
        m_gapLinks.begin(), m_gapLinks.end(), [&](const AuditGap& g) { return g.position == gap.position; });
    if (same == m_gapLinks.end()) {
        m_gapLinks.push_back(gap);
        std::sort(m_gapLinks.begin(), m_gapLinks.end(),
            [](const AuditGap& a, const AuditGap& b) { return a.position < b.position; });
    } else if (!same->previousHash) {
        same->previousHash = gap.previousHash;
    }
    m_gaps.clear();
    for (const AuditGap& g : m_gapLinks)
        m_gaps.push_back(g.position);
    setIntegrityUnknown(true);
    return held && m_persistence->recordGaps({ gap });
}

bool AuditStore::fileUntouchable() const
{
    return m_isLockedOnDisk || m_isUnopenableOnDisk || m_unreadWithoutKey;
}

void AuditStore::settleUnfinishedWrite()
{
    // The write that left the marker ended where the readable log ends now:
    // whatever it lost is missing there. With that recorded, the marker can go,
    // so that a write cut off later is told from this one.
    if (!m_persistence->recordGap(m_log->count()))
        return;
    addGap({ m_log->count(), std::nullopt }, false);
    m_persistence->forgetUnfinishedWrite();
    for (const QString& path : traceNotePaths())
        QFile::remove(path);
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
    const std::optional<QString>& artifact, const std::optional<RedactionSource>& source,
    const std::optional<QDateTime>& happenedAt)
{
    const PendingRecord pending { action, media, tier, mode, counts, inputFingerprint, outputFingerprint, artifact,
        source, happenedAt ? *happenedAt : m_now() };
    if (!m_open) {
        // Kept until the file is read, so that it joins the chain after the
        // entries already on disk.
        m_waiting.push_back(pending);
        AuditLog provisional;
        return append(provisional, pending);
    }
    const AuditEntry entry = commit(pending);
    refreshVerified();
    return entry;
}

bool AuditStore::canWriteFile() const
{
    return m_persistence && !fileUntouchable();
}

AuditEntry AuditStore::commit(const PendingRecord& pending)
{
    // The entry joins the chain only once the file is known to hold nothing
    // this log lacks, so the entry returned is the one the file gets.
    std::optional<AuditPersistence::Hold> hold;
    if (canWriteFile()) {
        hold = m_persistence->hold(true);
        if (hold)
            catchUp();
    }
    const AuditEntry entry = append(*m_log, pending);
    emit entriesChanged();
    appendToDisk(entry, hold.has_value());
    return entry;
}

void AuditStore::catchUp()
{
    if (m_tail && m_persistence->endsAs(*m_tail))
        return;
    // Someone else wrote the file since this store last did, or this store
    // does not know what it holds.
    const AuditFileState state = m_persistence->load();
    using Kind = AuditFileState::Kind;
    const std::size_t known = m_tail ? m_tail->count : 0;
    const std::vector<AuditEntry> ours = m_log->entries();
    if (state.kind == Kind::empty) {
        m_tail = state.tail;
        if (!ours.empty())
            m_diskIsBehind = true;
        if (known > 0) {
            qCWarning(lcAudit) << "the audit file went away while in use";
            setIntegrityUnknown(true);
        }
        return;
    }
    if (state.kind == Kind::sealed || state.kind == Kind::unreadable) {
        const std::vector<AuditEntry> onDisk = state.log->entries();
        std::size_t common = 0;
        while (common < onDisk.size() && common < ours.size() && onDisk[common].entryHash() == ours[common].entryHash())
            ++common;
        if (common >= known) {
            // What the other writer added after the shared part, as far as it
            // chains on from it.
            const auto brk = state.log->firstBreak(std::nullopt, m_gapLinks);
            const std::size_t chained = brk ? std::min(brk->position, onDisk.size()) : onDisk.size();
            const std::size_t adopted = chained > common ? chained - common : 0;
            const bool whole = state.kind == Kind::sealed && common + adopted == onDisk.size();
            if (adopted > 0)
                adopt(onDisk, adopted, common);
            if (whole) {
                m_tail = state.tail;
                if (m_log->count() > onDisk.size())
                    m_diskIsBehind = true;
                return;
            }
        }
    }
    // Bytes this store cannot account for (cut back, replaced, torn or
    // unreadable): kept aside, and the log written anew after them.
    if (!(m_isTornOnDisk && !m_tornSetAside)) {
        qCWarning(lcAudit) << "the audit file changed in a way this process cannot account for; setting it aside";
        setIntegrityUnknown(true);
    }
    m_setAsideNext = true;
    m_diskIsBehind = true;
    m_tail.reset();
}

void AuditStore::adopt(const std::vector<AuditEntry>& onDisk, std::size_t adopted, std::size_t common)
{
    // The shared part and the other writer's entries, then this store's own
    // entries that never reached the file, chained on after them.
    const std::vector<AuditEntry> ours = m_log->entries();
    auto merged = std::make_shared<AuditLog>(
        std::vector<AuditEntry>(onDisk.begin(), onDisk.begin() + static_cast<std::ptrdiff_t>(common + adopted)));
    for (std::size_t i = common; i < ours.size(); ++i)
        merged->appendCore(ours[i].core());
    if (ours.size() > common)
        m_diskIsBehind = true;
    const bool chainWasIntact = !m_chainBreak;
    setLog(std::move(merged));
    if (chainWasIntact) {
        m_chainedCount = common + adopted;
        m_chainedHead = onDisk[common + adopted - 1].entryHash();
    }
    // The other writer moved the anchor along with its entries.
    const AnchorReading anchored = m_anchor->read();
    if (!anchored.failed) {
        m_anchoredHead = anchored.hash;
        m_anchorKnown = true;
    }
}

void AuditStore::appendToDisk(const AuditEntry& entry, bool held)
{
    if (canWriteFile() && !held) {
        qCWarning(lcAudit) << "the audit folder could not be held; the entry waits for the next write";
        setIntegrityUnknown(true);
        m_diskIsBehind = true;
        leaveTrace();
        return;
    }
    if (!m_persistence || fileUntouchable()) {
        // The file cannot take the entry: it stays in memory, and the disk or
        // the keyring records that the file lacks it.
        setIntegrityUnknown(true);
        leaveTrace();
        return;
    }
    if (!m_diskIsBehind && !(m_isTornOnDisk && !m_tornSetAside)) {
        const bool reanchor = !m_anchorFrozen;
        if (m_persistence->append(entry, reanchor, &m_tail)) {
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
    const bool keepExisting = settingTornAside || m_setAsideNext || m_persistence->holdsForeignFile();
    if (m_persistence->rewrite(*m_log, reanchor, keepExisting, &m_tail)) {
        if (reanchor)
            m_anchoredHead = m_log->headHash();
        m_diskIsBehind = false;
        m_setAsideNext = false;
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
    if (m_persistence && !fileUntouchable())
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
    bool traced = false;
    if (m_anchor && m_anchor->write(head)) {
        m_anchoredHead = head;
        traced = true;
    }
    // A note in the user's own state (or runtime) folder, which the next start
    // reads as it reads the marker. Written beside a head in the keyring too:
    // it tells that head, which the file does not reach, from an end cut off
    // the file.
    const QByteArray folder = m_persistence ? QFile::encodeName(QFileInfo(m_persistence->fileURL()).absolutePath())
                                            : QByteArray("(no data folder)");
    for (const QString& path : traceNotePaths()) {
        try {
            makeDirectories(QFileInfo(path).absolutePath());
            writeFileAtomically(path, folder + '\n');
            return;
        } catch (const FileError&) {
        }
    }
    if (traced)
        return;
    qCWarning(lcAudit) << "an audit entry reached neither the file, the keyring nor a note; auditing is lost";
    setFlag(&AuditStore::m_isUntraced, true, &AuditStore::isUntracedChanged);
}

std::vector<QString> AuditStore::traceNotePaths() const
{
    // Named after the audit folder, so that each trail has its own note.
    if (!m_persistence)
        return {};
    const QString folder = QFileInfo(m_persistence->fileURL()).absolutePath();
    const QString name = QStringLiteral("audit-unsynced-") + sha256Hex(folder).left(16);
    std::vector<QString> paths;
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    paths.push_back(state + QStringLiteral("/VeilBrook/") + name);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        paths.push_back(runtime + QStringLiteral("/VeilBrook/") + name);
    return paths;
}

void AuditStore::flush()
{
    assertOwnThread(this);
    if (!canWriteFile() || !m_diskIsBehind)
        return;
    const auto hold = m_persistence->hold(true);
    if (!hold) {
        leaveTrace();
        return;
    }
    catchUp();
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
    const auto hold = m_persistence->hold(true);
    // Bytes that cannot be vouched for are evidence: moved aside, never
    // overwritten. So are entries another process added since this store
    // last read the file.
    const bool keepExisting = !m_isVerified || fileUntouchable() || m_isTornOnDisk || m_persistence->holdsForeignFile()
        || !m_tail || !m_persistence->endsAs(*m_tail);
    if (!hold || !m_persistence->rewrite(*fresh, true, keepExisting, &m_tail)) {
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
    m_anchorLagExcused = false;
    setUnopenableOnDisk(false);
    m_diskIsBehind = false;
    m_tornSetAside = false;
    m_setAsideNext = false;
    m_persistence->forgetUnfinishedWrite();
    m_persistence->forgetGaps();
    m_gaps.clear();
    m_gapLinks.clear();
    m_unreadWithoutKey = false;
    for (const QString& path : traceNotePaths())
        QFile::remove(path);
    setFlag(&AuditStore::m_isUntraced, false, &AuditStore::isUntracedChanged);
    refreshVerified();
}

} // namespace veilbrook
