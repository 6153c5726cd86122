/*
 * Reads the application's keys and the audit anchor from the keyring in one pass, then serves them
 * from memory. readStartupKeys() probes first, and records a value or a failure status for each
 * account instead of throwing. PrefetchedKeyStore turns that record back into returned keys or
 * thrown errors, under a mutex because resolve() may run while others ask. PrefetchedAuditAnchor
 * keeps the anchor reading and passes writes on only if the keyring answered.
 */
#include "Shell/StartupKeys.h"

#include "VeilbrookAppKit/KeychainAuditAnchor.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QLoggingCategory>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcStartupKeys, "com.quorvat.veilbrook.services.keys")

QStringList StartupKeys::accounts()
{
    return { stored::auditKeyAccount, stored::historyKeyAccount, stored::pseudonymKeyAccount };
}

bool StartupKeys::keyringAnswered() const
{
    // An unknown state still counts as answered, provided that the anchor could be read.
    return keyring != SecretServiceState::absent && keyring != SecretServiceState::locked && !anchor.failed;
}

KeyringAccess KeyringAccess::system()
{
    return { SecretStore::system(), [] { return probeSecretService(); }, stored::keyService, stored::auditAnchorService,
        stored::auditAnchorAccount };
}

StartupKeys readStartupKeys(const KeyringAccess& access)
{
    StartupKeys result;
    // Without a probe the state is unknown, which does not stop the reads below.
    result.keyring = access.probe ? access.probe() : SecretServiceState::unknown;
    if (result.keyring == SecretServiceState::absent || result.keyring == SecretServiceState::locked) {
        const std::int32_t status = result.keyring == SecretServiceState::absent
            ? SecretStoreError::notAvailable
            : SecretStoreError::interactionNotAllowed;
        qCWarning(lcStartupKeys) << (result.keyring == SecretServiceState::absent
                ? "no Secret Service on the session bus; the stores open without their keys"
                : "the keyring is locked; the stores open without their keys");
        for (const QString& account : StartupKeys::accounts())
            result.failures.insert(account, status);
        // No value, and marked as failed, so keyringAnswered() is false as well.
        result.anchor = { std::nullopt, true };
        return result;
    }

    KeychainKeyStore keys(access.keyService, access.store);
    // Set only by a "not available" status; after other errors the next account is still tried.
    std::optional<std::int32_t> unreachable;
    for (const QString& account : StartupKeys::accounts()) {
        if (unreachable) {
            // One time-out is enough: the others would wait as long again.
            result.failures.insert(account, *unreachable);
            continue;
        }
        try {
            result.keys.insert(account, keys.key(account));
        } catch (const KeyStoreError& error) {
            result.failures.insert(account, error.status());
            if (error.status() == SecretStoreError::notAvailable)
                unreachable = error.status();
        } catch (const std::exception&) {
            result.failures.insert(account, SecretStoreError::ioError);
        }
    }
    // The anchor is in the same keyring, so it is not asked for once that proved unreachable.
    if (unreachable)
        result.anchor = { std::nullopt, true };
    else
        result.anchor = KeychainAuditAnchor(access.store, access.anchorService, access.anchorAccount).read();
    return result;
}

PrefetchedKeyStore::PrefetchedKeyStore(StartupKeys keys)
    : m_keys(std::move(keys))
{
}

void PrefetchedKeyStore::resolve(StartupKeys keys)
{
    std::lock_guard guard(m_lock);
    m_keys = std::move(keys);
}

bool PrefetchedKeyStore::isResolved() const
{
    std::lock_guard guard(m_lock);
    return m_keys.has_value();
}

QByteArray PrefetchedKeyStore::key(const QString& identifier)
{
    std::lock_guard guard(m_lock);
    if (!m_keys)
        throw KeyStoreError::unexpectedStatus(SecretStoreError::notAvailable);
    // The key is copied out while the lock is held, so a later resolve() cannot affect the result.
    if (const auto it = m_keys->keys.constFind(identifier); it != m_keys->keys.constEnd())
        return *it;
    // An account that was not among those read has no recorded status and is reported as not
    // available.
    throw KeyStoreError::unexpectedStatus(m_keys->failures.value(identifier, SecretStoreError::notAvailable));
}

PrefetchedAuditAnchor::PrefetchedAuditAnchor(
    AnchorReading reading, std::shared_ptr<AuditAnchorStore> keyring, bool keyringAnswered)
    : m_reading(std::move(reading))
    , m_keyring(std::move(keyring))
    , m_keyringAnswered(keyringAnswered)
{
}

AnchorReading PrefetchedAuditAnchor::read()
{
    return m_reading;
}

bool PrefetchedAuditAnchor::write(const QString& hash)
{
    // The order matters: the keyring is touched only if it answered at start-up and a store was
    // given.
    if (!m_keyringAnswered || !m_keyring || !m_keyring->write(hash))
        return false;
    // Updated only after the keyring took the hash, so after a failed write read() still returns
    // the previous reading.
    m_reading = { hash, false };
    return true;
}

} // namespace veilbrook
