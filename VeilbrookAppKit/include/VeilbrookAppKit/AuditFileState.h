#pragma once

#include "VeilbrookAppKit/AuditLog.h"

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

// The audit file as one process last read or wrote it: whether it exists, its
// length, its last record (length field and body; nothing when it holds only
// the magic) and how many records it holds. A file that still ends this way has
// had nothing added, cut off or put in its place since.
struct AuditDiskTail {
    bool exists = false;
    qint64 length = 0;
    QByteArray lastRecord;
    std::size_t count = 0;

    friend bool operator==(const AuditDiskTail&, const AuditDiskTail&) = default;
};

// The condition in which the audit file was found. The first four kinds carry
// the log that was read (for `unreadable`, the entries before the fault).
struct AuditFileState {
    enum class Kind { sealed, sealedLegacy, plaintext, unreadable, empty, lockedSealed, unopenable, damaged };

    Kind kind = Kind::empty;
    std::shared_ptr<AuditLog> log; // set for sealed, sealedLegacy, plaintext and unreadable
    std::optional<AuditDiskTail> tail; // set for sealed and empty
    // For unreadable: where damaged or missing records stood, as places in
    // the log read (the entries after a damaged record are read on).
    std::vector<AuditGap> damage;

    static AuditFileState with(Kind kind, std::shared_ptr<AuditLog> log = nullptr)
    {
        return { kind, std::move(log), std::nullopt, {} };
    }
};

} // namespace veilbrook
