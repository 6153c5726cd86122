/*
 * Tears the content view fixture down in dependency order and gives tests short ways to its panes
 * and audit actions.
 */
#include "Support/ContentViewTestSupport.h"

#include "Intake/InputPane.h"
#include "MainWindow/ContentView.h"
#include "Output/RedactedPane.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"

namespace veilbrook::test {

void ContentViewFixture::TearDown()
{
    // The view goes first because it is built over the model.
    m_view.reset();
    m_model.reset();
    WorkspaceTest::TearDown();
}

InputPane& ContentViewFixture::input()
{
    // The test must have made m_view before asking for a pane.
    return *m_view->inputPane();
}

RedactedPane& ContentViewFixture::output()
{
    return *m_view->redactedPane();
}

std::vector<QString> ContentViewFixture::auditActions() const
{
    std::vector<QString> actions;
    for (const auto& entry : m_audit->log()->entries())
        actions.push_back(entry.action());
    return actions;
}

} // namespace veilbrook::test
