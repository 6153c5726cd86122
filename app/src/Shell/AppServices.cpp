#include "Shell/AppServices.h"

#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/KeychainAuditAnchor.h"
#include "VeilbrookKit/StoredNames.h"

#include <QLoggingCategory>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcServices, "com.quorvat.veilbrook.services", QtInfoMsg)

namespace {
void noteBuilt(QStringList& order, const char* member)
{
    order << QString::fromLatin1(member);
    qCDebug(lcServices) << "built" << member;
}
} // namespace

AppServices::AppServices(QObject* parent)
    : QObject(parent)
{
    m_keys = std::make_shared<KeychainKeyStore>(stored::keyService);
    m_router = std::make_unique<AppRouter>();
    noteBuilt(m_buildOrder, "router");
    // The audit store opens, migrates and verifies its file as it is built.
    m_audit = std::make_unique<AuditStore>(m_keys, std::nullopt, std::make_shared<KeychainAuditAnchor>());
    noteBuilt(m_buildOrder, "audit");
    m_cliHistory = std::make_unique<CLIHistoryStore>();
    noteBuilt(m_buildOrder, "cliHistory");
    m_captureStore = std::make_unique<CaptureStore>();
    noteBuilt(m_buildOrder, "captureStore");
    m_history = std::make_unique<HistoryStore>(*m_keys);
    m_history->load();
    noteBuilt(m_buildOrder, "history");
    m_detection.emplace(DetectionStack::make(true));
    noteBuilt(m_buildOrder, "detection");
}

AppServices::~AppServices() = default;

void AppServices::reloadUserRules()
{
    m_detection.emplace(DetectionStack::make(true));
    if (m_workspace)
        m_workspace->adopt(*m_detection);
}

WorkspaceModel& AppServices::workspace()
{
    if (!m_workspace) {
        WorkspaceEnvironment environment;
        environment.keyStore = m_keys;
        m_workspace = std::make_unique<WorkspaceModel>(*m_history, *m_audit, *m_detection, std::move(environment));
        m_buildOrder << QStringLiteral("workspace");
    }
    return *m_workspace;
}

void AppServices::prepareForTermination()
{
    if (m_workspace)
        m_workspace->flushPendingHistory();
    m_history->save();
}

} // namespace veilbrook
