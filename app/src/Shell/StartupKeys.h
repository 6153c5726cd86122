#pragma once

#include "VeilbrookAppKit/AuditAnchorStore.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "VeilbrookPlatform/SecretServiceProbe.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace veilbrook {

class SecretStore;

// The keys of the application's stores and the audit chain's anchored head,
// read from the keyring once at start-up on a worker thread: a locked keyring
// may prompt, and a keyring that does not answer holds a caller for the whole
// D-Bus time-out.
struct StartupKeys {
    // The accounts read under the keys' service.
    static QStringList accounts();

    SecretServiceState keyring = SecretServiceState::unknown;
    // Each key that was read or created, by account.
    QHash<QString, QByteArray> keys;
    // The keyring status of each account whose key could not be had.
    QHash<QString, std::int32_t> failures;
    AnchorReading anchor;

    // Whether the keyring answered at start-up: later writes to it (the audit
    // anchor) are worth trying.
    bool keyringAnswered() const;
};

// What reading the keys needs: the keyring (the desktop's by default) and the
// check of the session bus that comes first.
struct KeyringAccess {
    std::shared_ptr<SecretStore> store;
    std::function<SecretServiceState()> probe;
    QString keyService;
    QString anchorService;
    QString anchorAccount;

    // The desktop's keyring under the application's service names.
    static KeyringAccess system();
};

// Blocking; runs on a worker thread. A keyring that is not on the bus, or is
// locked, is not asked at all: every key fails at once (no prompt, no time-out).
StartupKeys readStartupKeys(const KeyringAccess& access);

// The keys read at start-up, handed to the stores and the workspace; an
// account that failed throws KeyStoreError with its status, as the keyring
// store would have. Before the keys arrive every request fails as "not
// available" (callers wait for the arrival instead of asking).
class PrefetchedKeyStore : public SecretKeyStore {
public:
    PrefetchedKeyStore() = default;
    explicit PrefetchedKeyStore(StartupKeys keys);
    void resolve(StartupKeys keys);
    bool isResolved() const;
    QByteArray key(const QString& identifier) override;

private:
    mutable std::mutex m_lock;
    std::optional<StartupKeys> m_keys;
};

// The anchor read at start-up; writes go to the keyring only when it answered
// then, so that a missing or locked keyring costs no time-out per entry.
class PrefetchedAuditAnchor : public AuditAnchorStore {
public:
    PrefetchedAuditAnchor(AnchorReading reading, std::shared_ptr<AuditAnchorStore> keyring, bool keyringAnswered);
    AnchorReading read() override;
    bool write(const QString& hash) override;

private:
    AnchorReading m_reading;
    std::shared_ptr<AuditAnchorStore> m_keyring;
    bool m_keyringAnswered;
};

} // namespace veilbrook
