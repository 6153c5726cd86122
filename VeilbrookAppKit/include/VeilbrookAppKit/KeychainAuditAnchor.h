#pragma once

#include "VeilbrookAppKit/AuditAnchorStore.h"
#include "VeilbrookKit/StoredNames.h"

#include <memory>

namespace veilbrook {

class SecretStore;

// The head hash kept as one keyring item (service
// "com.quorvat.veilbrook.audit", account "head-hash") holding the hash's UTF-8
// text. Every call goes to the keyring; nothing is cached here.
class KeychainAuditAnchor : public AuditAnchorStore {
public:
    // `store` defaults to the desktop's keyring. Service and account are fixed
    // for the application; tests may give their own to stay apart.
    explicit KeychainAuditAnchor(std::shared_ptr<SecretStore> store = nullptr,
        QString service = stored::auditAnchorService, QString account = stored::auditAnchorAccount);

    const QString& service() const { return m_service; }
    const QString& account() const { return m_account; }

    AnchorReading read() override;
    bool write(const QString& hash) override;

private:
    std::shared_ptr<SecretStore> m_store;
    QString m_service;
    QString m_account;
};

} // namespace veilbrook
