#pragma once

#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/AuditAnchorStore.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/AuditMedia.h"
#include "VeilbrookAppKit/AuditPersistence.h"
#include "VeilbrookAppKit/RedactionSource.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/OutputMode.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

class SecretKeyStore;

// The application's owner of the audit log, on the GUI thread. It loads and
// verifies the log when made, records every audited event in memory and on
// disk, exports and clears the log, and tells through its flags whether the
// trail can be vouched for and what is wrong with the file.
//
// The application makes one with a KeychainKeyStore for the service
// "com.quorvat.veilbrook.keys", no folder and a KeychainAuditAnchor.
//
// Verification is not repeated at every read of `isVerified`: the anchor is
// read once at load and again when another process has added to the file;
// otherwise the store keeps the head hashes it anchors itself and verifies
// again whenever the log changes.
//
// Another process may write the same folder. Every write holds the folder,
// and when the file no longer ends as this store left it, the store reads it
// again first: entries another writer added join this log (its own unsaved
// entries follow them), and bytes it cannot account for are moved aside, never
// written over.
//
// A write cut off (a crash, a full disk, a refused keyring) leaves the marker;
// the next start turns it into a recorded gap at the end of the log as found
// there ("audit.json.gaps"). Damaged records are gaps too: the entries after
// them are read on, and the chain resumes at the first one. Entries may be
// missing at a gap, so the trail stays unconfirmed until it is cleared, but
// every entry is still verified, the anchor follows the log again, and a later
// break is reported as a break at its position.
class AuditStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool integrityUnknown READ integrityUnknown NOTIFY integrityUnknownChanged)
    Q_PROPERTY(bool isLockedOnDisk READ isLockedOnDisk NOTIFY isLockedOnDiskChanged)
    Q_PROPERTY(bool isTornOnDisk READ isTornOnDisk NOTIFY isTornOnDiskChanged)
    Q_PROPERTY(bool isUnopenableOnDisk READ isUnopenableOnDisk NOTIFY isUnopenableOnDiskChanged)
    Q_PROPERTY(bool isVerified READ isVerified NOTIFY isVerifiedChanged)
    Q_PROPERTY(bool isUntraced READ isUntraced NOTIFY isUntracedChanged)
    Q_PROPERTY(bool isKeyUnavailable READ isKeyUnavailable NOTIFY isKeyUnavailableChanged)

public:
    using Clock = std::function<QDateTime()>;
    using UserName = std::function<QString()>;

    // `directory` nothing means the default folder (the application's data
    // folder). `now` and `userName` default to the system clock and the full
    // name of the logged-in account.
    AuditStore(std::shared_ptr<SecretKeyStore> keyStore, std::optional<QString> directory,
        std::shared_ptr<AuditAnchorStore> anchor, QObject* parent = nullptr, Clock now = {}, UserName userName = {});

    // A store whose key and anchor are still being read (the keyring is
    // asked off the GUI thread): it reads its file when open() hands them
    // over. Until then it holds the entries recorded and writes them, in
    // order and with their own times, once it is open.
    struct OpenLater { };
    AuditStore(
        OpenLater, std::optional<QString> directory, QObject* parent = nullptr, Clock now = {}, UserName userName = {});
    // Takes the key store and the anchor, reads and verifies the file, then
    // records what waited. Only the first call counts.
    void open(std::shared_ptr<SecretKeyStore> keyStore, std::shared_ptr<AuditAnchorStore> anchor);
    // False only while a store made to open later waits for its key.
    bool isOpen() const { return m_open; }

    ~AuditStore() override;

    const std::shared_ptr<AuditLog>& log() const { return m_log; }
    bool integrityUnknown() const { return m_integrityUnknown; }
    bool isLockedOnDisk() const { return m_isLockedOnDisk; }
    bool isTornOnDisk() const { return m_isTornOnDisk; }
    bool isUnopenableOnDisk() const { return m_isUnopenableOnDisk; }
    bool isVerified() const { return m_isVerified; }
    // Every entry the log holds links to the one before it and the head agrees
    // with the anchor: no break, whether or not the trail is also confirmed
    // (entries may still be missing where a write was cut off).
    bool chainHolds() const { return m_chainHolds; }
    // An entry reached neither the file nor any note that it is missing (the
    // marker, the keyring, or a note in the user's state folder): what is
    // recorded now is not on record once the application ends.
    bool isUntraced() const { return m_isUntraced; }
    // The keyring did not hand over the audit key (it is locked or not
    // running): a file on disk is left unread and untouched, not taken for one
    // sealed under a key that is gone.
    bool isKeyUnavailable() const { return m_isKeyUnavailable; }
    // Positions of the log at which a cut-off write or a damaged record may
    // have lost entries.
    const std::vector<std::size_t>& possibleGaps() const { return m_gaps; }

    // Where the chain first failed to verify in this session, if it did.
    const std::optional<AuditChainBreak>& chainBreak() const { return m_chainBreak; }
    // The file store; nothing when no data folder was available.
    const std::optional<AuditPersistence>& persistence() const { return m_persistence; }

    // Records one audited event; the entry stays in the log whether or not it
    // reaches the disk. Returns the entry (before the store is open, the entry
    // as it will be recorded, without its final place in the chain).
    // `happenedAt` is the time of an event recorded late (a copy whose entry a
    // killed run never made); the current time otherwise.
    AuditEntry record(AuditAction action, AuditMedia media, DetectionTier tier, OutputMode mode,
        const AuditCounts& counts, const QString& inputFingerprint,
        const std::optional<QString>& outputFingerprint = std::nullopt,
        const std::optional<QString>& artifact = std::nullopt,
        const std::optional<RedactionSource>& source = std::nullopt,
        const std::optional<QDateTime>& happenedAt = std::nullopt);

    // The whole log as one pretty-printed JSON array with sorted keys.
    std::optional<QByteArray> exportData() const;

    // Replaces the log by one holding a single "cleared" entry. Bytes that
    // cannot be vouched for (unread, damaged, or not verifying) are moved
    // aside first, never overwritten.
    void clear();

    // Tries once more to write entries that have not reached the file yet;
    // also run when the store is destroyed.
    void flush();

    // A run of many records (a folder batch): between these calls every
    // append shares one "may lack entries" marker, made before the first and
    // removed after the last, instead of each making and removing its own.
    // Calls nest; the marker stays when an entry failed to reach the file, or
    // when the run is cut off.
    void beginRecordingRun();
    void endRecordingRun();

