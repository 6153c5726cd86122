#pragma once

#include <QString>

#include <optional>

namespace veilbrook {

// The outcome of reading the anchored head hash. A missing item and a failed
// read are different: only the first means "nothing was ever anchored".
struct AnchorReading {
    std::optional<QString> hash; // the stored head hash; nothing when absent or unreadable
    bool failed = false; // the keyring could not answer (locked, unreachable, bad bytes)

    friend bool operator==(const AnchorReading&, const AnchorReading&) = default;
};

// Keeps the head hash of the audit chain outside the audit file. It stores a
// text and knows nothing of its meaning.
class AuditAnchorStore {
public:
    virtual ~AuditAnchorStore() = default;
    virtual AnchorReading read() = 0;
    // True when the text was stored.
    virtual bool write(const QString& hash) = 0;
};

} // namespace veilbrook
