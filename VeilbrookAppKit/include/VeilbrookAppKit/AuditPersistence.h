#pragma once

#include "VeilbrookAppKit/AuditAnchorStore.h"
#include "VeilbrookAppKit/AuditFileState.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookPlatform/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

// The audit log's file store: "audit.json" in one folder, made of the magic
// "VEILAUD1" and one record per entry (a 4-byte big-endian length and the
// entry's sealed body). Appends go in place, synchronised, and are cut back
// when they fail; whole rewrites are atomic. Unreadable bytes are moved aside
// ("audit.json.corrupt", ".corrupt.2" … ".corrupt.1000"), never overwritten.
// "audit.json.unsynced" stands while a write is unconfirmed. After each
// confirmed write the new head hash goes to the anchor when asked.
// Never throws: reading answers with a state, writing with true or false.
//
// More than one process may use the same folder (the application and a
// second session of the same user, for example): each holds the folder
// (`hold()`) across a load or a write, checks under that hold that the file
// still ends as it last saw it (`endsAs`), and otherwise reads it again before
// writing.
class AuditPersistence {
public:
    static constexpr const char* fileName = "audit.json";
    static constexpr const char* markerName = "audit.json.unsynced";
    static constexpr const char* corruptName = "audit.json.corrupt";
    // The lock file that writers of the folder take turns on; never removed.
    static constexpr const char* lockName = "audit.json.lock";
    // Positions of the log at which a write was cut off or damaged records
    // stood, one a line (with the previous hash of the entry read past the
    // damage, when known): entries may be missing there. Kept until the log
    // is cleared.
    static constexpr const char* gapsName = "audit.json.gaps";

    // The exclusive hold of one process on the folder; released when it goes.
    class Hold {
    public:
        explicit Hold(FileDescriptor fd)
            : m_fd(std::move(fd))
        {
        }

    private:
        FileDescriptor m_fd;
    };

    AuditPersistence(const QString& directory, std::optional<QByteArray> key, std::shared_ptr<AuditAnchorStore> anchor);

    const QString& fileURL() const { return m_fileURL; }
    const std::shared_ptr<AuditAnchorStore>& anchor() const { return m_anchor; }
    bool hasKey() const { return m_key.has_value(); }

    bool hasUnfinishedWrite() const;
    AuditFileState load() const;
    // `tail`, when given, holds the file as the caller last knew it and
    // becomes the file as written once the record or the file is on disk
    // (even when the anchor then refuses the head); nothing when unknown.
    bool append(const AuditEntry& entry, bool reanchor, std::optional<AuditDiskTail>* tail = nullptr) const;
    bool rewrite(const AuditLog& log, bool reanchor, bool keepingExistingBytes,
        std::optional<AuditDiskTail>* tail = nullptr) const;

    // Waits (a few seconds at most) for the folder to be this process's alone.
    // With `create`, makes the folder first. Nothing when the lock cannot be
    // had: the folder is missing or read-only, or another process keeps it.
    std::optional<Hold> hold(bool create) const;
    // True when the file still ends as `tail` says: nothing was added, cut
    // off or put in its place since.
    bool endsAs(const AuditDiskTail& tail) const;

    // The positions recorded in "audit.json.gaps", in ascending order.
    std::vector<std::size_t> recordedGaps() const;
    // The same gaps with the links they know.
    std::vector<AuditGap> gapRecords() const;
    // Adds a position to them; true when it is on disk.
    bool recordGap(std::size_t position) const;
    bool recordGaps(const std::vector<AuditGap>& gaps) const;
    void forgetGaps() const;
    bool verify(const AuditLog& log) const;
    void forgetUnfinishedWrite() const;
    // Leaves the marker and writes nothing else: the file lacks entries the
    // log holds. True when the marker is on disk afterwards.
    bool markUnfinishedWrite() const;
    // Makes the marker durable for a run of appends, which then leave it be;
    // true when this call made it, nothing when it could not be made.
    std::optional<bool> beginHeldWrite() const;
    // Removes the marker a run made once its appends have all reached the file.
    void endHeldWrite() const;
    // Removes the temporaries of atomic writes of "audit.json" and of its gaps
    // that a process ended mid-write left in the folder.
    void removeAbandonedTemporaries() const;

    // True when "audit.json" exists and does not begin with the magic (or
    // cannot be read): bytes this store did not write and must not overwrite.
    bool holdsForeignFile() const;
    // Moves "audit.json" aside under the next free numbered name.
    bool moveFileAside() const;

    // The 4-byte big-endian length followed by the body; nothing when the body
    // is shorter than a sealed box or too long for the length field.
    static std::optional<QByteArray> framed(const QByteArray& sealed);
    static const QByteArray& magic();

private:
    enum class Mark { createdByThisWrite, alreadyThere };

    AuditFileState readRecords(const QByteArray& bytes) const;
    // The records that follow the first 8 bytes, read until one breaks off.
    AuditFileState readFrames(const QByteArray& bytes, bool magicIntact) const;
    // True when some record body in the bytes opens with this store's key: a
    // record that does not open is then damaged, not sealed under another key.
    bool keyOpensSomeRecord(const QByteArray& bytes) const;
    bool preserveCorruptFile() const;
    std::optional<Mark> startWrite() const;
    bool finishWrite(Mark mark) const;
    bool appendInPlace(const QByteArray& record, qint64* oldLength) const;
    QString sidePath(const char* name) const;

    QString m_directory;
    QString m_fileURL;
    std::optional<QByteArray> m_key;
    std::shared_ptr<AuditAnchorStore> m_anchor;
};

} // namespace veilbrook
