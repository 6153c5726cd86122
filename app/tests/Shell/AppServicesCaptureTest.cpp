#include "Shell/AppServices.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(AppServicesCapture, TheScanServiceIsBuiltOnFirstUseAndTakesReloadedRules)
{
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    {
        AppServices services;
        services.reloadUserRules();
        EXPECT_FALSE(services.buildOrder().contains(QStringLiteral("captureRedactor")));

        CaptureRedactionService& scanner = services.captureRedactor();
        EXPECT_EQ(&services.captureRedactor(), &scanner);
        EXPECT_EQ(services.buildOrder().count(QStringLiteral("captureRedactor")), 1);
        EXPECT_EQ(scanner.tier(), services.detection().tier);
        EXPECT_EQ(scanner.userRuleDiagnostics(), services.detection().userRules.diagnostics);

        services.reloadUserRules();
        EXPECT_EQ(&services.captureRedactor(), &scanner);
        EXPECT_EQ(scanner.userRuleDiagnostics(), services.detection().userRules.diagnostics);
        EXPECT_EQ(scanner.engine().detectors(), services.detection().engine.detectors());
        services.prepareForTermination();
    }
    qputenv("XDG_DATA_HOME", saved);
}
