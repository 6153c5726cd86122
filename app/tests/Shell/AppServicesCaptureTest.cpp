#include "Capture/CaptureCoordinator.h"
#include "Capture/CaptureEgress.h"
#include "Capture/CaptureRedactionService.h"
#include "Recording/RecordingController.h"
#include "Shell/AppServices.h"
#include "VeilbrookTestSupport/XdgFoldersSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

// A recording's card is shown and acted on by the capture part: asking for
// the recorder first builds that part with it.
TEST(AppServicesCapture, TheRecorderAskedForFirstComesWithTheCardsAndTheirActions)
{
    QTemporaryDir home;
    test::ScopedXdgFolders xdg(home);
    AppServices services;
    RecordingController& recorder = services.recording();
    EXPECT_EQ(&services.recording(), &recorder);
    EXPECT_NE(services.captureEgress(), nullptr);
    EXPECT_NE(services.cardPanel(), nullptr);
    EXPECT_EQ(services.buildOrder().count(QStringLiteral("recording")), 1);
    EXPECT_EQ(services.buildOrder().count(QStringLiteral("cardPanel")), 1);
}

TEST(AppServicesCapture, TheCapturePartIsBuiltOnFirstUseInOrderOnceAndOnlyThenTakesReloadedRules)
{
    QTemporaryDir home;
    test::ScopedXdgFolders xdg(home);
    AppServices services;
    services.reloadUserRules(); // builds nothing of the capture part
    EXPECT_EQ(services.captureRedactor(), nullptr);
    EXPECT_EQ(services.captureEgress(), nullptr);
    EXPECT_FALSE(services.buildOrder().contains(QStringLiteral("capture")));
    EXPECT_EQ(services.recordingIfBuilt(), nullptr);

    CaptureCoordinator& capture = services.capture();
    EXPECT_EQ(&services.capture(), &capture);
    const QStringList order = services.buildOrder();
    const QStringList expected { "captureEngine", "captureRedactor", "recording", "capture", "captureActions",
        "cardPanel" };
    ASSERT_GE(order.size(), expected.size());
    EXPECT_EQ(order.mid(order.size() - expected.size()), expected);
    EXPECT_EQ(order.count(QStringLiteral("capture")), 1);
    // The store made at start-up is the one the flow fills.
    EXPECT_LT(order.indexOf(QStringLiteral("captureStore")), order.indexOf(QStringLiteral("captureEngine")));
    ASSERT_NE(services.captureRedactor(), nullptr);
    ASSERT_NE(services.captureEgress(), nullptr);
    EXPECT_EQ(services.captureRedactor()->tier(), services.detection().tier);

    // The recorder came with the capture part, once.
    ASSERT_NE(services.recordingIfBuilt(), nullptr);
    EXPECT_EQ(&services.recording(), services.recordingIfBuilt());
    EXPECT_EQ(order.count(QStringLiteral("recording")), 1);

    services.reloadUserRules();
    EXPECT_EQ(services.captureRedactor()->userRuleDiagnostics(), services.detection().userRules.diagnostics);
    // Scans started from now on use the rebuilt detectors.
    EXPECT_EQ(services.recording().detectionEngine().detectors(), services.detection().engine.detectors());
    // The window takes a recording's scan over as the clip's: it has to be
    // one that no detector skipped.
    EXPECT_TRUE(services.recording().detectionEngine().requiresEveryDetector());
    EXPECT_EQ(&services.capture(), &capture);
}
