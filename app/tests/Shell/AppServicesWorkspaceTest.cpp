/*
 * Checks that AppServices makes the workspace at its first request, once, and wires it to the
 * shared history, audit and detection.
 */
#include "Shell/AppServices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(AppServicesWorkspace, TheWorkspaceIsBuiltOnFirstUseOnceAndOnlyThenTakesReloadedRules)
{
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    {
        AppServices services;
        // Neither reloading rules nor preparing to quit may build a workspace that nobody has
        // asked for.
        services.reloadUserRules();
        services.prepareForTermination();
        EXPECT_FALSE(services.buildOrder().contains(QStringLiteral("workspace")));

        WorkspaceModel& workspace = services.workspace();
        EXPECT_EQ(&services.workspace(), &workspace);
        EXPECT_EQ(services.buildOrder().back(), QStringLiteral("workspace"));
        EXPECT_EQ(services.buildOrder().count(QStringLiteral("workspace")), 1);
        // Addresses are compared because the workspace must use the very same stores, not equal
        // ones.
        EXPECT_EQ(&workspace.history(), &services.history());
        EXPECT_EQ(&workspace.audit(), &services.audit());
        EXPECT_EQ(workspace.activeTier(), services.detection().tier);
        EXPECT_EQ(workspace.rulesetLoaded(), services.detection().rulesetLoaded);
        services.reloadUserRules();
        // A reload must leave references handed out earlier valid, so the object stays the same.
        EXPECT_EQ(&services.workspace(), &workspace);
    }
    qputenv("XDG_DATA_HOME", saved);
}