signals:
    void opened();
    void logChanged();
    void entriesChanged();
    void integrityUnknownChanged();
    void isLockedOnDiskChanged();
    void isTornOnDiskChanged();
    void isUnopenableOnDiskChanged();
    void isVerifiedChanged();
    void isUntracedChanged();
    void isKeyUnavailableChanged();

private:
    // One recorded event, with the moment it happened.
    struct PendingRecord {
        AuditAction action;
        AuditMedia media;
        DetectionTier tier;
        OutputMode mode;
        AuditCounts counts;
        QString inputFingerprint;
        std::optional<QString> outputFingerprint;
        std::optional<QString> artifact;
        std::optional<RedactionSource> source;
        QDateTime timestamp;
    };

    static std::optional<QString> defaultDirectory();
    AuditEntry append(AuditLog& log, const PendingRecord& record) const;
    AuditEntry commit(const PendingRecord& record);
    void load();
    void settleUnfinishedWrite();
    bool canWriteFile() const;
    void catchUp();
    void adopt(const std::vector<AuditEntry>& onDisk, std::size_t adopted, std::size_t common);
    void appendToDisk(const AuditEntry& entry, bool held);
    bool rewriteBehindFile();
    void leaveTrace();
    std::vector<QString> traceNotePaths() const;
    bool anchorPrecedesHead(const std::optional<QString>& anchored) const;
    std::optional<std::size_t> anchoredPosition(const QString& anchored) const;
    void settleHeadMismatch(const std::optional<QString>& anchored, bool cutOff, bool migrated, bool held);
    bool addGap(AuditGap gap, bool held);
    bool fileUntouchable() const;
    void reanchorHead();
    void setLog(std::shared_ptr<AuditLog> log);
    void refreshVerified();
    void setFlag(bool AuditStore::*flag, bool value, void (AuditStore::*changed)());
    void setIntegrityUnknown(bool v)
    {
        setFlag(&AuditStore::m_integrityUnknown, v, &AuditStore::integrityUnknownChanged);
    }
    void setLockedOnDisk(bool v) { setFlag(&AuditStore::m_isLockedOnDisk, v, &AuditStore::isLockedOnDiskChanged); }
    void setTornOnDisk(bool v) { setFlag(&AuditStore::m_isTornOnDisk, v, &AuditStore::isTornOnDiskChanged); }
    void setUnopenableOnDisk(bool v)
    {
        setFlag(&AuditStore::m_isUnopenableOnDisk, v, &AuditStore::isUnopenableOnDiskChanged);
    }

    std::shared_ptr<AuditLog> m_log;
    bool m_open = false;
    std::optional<QString> m_directory;
    std::vector<PendingRecord> m_waiting;
    bool m_integrityUnknown = false;
    bool m_isLockedOnDisk = false;
    bool m_isTornOnDisk = false;
    bool m_isUnopenableOnDisk = false;
    bool m_anchorFrozen = false;
    // The anchor lags behind the log for a known reason (a cut-off write whose
    // gap could not be recorded yet): frozen for this run, not a break.
    bool m_anchorLagExcused = false;
    bool m_diskIsBehind = false;
    // The damaged file found at load has been moved aside and a fresh one
    // written in its place.
    bool m_tornSetAside = false;
    bool m_isVerified = false;
    bool m_chainHolds = false;
    std::optional<AuditPersistence> m_persistence;
    std::shared_ptr<AuditAnchorStore> m_anchor;

    // The anchored head as last read or written by this store; nothing when
    // the anchor holds none. Unknown after a failed read.
    std::optional<QString> m_anchoredHead;
    bool m_anchorKnown = false;
    int m_recordingRuns = 0;
    bool m_runOwnsMarker = false;
    bool m_runKeepsMarker = false;
    std::optional<AuditChainBreak> m_chainBreak;
    // The file as this store last read or wrote it; nothing when unknown.
    std::optional<AuditDiskTail> m_tail;
    // The next rewrite moves the file there aside first: it holds bytes this
    // store cannot account for.
    bool m_setAsideNext = false;
    bool m_isUntraced = false;
    bool m_isKeyUnavailable = false;
    // The file exists but was not read: the key could not be had.
    bool m_unreadWithoutKey = false;
    std::vector<std::size_t> m_gaps;
    std::vector<AuditGap> m_gapLinks;
    // How much of `m_log` is known to chain, so that a new entry costs one hash.
    std::size_t m_chainedCount = 0;
    QString m_chainedHead = AuditLog::genesis;

    Clock m_now;
    UserName m_userName;
};

} // namespace veilbrook
