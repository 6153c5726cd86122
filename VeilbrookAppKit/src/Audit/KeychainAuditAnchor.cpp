/*
 * Keeps the audit head hash as UTF-8 bytes in a secret store, under a fixed service and account.
 * Exceptions from the store are caught here and become a failed reading or a false result, with a
 * warning in the log.
 */
#include "VeilbrookAppKit/KeychainAuditAnchor.h"

#include "Audit/AuditLogging.h"
#include "VeilbrookPlatform/SecretStore.h"

#include <QStringDecoder>

namespace veilbrook {

KeychainAuditAnchor::KeychainAuditAnchor(std::shared_ptr<SecretStore> store, QString service, QString account)
    : m_store(store ? std::move(store) : SecretStore::system())
    , m_service(std::move(service))
    , m_account(std::move(account))
{
}

AnchorReading KeychainAuditAnchor::read()
{
    std::optional<QByteArray> bytes;
    try {
        bytes = m_store->read(m_service, m_account);
    } catch (const std::exception&) {
        qCWarning(lcAudit) << "the anchored head hash could not be read from the keyring";
        return { std::nullopt, true };
    }
    // An item that does not exist is an empty reading, not a failure, and logs nothing.
    if (!bytes)
        return {};
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts lazily, when its result becomes a QString, so hasError() has to be
    // asked after this line.
    QString text = decode(*bytes);
    if (decode.hasError()) {
        qCWarning(lcAudit) << "the anchored head hash is not text";
        return { std::nullopt, true };
    }
    return { std::move(text), false };
}

bool KeychainAuditAnchor::write(const QString& hash)
{
    try {
        m_store->update(m_service, m_account, hash.toUtf8(), QStringLiteral("VeilBrook audit head"));
        return true;
    } catch (const std::exception&) {
        qCWarning(lcAudit) << "the head hash could not be stored in the keyring";
        return false;
    }
}

} // namespace veilbrook
