#include "VeilbrookPlatform/SecretStore.h"

// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QLoggingCategory>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcKeyring, "com.quorvat.veilbrook.keyring")

namespace {

// Items are matched by their attributes alone, so the desktop's own tools
// (secret-tool lookup service … account …) find them too.
const SecretSchema* schema()
{
    static const SecretSchema s = { "com.quorvat.veilbrook.Secret", SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

[[noreturn]] void throwFrom(GError* error, const char* what)
{
    std::int32_t status = SecretStoreError::notAvailable;
    std::string message = std::string(what) + ": ";
    if (error) {
        if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
            status = SecretStoreError::interactionNotAllowed;
        message += error->message ? error->message : "unknown error";
        g_error_free(error);
    } else {
        message += "unknown error";
    }
    // The message names the failure only, never the secret.
    qCWarning(lcKeyring) << QString::fromStdString(message);
    throw SecretStoreError(status, message);
}

// The keyring holds text; keys are binary, so items hold their base64 form.
class SecretServiceStore : public SecretStore {
public:
    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        GError* error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        gchar* secret = secret_password_lookup_sync(
            schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
        if (error)
            throwFrom(error, "keyring lookup failed");
        if (!secret)
            return std::nullopt;
        QByteArray encoded(secret);
        secret_password_free(secret);
        auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw SecretStoreError(SecretStoreError::ioError, "keyring item is not in the expected form");
        return *decoded;
    }

    void add(const QString& service, const QString& account, const QByteArray& secret, const QString& label) override
    {
        std::lock_guard guard(m_lock);
        if (read(service, account))
            throw SecretStoreError(SecretStoreError::duplicateItem, "keyring item already exists");
        storeLocked(service, account, secret, label);
    }

    void update(const QString& service, const QString& account, const QByteArray& secret, const QString& label) override
    {
        std::lock_guard guard(m_lock);
        storeLocked(service, account, secret, label);
    }

    void remove(const QString& service, const QString& account) override
    {
        GError* error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        secret_password_clear_sync(
            schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
        if (error)
            throwFrom(error, "keyring delete failed");
    }

private:
    void storeLocked(const QString& service, const QString& account, const QByteArray& secret, const QString& label)
    {
        GError* error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        const QByteArray l = label.toUtf8();
        const QByteArray encoded = secret.toBase64();
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.constData(),
            encoded.constData(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
        if (error || !ok)
            throwFrom(error, "keyring store failed");
    }

    std::mutex m_lock;
};

QString itemKey(const QString& service, const QString& account)
{
    return service + QChar(0) + account;
}

} // namespace

std::shared_ptr<SecretStore> SecretStore::system()
{
    static const std::shared_ptr<SecretStore> store = std::make_shared<SecretServiceStore>();
    return store;
}

std::optional<QByteArray> InMemorySecretStore::read(const QString& service, const QString& account)
{
    std::lock_guard guard(m_lock);
    throwIfFailing();
    auto it = m_items.find(itemKey(service, account));
    if (it == m_items.end())
        return std::nullopt;
    return *it;
}

void InMemorySecretStore::add(const QString& service, const QString& account, const QByteArray& secret, const QString&)
{
    std::lock_guard guard(m_lock);
    throwIfFailing();
    const QString k = itemKey(service, account);
    if (m_items.contains(k))
        throw SecretStoreError(SecretStoreError::duplicateItem, "keyring item already exists");
    m_items.insert(k, secret);
}

void InMemorySecretStore::update(
    const QString& service, const QString& account, const QByteArray& secret, const QString&)
{
    std::lock_guard guard(m_lock);
    throwIfFailing();
    m_items.insert(itemKey(service, account), secret);
}

void InMemorySecretStore::remove(const QString& service, const QString& account)
{
    std::lock_guard guard(m_lock);
    throwIfFailing();
    m_items.remove(itemKey(service, account));
}

void InMemorySecretStore::failWith(std::optional<std::int32_t> status)
{
    std::lock_guard guard(m_lock);
    m_failure = status;
}

int InMemorySecretStore::itemCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_items.size());
}

void InMemorySecretStore::throwIfFailing() const
{
    if (m_failure)
        throw SecretStoreError(*m_failure, "keyring unavailable");
}

} // namespace veilbrook
