#pragma once

#include "VeilbrookKit/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace veilbrook {

class SecretStore;

// A key store failure, carrying the keyring's status code. No user-facing text.
class KeyStoreError : public Error {
public:
    explicit KeyStoreError(std::int32_t status);
    static KeyStoreError unexpectedStatus(std::int32_t status) { return KeyStoreError(status); }
    std::int32_t status() const { return m_status; }

private:
    std::int32_t m_status;
};

// Returns the 256-bit key (32 bytes) for an identifier, creating it on first use.
class SecretKeyStore {
public:
    virtual ~SecretKeyStore() = default;
    virtual QByteArray key(const QString& identifier) = 0;
};

// Keys kept in the user's keyring under one service; the identifier is the account.
class KeychainKeyStore : public SecretKeyStore {
public:
    explicit KeychainKeyStore(QString service, std::shared_ptr<SecretStore> store = nullptr);

    const QString& service() const { return m_service; }
    // Throws KeyStoreError. Concurrent first requests in this process all get
    // the same key; a stored key that is not 32 bytes is an error and is kept.
    QByteArray key(const QString& identifier) override;

private:
    std::optional<QByteArray> read(const QString& account);
    void store(const QByteArray& key, const QString& label);

    QString m_service;
    std::shared_ptr<SecretStore> m_store;
};

// Keys kept for the life of the process, or one fixed key for every identifier.
class InMemoryKeyStore : public SecretKeyStore {
public:
    explicit InMemoryKeyStore(std::optional<QByteArray> fixed = std::nullopt);
    QByteArray key(const QString& identifier) override;

private:
    std::mutex m_lock;
    QHash<QString, QByteArray> m_keys;
    const std::optional<QByteArray> m_fixed;
};

// 32 bytes from the system's secure random source.
QByteArray makeRandomKey();

} // namespace veilbrook
