/*
 * Builds the application's services in a fixed order and notes the name of most of them once
 * built. The key store comes first because the audit store and the history store are both
 * constructed from it.
 */
#include "AppServices.h"

#include "VeilbrookAppKit/KeychainAuditAnchor.h"

namespace veilbrook {

AppServices::AppServices(QObject* parent)
    : QObject(parent)
{
    m_keys = std::make_shared<KeychainKeyStore>(QString::fromLatin1(keyService));
    m_router = std::make_unique<AppRouter>();
    m_buildOrder << QStringLiteral("router");
    // The audit store opens, migrates and verifies its file as it is built.
    m_audit = std::make_unique<AuditStore>(m_keys, std::nullopt, std::make_shared<KeychainAuditAnchor>());
    m_buildOrder << QStringLiteral("audit");
    m_cliHistory = std::make_unique<CLIHistoryStore>();
    m_buildOrder << QStringLiteral("cliHistory");
    m_captureStore = std::make_unique<CaptureStore>();
    m_buildOrder << QStringLiteral("captureStore");
    m_history = std::make_unique<HistoryStore>(*m_keys);
    m_history->load();
    m_buildOrder << QStringLiteral("history");
}

AppServices::~AppServices() = default;

void AppServices::prepareForTermination()
{
    // Writes back the history that the constructor loaded.
    m_history->save();
}

} // namespace veilbrook
