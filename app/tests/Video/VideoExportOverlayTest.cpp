// The panel over the window while the loaded clip is exported or copied.
#include "Video/VideoExportOverlay.h"

#include "Support/WorkspaceTestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>

#include <cmath>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

TEST(VideoExportOverlay, TheCaptionCutsThePercentTowardZero)
{
    const std::pair<double, const char*> cases[] = {
        { 0, "Redacting video\u2026 0%" },
        { 0.42, "Redacting video\u2026 42%" },
        { 0.29, "Redacting video\u2026 29%" },
        { 0.999, "Redacting video\u2026 99%" },
        { 1, "Redacting video\u2026 100%" },
        { std::nan(""), "Redacting video\u2026 0%" },
    };
    for (const auto& [fraction, text] : cases)
        EXPECT_EQ(VideoExportOverlay::caption(fraction), QString::fromUtf8(text)) << fraction;
}

class VideoExportOverlayTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        m_model = makeModel();
        m_host.resize(900, 600);
        m_overlay = new VideoExportOverlay(m_model->clip(), &m_host);
        m_host.show();
    }
    void TearDown() override
    {
        delete m_overlay;
        m_model.reset();
        WorkspaceTest::TearDown();
    }

    std::unique_ptr<WorkspaceModel> m_model;
    QWidget m_host;
    VideoExportOverlay* m_overlay = nullptr;
};

} // namespace

TEST_F(VideoExportOverlayTest, ShowsTheProgressCentredOverItsHostAndNothingWithoutOne)
{
    EXPECT_FALSE(m_overlay->isVisible());
    EXPECT_FALSE(m_overlay->shownFraction());

    WorkspaceModelTestAccess::setVideoExportProgress(*m_model, 0.42);
    ASSERT_TRUE(m_overlay->isVisible());
    EXPECT_EQ(m_overlay->label()->text(), QStringLiteral("Redacting video\u2026 42%"));
    EXPECT_EQ(m_overlay->bar()->value(), 420);
    EXPECT_EQ(m_overlay->bar()->width(), 220);
    EXPECT_LE(std::abs(m_overlay->geometry().center().x() - m_host.rect().center().x()), 1);
    EXPECT_LE(std::abs(m_overlay->geometry().center().y() - m_host.rect().center().y()), 1);

    // The window changes size: the panel stays in the middle.
    m_host.resize(500, 1000);
    EXPECT_LE(std::abs(m_overlay->geometry().center().x() - m_host.rect().center().x()), 1);
    EXPECT_LE(std::abs(m_overlay->geometry().center().y() - m_host.rect().center().y()), 1);

    WorkspaceModelTestAccess::setVideoExportProgress(*m_model, 1.0);
    EXPECT_EQ(m_overlay->label()->text(), QStringLiteral("Redacting video\u2026 100%"));

    WorkspaceModelTestAccess::setVideoExportProgress(*m_model, std::nullopt);
    EXPECT_FALSE(m_overlay->isVisible());
}

// An export asked for while the clip is still being scanned waits for the
// scan; the panel shows from the wait on, at 0%, and goes when it ends.
TEST_F(VideoExportOverlayTest, ShowsFromTheWaitForTheScanToTheEndOfTheExport)
{
    QTemporaryDir out;
    WorkspaceModelTestAccess::setPendingVideo(*m_model, out.filePath(QStringLiteral("clip.mov")), 2.0);
    WorkspaceModelTestAccess::holdScan(*m_model);
    std::optional<std::optional<QString>> result;
    m_model->clip().exportVideo(out.filePath(QStringLiteral("out.mp4")), VideoExportFormat::mp4,
        [&](const std::optional<QString>& failure) { result = failure; });
    ASSERT_FALSE(result) << "the export waits for the scan";
    ASSERT_TRUE(m_overlay->isVisible());
    EXPECT_EQ(m_overlay->shownFraction(), 0.0);
    EXPECT_EQ(m_overlay->label()->text(), QStringLiteral("Redacting video\u2026 0%"));

    // The clip goes before its scan ends: the export stops, and the panel with it.
    m_model->clip().clearPendingVideo();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->has_value());
    EXPECT_FALSE(m_overlay->isVisible());
    EXPECT_FALSE(m_overlay->shownFraction());
}
