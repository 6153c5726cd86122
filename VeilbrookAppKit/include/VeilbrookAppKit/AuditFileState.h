#pragma once

#include "VeilbrookAppKit/AuditLog.h"

#include <memory>

namespace veilbrook {

// The condition in which the audit file was found. The first four kinds carry
// the log that was read (for `unreadable`, the entries before the fault).
struct AuditFileState {
    enum class Kind { sealed, sealedLegacy, plaintext, unreadable, empty, lockedSealed, unopenable, damaged };

    Kind kind = Kind::empty;
    std::shared_ptr<AuditLog> log; // set for sealed, sealedLegacy, plaintext and unreadable

    static AuditFileState with(Kind kind, std::shared_ptr<AuditLog> log = nullptr) { return { kind, std::move(log) }; }
};

} // namespace veilbrook
