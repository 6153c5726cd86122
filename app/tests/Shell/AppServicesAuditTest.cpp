/*
 * Builds AppServices over a temporary data folder and checks that the audit store comes second,
 * with an empty log and its file under that folder.
 */
#include "Shell/AppServices.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(AppServicesAudit, AuditStoreIsBuiltRightAfterTheRouterInTheDataFolder)
{
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    {
        // Built once the variable points at the temporary folder, and destroyed at the end of the
        // block, before it changes again.
        AppServices services;
        // The store opens once its key has come from the keyring.
        for (int i = 0; i < 3000 && services.keysPending(); ++i)
            QTest::qWait(10);
        // Up to 3000 × 10 ms, about 30 seconds, were allowed, with qWait running the event loop
        // meanwhile.
        ASSERT_FALSE(services.keysPending());
        ASSERT_GE(services.buildOrder().size(), 2);
        EXPECT_EQ(services.buildOrder().at(0), QStringLiteral("router"));
        EXPECT_EQ(services.buildOrder().at(1), QStringLiteral("audit"));
        ASSERT_TRUE(services.audit().persistence());
        EXPECT_EQ(services.audit().persistence()->fileURL(),
            QDir(data.path()).filePath(QStringLiteral("VeilBrook/audit.json")));
        EXPECT_EQ(services.audit().log()->count(), 0u);
    }
    qputenv("XDG_DATA_HOME", saved);
}
