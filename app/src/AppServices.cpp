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
}

AppServices::~AppServices() = default;

void AppServices::prepareForTermination() {}

} // namespace veilbrook
