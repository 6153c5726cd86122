#pragma once

#include "VeilbrookPlatform/Error.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace veilbrook {

// Secret bytes addressed by (service, account), kept in the user's keyring.
// Status codes follow the keychain convention so callers can report them.
class SecretStoreError : public Error {
public:
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t duplicateItem = -25299;
    static constexpr std::int32_t notAvailable = -25291; // no keyring service reachable
    static constexpr std::int32_t interactionNotAllowed = -25308; // keyring locked
    static constexpr std::int32_t ioError = -36;

    SecretStoreError(std::int32_t status, const std::string& message)
        : Error(message)
        , m_status(status)
    {
    }
    std::int32_t status() const { return m_status; }

private:
    std::int32_t m_status;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The stored bytes, or nothing when no item exists. Throws SecretStoreError
    // for every other failure: an item that exists behind a locked collection
    // is `interactionNotAllowed`, never "no item"; reading never unlocks (no
    // prompt). No service, … are other statuses.
    virtual std::optional<QByteArray> read(const QString& service, const QString& account) = 0;
    // Adds a new item; throws SecretStoreError(duplicateItem) when one exists.
    virtual void add(const QString& service, const QString& account, const QByteArray& secret, const QString& label)
        = 0;
    // Replaces the item's bytes, creating it when missing.
    virtual void update(const QString& service, const QString& account, const QByteArray& secret, const QString& label)
        = 0;
    // Removes the item; no error when it does not exist.
    virtual void remove(const QString& service, const QString& account) = 0;

    // The desktop's Secret Service (libsecret). Never falls back to a file.
    static std::shared_ptr<SecretStore> system();
};

// A process-local store for tests and for library users without a keyring.
// `failWith` makes every operation throw that status until cleared.
class InMemorySecretStore : public SecretStore {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override;
    void add(const QString& service, const QString& account, const QByteArray& secret, const QString& label) override;
    void update(
        const QString& service, const QString& account, const QByteArray& secret, const QString& label) override;
    void remove(const QString& service, const QString& account) override;

    void failWith(std::optional<std::int32_t> status);
    int itemCount() const;

private:
    void throwIfFailing() const;
    mutable std::mutex m_lock;
    QHash<QString, QByteArray> m_items;
    std::optional<std::int32_t> m_failure;
};

} // namespace veilbrook
