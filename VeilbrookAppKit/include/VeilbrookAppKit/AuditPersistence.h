#pragma once

#include "VeilbrookAppKit/AuditAnchorStore.h"
#include "VeilbrookAppKit/AuditFileState.h"
#include "VeilbrookAppKit/AuditLog.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace veilbrook {

// The audit log's file store: "audit.json" in one folder, made of the magic
// "VEILAUD1" and one record per entry (a 4-byte big-endian length and the
// entry's sealed body). Appends go in place, synchronised, and are cut back
// when they fail; whole rewrites are atomic. Unreadable bytes are moved aside
// ("audit.json.corrupt", ".corrupt.2" … ".corrupt.1000"), never overwritten.
// "audit.json.unsynced" stands while a write is unconfirmed. After each
// confirmed write the new head hash goes to the anchor when asked.
// Never throws: reading answers with a state, writing with true or false.
class AuditPersistence {
public:
    static constexpr const char* fileName = "audit.json";
    static constexpr const char* markerName = "audit.json.unsynced";
    static constexpr const char* corruptName = "audit.json.corrupt";

    AuditPersistence(const QString& directory, std::optional<QByteArray> key, std::shared_ptr<AuditAnchorStore> anchor);

    const QString& fileURL() const { return m_fileURL; }
    const std::shared_ptr<AuditAnchorStore>& anchor() const { return m_anchor; }
    bool hasKey() const { return m_key.has_value(); }

    bool hasUnfinishedWrite() const;
    AuditFileState load() const;
    bool append(const AuditEntry& entry, bool reanchor) const;
    bool rewrite(const AuditLog& log, bool reanchor, bool keepingExistingBytes) const;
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
    // Removes the temporaries of atomic writes of "audit.json" that a process
    // ended mid-write left in the folder.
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
    bool preserveCorruptFile() const;
    std::optional<Mark> startWrite() const;
    bool finishWrite(Mark mark) const;
    bool appendInPlace(const QByteArray& record) const;
    QString sidePath(const char* name) const;

    QString m_directory;
    QString m_fileURL;
    std::optional<QByteArray> m_key;
    std::shared_ptr<AuditAnchorStore> m_anchor;
};

} // namespace veilbrook
