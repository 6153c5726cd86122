#include "AppServices.h"

namespace veilbrook {

AppServices::AppServices(QObject* parent)
    : QObject(parent)
{
    m_router = std::make_unique<AppRouter>();
    m_buildOrder << QStringLiteral("router");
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
