/*
 * Keeps audit entries in memory as a hash chain: an entry carries a running number, the hash of
 * the entry before it and a hash over its own fields. Appending takes number and link from the
 * last entry, and checking walks the chain from a known head and reports the first place where
 * number, link or hash does not fit. Retention drops old entries and builds a new chain from the
 * rest. One mutex guards the storage; the readers hand out copies, while findBreak and hash take
 * no lock and work on what they are given.
 */
#include "VeilbrookAppKit/AuditLog.h"

#include "VeilbrookAppKit/Sha256.h"

namespace veilbrook {

// Stands in for the previous hash of the first entry and for the head of an empty log. Its 64
// characters match the length of a SHA-256 digest in hex.
const QString AuditLog::genesis = QString(64, QLatin1Char('0'));

namespace {

std::int64_t nextSequence(const std::vector<AuditEntry>& entries)
{
    return entries.empty() ? 0 : entries.back().sequence() + 1;
}

// Gaps without a known link are passed over, so a break at such a position is still reported. Only
// a gap that names the hash before it can bridge a loss.
const AuditGap* gapAt(const std::vector<AuditGap>& gaps, std::size_t position)
{
    for (const AuditGap& gap : gaps)
        if (gap.position == position && gap.previousHash)
            return &gap;
    return nullptr;
}

} // namespace

AuditLog::AuditLog(std::vector<AuditEntry> entries)
    : m_storage(std::move(entries))
{
}

std::vector<AuditEntry> AuditLog::entries() const
{
    std::lock_guard guard(m_lock);
    return m_storage;
}

std::size_t AuditLog::count() const
{
    std::lock_guard guard(m_lock);
    return m_storage.size();
}

QString AuditLog::headHash() const
{
    std::lock_guard guard(m_lock);
    return m_storage.empty() ? genesis : m_storage.back().entryHash();
}

QString AuditLog::hash(const AuditEntryCore& core)
{
    QByteArray encoded;
    try {
        encoded = canonicalAuditEncoding(core);
    } catch (const std::exception&) {
        encoded.clear(); // cannot happen with these field types; hash of nothing
    }
    return sha256Hex(encoded);
}

AuditEntry AuditLog::append(const QString& inputType, const QString& tier, OutputMode outputMode, AuditAction action,
    const AuditCounts& entityCounts, const QString& inputFingerprint, const std::optional<QString>& outputFingerprint,
    const QDateTime& timestamp, const std::optional<QString>& user, const std::optional<QString>& sourceName,
    const std::optional<QString>& sourceKind, const std::optional<QString>& sourceApp)
{
    // The lock covers reading the last entry, hashing and adding, so two threads cannot take the
    // same number and link. The head is read from the storage directly because headHash() would
    // take the same lock again.
    std::lock_guard guard(m_lock);
    AuditEntryCore core;
    core.sequence = nextSequence(m_storage);
    core.timestamp = timestamp;
    core.inputType = inputType;
    core.tier = tier;
    core.outputMode = rawValue(outputMode);
    core.action = rawValue(action);
    core.entityCounts = entityCounts;
    core.inputFingerprint = inputFingerprint;
    core.outputFingerprint = outputFingerprint;
    core.previousHash = m_storage.empty() ? genesis : m_storage.back().entryHash();
    core.user = user;
    core.sourceName = sourceName;
    core.sourceKind = sourceKind;
    core.sourceApp = sourceApp;
    QString entryHash = hash(core);
    m_storage.emplace_back(std::move(core), std::move(entryHash));
    return m_storage.back();
}

AuditEntry AuditLog::appendCore(AuditEntryCore core)
{
    std::lock_guard guard(m_lock);
    // Whatever number and link the caller put into the core are replaced here, before hashing,
    // since both are covered by the hash.
    core.sequence = nextSequence(m_storage);
    core.previousHash = m_storage.empty() ? genesis : m_storage.back().entryHash();
    QString entryHash = hash(core);
    m_storage.emplace_back(std::move(core), std::move(entryHash));
    return m_storage.back();
}

// Checks entries from `start` on, trusting `startHead` as the hash before them; `start` must not
// exceed the number of entries. The position in the result is an index into `entries`, or their
// count when the chain itself holds but ends in another head than expected.
std::optional<AuditChainBreak> AuditLog::findBreak(const std::vector<AuditEntry>& entries, std::size_t start,
    const QString& startHead, const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps)
{
    QString head = startHead;
    // Where entries were lost, the numbers after them run on from the first
    // entry read past the loss.
    std::int64_t expected = start == 0 ? 0 : entries[start - 1].sequence() + 1;
    for (std::size_t i = start; i < entries.size(); ++i) {
        const AuditEntry& entry = entries[i];
        // Across a recorded loss the link is compared with the gap's hash, and numbers may jump
        // forward but not back. With entries 0, 1 and 4 and a gap at index 2, `expected` goes from
        // 2 to 4, and the next entry must be 5.
        if (const AuditGap* gap = gapAt(gaps, i)) {
            if (entry.sequence() < expected)
                return AuditChainBreak { i, AuditChainBreak::Reason::sequence };
            if (entry.previousHash() != *gap->previousHash)
                return AuditChainBreak { i, AuditChainBreak::Reason::previousHash };
            expected = entry.sequence();
        } else if (entry.previousHash() != head) {
            // A wrong number is reported ahead of the wrong link, as it says more: with entry 1
            // removed from 0, 1, 2, the entry at index 1 has number 2 and the reason is sequence.
            if (entry.sequence() != expected)
                return AuditChainBreak { i, AuditChainBreak::Reason::sequence };
            return AuditChainBreak { i, AuditChainBreak::Reason::previousHash };
        }
        if (entry.sequence() != expected)
            return AuditChainBreak { i, AuditChainBreak::Reason::sequence };
        if (hash(entry.core()) != entry.entryHash())
            return AuditChainBreak { i, AuditChainBreak::Reason::entryHash };
        head = entry.entryHash();
        ++expected;
    }
    // Entries cut off the end leave a chain that fits in itself; only the comparison with a head
    // kept elsewhere shows the loss.
    if (expectedHead && *expectedHead != head)
        return AuditChainBreak { entries.size(), AuditChainBreak::Reason::head };
    return std::nullopt;
}

std::optional<AuditChainBreak> AuditLog::firstBreak(
    const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps) const
{
    std::lock_guard guard(m_lock);
    return findBreak(m_storage, 0, genesis, expectedHead, gaps);
}

std::optional<AuditChainBreak> AuditLog::firstBreakAfter(std::size_t count, const QString& head,
    const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps) const
{
    std::lock_guard guard(m_lock);
    // The prefix checked earlier is recognised by the hash of its last entry alone, and its
    // entries are not hashed again. When that hash is not found at that place, for example after
    // retention rebuilt the chain, everything is checked from the start.
    const bool prefixHolds
        = count == 0 ? head == genesis : count <= m_storage.size() && m_storage[count - 1].entryHash() == head;
    if (!prefixHolds)
        return findBreak(m_storage, 0, genesis, expectedHead, gaps);
    return findBreak(m_storage, count, head, expectedHead, gaps);
}

bool AuditLog::verifyIntegrity(const std::optional<QString>& expectedHead, const std::vector<AuditGap>& gaps) const
{
    return !firstBreak(expectedHead, gaps).has_value();
}

void AuditLog::applyRetention(int days, const QDateTime& now)
{
    std::lock_guard guard(m_lock);
    // With 30 days the cutoff lies 2,592,000 seconds before `now`; an entry exactly at the cutoff
    // stays.
    const QDateTime cutoff = now.addSecs(-static_cast<qint64>(days) * 86400);
    std::vector<AuditEntry> kept;
    for (const AuditEntry& entry : m_storage)
        if (entry.timestamp() >= cutoff)
            kept.push_back(entry);
    // With nothing to drop, the chain and its head stay as they are, so a head stored elsewhere
    // remains valid.
    if (kept.size() == m_storage.size())
        return;
    std::vector<AuditEntry> rebuilt;
    rebuilt.reserve(kept.size());
    QString previous = genesis;
    // The kept entries are numbered from 0 and linked anew, as their old links may point to
    // dropped entries. Their hashes change with that, so a head anchored before no longer matches
    // and has to be written again.
    for (const AuditEntry& entry : kept) {
        AuditEntryCore core = entry.core();
        core.sequence = static_cast<std::int64_t>(rebuilt.size());
        core.previousHash = previous;
        previous = hash(core);
        rebuilt.emplace_back(std::move(core), previous);
    }
    m_storage = std::move(rebuilt);
}

} // namespace veilbrook
