#pragma once

#include "VeilbrookAppKit/AuditAnchorStore.h"

#include <atomic>
#include <mutex>

namespace veilbrook {

// An anchor that lives in memory only: for tests and for users of the library
// without a keyring.
class InMemoryAuditAnchor : public AuditAnchorStore {
public:
    InMemoryAuditAnchor(std::optional<QString> hash, bool failWrites);

    AnchorReading read() override;
    // With failWrites, returns false at once and stores nothing.
    bool write(const QString& hash) override;

    // Makes every read report a failure until switched off (a locked keyring).
    void setFailReads(bool fail) { m_failReads = fail; }

private:
    std::mutex m_lock;
    std::optional<QString> m_hash;
    const bool m_failWrites;
    std::atomic<bool> m_failReads { false };
};

} // namespace veilbrook
