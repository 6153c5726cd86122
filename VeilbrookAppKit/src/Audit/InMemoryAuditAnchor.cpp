/*
 * Holds one optional hash in memory behind a mutex, with flags that make reads or writes report
 * failure.
 */
#include "VeilbrookAppKit/InMemoryAuditAnchor.h"

namespace veilbrook {

InMemoryAuditAnchor::InMemoryAuditAnchor(std::optional<QString> hash, bool failWrites)
    : m_hash(std::move(hash))
    , m_failWrites(failWrites)
{
}

AnchorReading InMemoryAuditAnchor::read()
{
    if (m_failReads)
        return { std::nullopt, true };
    std::lock_guard guard(m_lock);
    return { m_hash, false };
}

bool InMemoryAuditAnchor::write(const QString& hash)
{
    // A refused write returns before assigning, so the earlier hash stays readable.
    if (m_failWrites)
        return false;
    std::lock_guard guard(m_lock);
    m_hash = hash;
    return true;
}

} // namespace veilbrook
