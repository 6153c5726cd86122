#include "AppServices.h"

#include "VeilbrookAppKit/KeychainAuditAnchor.h"

namespace veilbrook {

AppServices::AppServices(QObject* parent)
    : QObject(parent)
{
    m_router = std::make_unique<AppRouter>();
    m_buildOrder << QStringLiteral("router");
    // Loads and verifies the audit file in the application's data folder.
    m_audit = std::make_unique<AuditStore>(std::make_shared<KeychainKeyStore>(QString::fromLatin1(keyService)),
                                           std::nullopt, std::make_shared<KeychainAuditAnchor>());
    m_buildOrder << QStringLiteral("audit");
    m_cliHistory = std::make_unique<CLIHistoryStore>();
    m_buildOrder << QStringLiteral("cliHistory");
    m_captureStore = std::make_unique<CaptureStore>();
    m_buildOrder << QStringLiteral("captureStore");
    m_historyKeys = std::make_unique<KeychainKeyStore>(QString::fromLatin1(keyService));
    m_history = std::make_unique<HistoryStore>(*m_historyKeys);
    m_history->load();
    m_buildOrder << QStringLiteral("history");
}

AppServices::~AppServices() = default;

void AppServices::prepareForTermination()
{
    m_history->save();
}

} // namespace veilbrook
