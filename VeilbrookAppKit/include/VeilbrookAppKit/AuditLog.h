#pragma once

#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookKit/OutputMode.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veilbrook {

// Where and why a chain stopped verifying: the position of the first entry that
// fails (or the number of entries, when only the expected head differs).
struct AuditChainBreak {
    enum class Reason { sequence, previousHash, entryHash, head };
    std::size_t position = 0;
    Reason reason = Reason::sequence;

    friend bool operator==(const AuditChainBreak&, const AuditChainBreak&) = default;
};

// A place in the log where entries may be missing: the entry at `position`
// follows whatever was lost there. When the entries before and after a lost
// stretch were both read, `previousHash` holds the previous hash that the entry
// at `position` carries: the chain then resumes there (its sequence may jump
// ahead) and nothing else may stand in its place. Without it the entry at
// `position` must still link to the one before it.
struct AuditGap {
    std::size_t position = 0;
    std::optional<QString> previousHash;

    friend bool operator==(const AuditGap&, const AuditGap&) = default;
};

// The hash-chained list of audit entries, oldest first, behind one lock. Every
// member takes the lock for its whole run; none calls another while holding it.
class AuditLog {
public:
    // 64 characters standing as the previous hash of entry 0 and as the head of
    // an empty log. Never change it: every stored chain starts from it.
    static const QString genesis;

    explicit AuditLog(std::vector<AuditEntry> entries = {});
    AuditLog(const AuditLog&) = delete;
    AuditLog& operator=(const AuditLog&) = delete;

    std::vector<AuditEntry> entries() const;
    std::size_t count() const;
    QString headHash() const;

    // Adds the next entry of the chain and returns it; the caller persists it.
    // Its sequence is one more than the last entry's (entries lost at a gap
    // keep their numbers).
    AuditEntry append(const QString& inputType, const QString& tier, OutputMode outputMode, AuditAction action,
        const AuditCounts& entityCounts, const QString& inputFingerprint,
        const std::optional<QString>& outputFingerprint, const QDateTime& timestamp, const std::optional<QString>& user,
        const std::optional<QString>& sourceName, const std::optional<QString>& sourceKind,
        const std::optional<QString>& sourceApp);

    // Adds an entry made elsewhere as the next one of this chain: its fields
    // are kept, its sequence, previous hash and hash become this chain's.
    AuditEntry appendCore(AuditEntryCore core);

    bool verifyIntegrity(const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps = {}) const;
    // The first check that fails, or nothing when the chain verifies. At a gap
    // that names the previous hash, the chain resumes from that hash.
    std::optional<AuditChainBreak> firstBreak(
        const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps = {}) const;
    // The same, resumed after the first `count` entries, already verified to
    // chain up to `head`: only the entries after them are hashed. When the log
    // no longer holds that prefix, the whole chain is checked.
    std::optional<AuditChainBreak> firstBreakAfter(std::size_t count, const QString& head,
        const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps = {}) const;

    // Drops entries older than `days` before `now` and rebuilds the chain over
    // the rest; nothing changes when nothing is dropped.
    void applyRetention(int days, const QDateTime& now);

    // SHA-256 of the canonical encoding of an entry's hashed form.
    static QString hash(const AuditEntryCore& core);

    // Sealing (AES-256-GCM, 256-bit key). One entry per record; the whole-log
    // form is the older file layout, read for migration.
    // Throw CryptoError (size, authentication) or JsonDecodeError.
    static QByteArray sealedRecord(const AuditEntry& entry, const QByteArray& key);
    static AuditEntry openRecord(const QByteArray& body, const QByteArray& key);
    QByteArray encrypted(const QByteArray& key) const;
    static std::shared_ptr<AuditLog> decrypt(const QByteArray& body, const QByteArray& key);

    // The compact record JSON of one entry, and the reader of a JSON array of
    // entries (the older plain form). decodeEntries throws JsonDecodeError.
    static QByteArray recordJson(const AuditEntry& entry);
    static std::vector<AuditEntry> decodeEntries(const QByteArray& json);

private:
    static std::optional<AuditChainBreak> findBreak(const std::vector<AuditEntry>& entries, std::size_t start,
        const QString& startHead, const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps);

    mutable std::mutex m_lock;
    std::vector<AuditEntry> m_storage;
};

} // namespace veilbrook
