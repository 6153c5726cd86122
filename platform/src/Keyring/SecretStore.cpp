/*
 * Keeps binary secrets under a service and account name, either in the desktop keyring through
 * libsecret or in a map in memory that can be told to fail. Both stores report trouble as
 * SecretStoreError and return an empty optional for an item that does not exist. In the keyring
 * store, add and update share one mutex and one write path, and add calls read first to detect a
 * duplicate. Secrets pass through base64 on the way in and out.
 */
#include "VeilbrookPlatform/SecretStore.h"

// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QLoggingCategory>

#include <memory>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcKeyring, "com.quorvat.veilbrook.keyring")

namespace {

// Items are matched by their attributes alone, so the desktop's own tools
// (secret-tool lookup service … account …) find them too.
const SecretSchema* schema()
{
    // The entry with a null name ends the attribute list. The flag leaves the schema name out of
    // the match.
    static const SecretSchema s = { "com.quorvat.veilbrook.Secret", SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr };
    return &s;
}

// Takes ownership of the error and frees it, after its text has been copied into the message. A
// locked keyring becomes interactionNotAllowed; any other failure, or a null error, becomes
// notAvailable.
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

[[noreturn]] void throwLocked()
{
    // Reading it would need the user's password: not the same as "no item".
    qCWarning(lcKeyring) << "keyring item is locked";
    throw SecretStoreError(SecretStoreError::interactionNotAllowed, "keyring item is locked");
}

// The keyring holds text; keys are binary, so items hold their base64 form.
class SecretServiceStore : public SecretStore {
public:
    // Takes no lock of its own, which lets add call it while holding m_lock, a mutex that cannot
    // be locked twice by one thread.
    std::optional<QByteArray> read(const QString& service, const QString& account) override
    {
        GError* error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        // A plain lookup would try to unlock (a prompt) and, when that fails,
        // answer "no such item" for an item that exists in a locked
        // collection. Searching without unlocking tells the two apart.
        SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!secrets)
            throwFrom(error, "keyring lookup failed");
        GHashTable* attributes
            = secret_attributes_build(schema(), "service", s.constData(), "account", a.constData(), nullptr);
        // SEARCH_ALL is needed because one match alone might be a locked item while an open one
        // exists in another collection. Without the load flag, the results carry no secrets yet.
        GList* found = secret_service_search_sync(secrets, schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
        g_hash_table_unref(attributes);
        g_object_unref(secrets);
        if (error)
            throwFrom(error, "keyring lookup failed");
        // Owns the list and a reference to each item; the open pointer below only borrows from it.
        const std::unique_ptr<GList, void (*)(GList*)> items(
            found, [](GList* list) { g_list_free_full(list, g_object_unref); });

        // The first unlocked match wins, even if locked ones were found too. For example, one
        // locked and one open match give the open one, only locked matches throw, and no match at
        // all gives an empty result.
        SecretItem* open = nullptr;
        bool locked = false;
        for (GList* l = items.get(); l; l = l->next) {
            auto* item = static_cast<SecretItem*>(l->data);
            if (secret_item_get_locked(item))
                locked = true;
            else if (!open)
                open = item;
        }
        if (!open) {
            if (locked)
                throwLocked();
            return std::nullopt;
        }
        if (!secret_item_load_secret_sync(open, nullptr, &error))
            throwFrom(error, "keyring lookup failed");
        SecretValue* value = secret_item_get_secret(open);
        if (!value)
            throwLocked(); // locked between the search and the load
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        // The length is passed explicitly, so the copy does not depend on a terminating zero.
        const QByteArray encoded(bytes, static_cast<qsizetype>(length));
        secret_value_unref(value);
        // Strict decoding turns an item with foreign text into ioError instead of returning
        // whatever bytes could be salvaged. The text "AQID", for instance, gives the bytes 1, 2,
        // 3.
        auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw SecretStoreError(SecretStoreError::ioError, "keyring item is not in the expected form");
        return *decoded;
    }

    void add(const QString& service, const QString& account, const QByteArray& secret, const QString& label) override
    {
        // The lock covers both the check and the write, so two threads adding the same item
        // through this store cannot both find it missing. If the item exists but is locked, read
        // throws and nothing is written.
        std::lock_guard guard(m_lock);
        if (read(service, account))
            throw SecretStoreError(SecretStoreError::duplicateItem, "keyring item already exists");
        storeLocked(service, account, secret, label);
    }

    // Does not require the item to exist: libsecret replaces an item with the same attributes and
    // creates one otherwise.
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
        // Only the error is tested, not the returned flag, so removing an item that does not exist
        // succeeds quietly.
        if (error)
            throwFrom(error, "keyring delete failed");
    }

private:
    // "Locked" refers to m_lock, which the caller must hold, not to the state of the keyring.
    void storeLocked(const QString& service, const QString& account, const QByteArray& secret, const QString& label)
    {
        GError* error = nullptr;
        const QByteArray s = service.toUtf8();
        const QByteArray a = account.toUtf8();
        const QByteArray l = label.toUtf8();
        // libsecret takes the password as a zero-terminated string, so raw key bytes containing a
        // zero would be cut short.
        const QByteArray encoded = secret.toBase64();
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.constData(),
            encoded.constData(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
        if (error || !ok)
            throwFrom(error, "keyring store failed");
    }

    std::mutex m_lock;
};

// The zero character keeps the two parts apart: "ab" with "c" and "a" with "bc" would otherwise
// share one key.
QString itemKey(const QString& service, const QString& account)
{
    return service + QChar(0) + account;
}

} // namespace

std::shared_ptr<SecretStore> SecretStore::system()
{
    // One instance serves the whole process, so all callers share the mutex that makes add's check
    // and write a single step.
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

// Inserts or replaces, like the keyring store, and ignores the label.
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

// Makes read, add, update and remove throw the given status until it is called again with an empty
// optional. The items stay as they are.
void InMemorySecretStore::failWith(std::optional<std::int32_t> status)
{
    std::lock_guard guard(m_lock);
    m_failure = status;
}

// Still answers while a failure is set, since it does not call throwIfFailing.
int InMemorySecretStore::itemCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_items.size());
}

// Reads m_failure without locking, so the caller must already hold m_lock.
void InMemorySecretStore::throwIfFailing() const
{
    if (m_failure)
        throw SecretStoreError(*m_failure, "keyring unavailable");
}

} // namespace veilbrook
