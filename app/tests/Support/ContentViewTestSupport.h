#pragma once

// Shared fixture of the content view tests: the window's content over a
// workspace model of the workspace fixture's stores.

#include "Support/WorkspaceTestSupport.h"

#include <QString>

#include <memory>
#include <vector>

namespace veilbrook {

class ContentView;
class InputPane;
class RedactedPane;

namespace test {

// The test makes the model and the view; both go before the fixture's stores.
class ContentViewFixture : public WorkspaceTest {
protected:
    void TearDown() override;

    InputPane& input();
    RedactedPane& output();
    // The actions of the audit trail's entries, oldest first.
    std::vector<QString> auditActions() const;

    std::unique_ptr<WorkspaceModel> m_model;
    std::unique_ptr<ContentView> m_view;
};

} // namespace test
} // namespace veilbrook
