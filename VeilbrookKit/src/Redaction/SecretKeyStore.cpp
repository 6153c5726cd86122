#include "VeilbrookKit/SecretKeyStore.h"

#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/FileDescriptor.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QFile>

#include <openssl/rand.h>

#include <cerrno>
#include <string>

namespace veilbrook {

namespace {
constexpr qsizetype kKeyBytes = 32;

// Serialises key creation in this process, so concurrent first requests for
// one account see one key instead of racing to add two items.
std::mutex& creationLock()
{
    static std::mutex lock;
    return lock;
}

// Serialises key creation with the user's other processes (the application
// and the command-line tool may ask for one key at the same moment; the
// keyring would let the later add replace the earlier key). Without a lock
// file, creation still works, serialised in this process only.
class CrossProcessLock {
public:
    CrossProcessLock()
    {
        try {
            m_lock.emplace(AppPaths::temporaryDir() + QStringLiteral("/keyring.lock"));
        } catch (const std::exception&) {
            // No lock file: creation is serialised in this process only.
        }
    }

private:
    std::optional<FileLock> m_lock;
};
} // namespace

QByteArray makeRandomKey()
{
    QByteArray key(kKeyBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
        throw Error("The system's secure random source failed.");
    return key;
}

KeyStoreError::KeyStoreError(std::int32_t status)
    : Error("key store error " + std::to_string(status))
    , m_status(status)
{
}

KeychainKeyStore::KeychainKeyStore(QString service, std::shared_ptr<SecretStore> store)
    : m_service(std::move(service))
    , m_store(store ? std::move(store) : SecretStore::system())
{
}

std::optional<QByteArray> KeychainKeyStore::read(const QString& account)
{
    try {
        return m_store->read(m_service, account);
    } catch (const SecretStoreError& e) {
        throw KeyStoreError::unexpectedStatus(e.status());
    }
}

void KeychainKeyStore::store(const QByteArray& key, const QString& label)
{
    try {
        m_store->add(m_service, label, key, label);
    } catch (const SecretStoreError& e) {
        throw KeyStoreError::unexpectedStatus(e.status());
    }
}

QByteArray KeychainKeyStore::key(const QString& identifier)
{
    auto validated = [](const QByteArray& key) {
        // A key of any other length is damaged or foreign: refuse it and leave
        // the item alone, so nothing sealed under the real key is lost.
        if (key.size() != kKeyBytes)
            throw KeyStoreError::unexpectedStatus(SecretStoreError::ioError);
        return key;
    };
    if (auto existing = read(identifier))
        return validated(*existing);

    std::lock_guard guard(creationLock());
    CrossProcessLock processes;
    if (auto existing = read(identifier))
        return validated(*existing);
    QByteArray fresh = makeRandomKey();
    try {
        store(fresh, identifier);
    } catch (const KeyStoreError& e) {
        // Another process created it between our read and add: use theirs.
        if (e.status() == SecretStoreError::duplicateItem)
            if (auto existing = read(identifier))
                return validated(*existing);
        throw;
    }
    return fresh;
}

InMemoryKeyStore::InMemoryKeyStore(std::optional<QByteArray> fixed)
    : m_fixed(std::move(fixed))
{
}

QByteArray InMemoryKeyStore::key(const QString& identifier)
{
    if (m_fixed)
        return *m_fixed;
    std::lock_guard guard(m_lock);
    auto it = m_keys.find(identifier);
    if (it != m_keys.end())
        return *it;
    QByteArray fresh = makeRandomKey();
    m_keys.insert(identifier, fresh);
    return fresh;
}

} // namespace veilbrook
