#pragma once

#include "VeilbrookAppKit/AuditAnchorStore.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditStore.h"

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace veilbrook {
class SecretStore;
}

namespace veilbrook::test {

// An anchor kept in a file, so that it outlives the process that wrote it
// (a child killed mid-write). `writeDelayMs` widens the gap between the audit
// file's write and the anchor's.
class FileAuditAnchor : public AuditAnchorStore {
public:
    explicit FileAuditAnchor(QString path, int writeDelayMs = 0);
    AnchorReading read() override;
    bool write(const QString& hash) override;

private:
    QString m_path;
    int m_writeDelayMs;
};

// An audit trail in one folder whose keys and anchor live in `secrets`, the
// way the application keeps them in the keyring (under test names).
struct KeyringTrail {
    QString folder;
    std::shared_ptr<SecretStore> secrets;

    std::unique_ptr<AuditStore> open() const;
    // The file as it reads back with the trail's key, read while the keyring
    // answers.
    std::vector<AuditEntry> entriesOnDisk() const;
    std::optional<QString> anchoredHead() const;
    bool markerOnDisk() const;
    // The positions the trail records as possibly missing entries.
    std::vector<std::size_t> gapsOnDisk() const;
};

AuditEntry recordCopy(AuditStore& store, int minute);

// Starts this test program again as AuditTrailCrashChild.RecordsUntilKilled
// over `folder`: a writer that records entries until it is killed.
void startCrashChild(QProcess& child, const QString& folder);

// Records two entries on a healthy trail, breaks it with `fault`, records one
// entry, mends it, and checks that no start after the fault calls the trail
// verified and that the entry is in the file or its absence is on record (the
// marker, a recorded gap, or an anchored head the file does not reach).
void expectNoSilentLoss(
    const KeyringTrail& trail, const std::function<void()>& fault, const std::function<void()>& mend);

} // namespace veilbrook::test
