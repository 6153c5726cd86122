/*
 * Drives ContentView's export and copy with a real two-second clip that is generated once for the
 * suite and shared by its tests. Each test gets its own model, view and runtime folder, and the
 * clip is put straight into the model as pending, without a scan result. A test that needs a
 * finished scan calls scanDone() first; one that leaves it out meets the refusals. Exports and
 * copies finish in the background, so the tests poll the view's state, then examine the resulting
 * file itself or ask xclip what other programs would receive.
 */
#include "MainWindow/ContentView.h"
#include "Output/RedactedPane.h"
#include "Support/ContentViewTestSupport.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"
#include "VeilbrookTestSupport/PrivateDisplaySupport.h"
#include "VeilbrookTestSupport/VideoClipSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

bool hasDisplay()
{
    // True for an empty value as well as for an unset variable, so both count as having no
    // display.
    return !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Reads one target of the CLIPBOARD selection with xclip, pumping events so
// that this process can answer its request.
QByteArray xclipOut(const QString& target)
{
    QProcess process;
    process.start(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"), QStringLiteral("-t"),
            target });
    if (!process.waitForStarted(5000))
        return {};
    // Gives up after 500 waits of 10 ms, about five seconds; whatever has arrived by then is
    // returned, and the QProcess destructor ends an xclip that still runs.
    for (int i = 0; i < 500 && process.state() != QProcess::NotRunning; ++i)
        QTest::qWait(10);
    return process.readAllStandardOutput();
}

DetectedEntity coverOf(QRect rect)
{
    return DetectedEntity::make(
        EntityType::Kind::email, QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(QRectF(rect)));
}

class ContentViewVideoExportTest : public ContentViewFixture {
protected:
    static void SetUpTestSuite()
    {
        clips = new QTemporaryDir;
        source = makeBoxClip(clips->filePath(QStringLiteral("clip.mov")), 2.0);
    }
    // Deleting the QTemporaryDir also removes its folder, and the shared clip with it.
    static void TearDownTestSuite() { delete clips; }

    void SetUp() override
    {
        // Goes straight to WorkspaceTest's set-up, because the model and view are built here,
        // after the runtime folder has been redirected.
        WorkspaceTest::SetUp();
        ASSERT_FALSE(source.isEmpty());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        QDir(m_root.path()).mkpath(QStringLiteral("runtime"));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("runtime"))));
        m_model = makeModel();
        m_view = std::make_unique<ContentView>(*m_model, *m_history, *m_defaults);
        m_view->resize(1180, 720);
        m_view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_view.get()));
        // The clip's own first frame serves as both images, so the picture on show matches the
        // pending video.
        const QImage frame = decodedFrames(source).front();
        WorkspaceModelTestAccess::showImage(*m_model, frame, frame);
        WorkspaceModelTestAccess::setPendingVideo(*m_model, source, 2.0);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // The fixture is torn down while XDG_RUNTIME_DIR still names this test's folder; the old
        // value comes back afterwards.
        ContentViewFixture::TearDown();
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }
    void scanDone()
    {
        // One sample at time 0 covers clipBox. The tests look for a dark box in every frame, so
        // this single sample has to hold for the whole clip.
        WorkspaceModelTestAccess::setVideoScan(*m_model,
            VideoRoad::ScanState::done(VideoRegionTrack({ VideoRegionTrack::Sample { 0, { coverOf(clipBox) }, {} } })));
    }

    static inline QTemporaryDir* clips = nullptr;
    static inline QString source;
    QByteArray m_oldRuntime;
};

} // namespace

TEST_F(ContentViewVideoExportTest, SaveWithAClipLoadedExportsItInTheChosenFormatWithSaveOffWhileItRuns)
{
    scanDone();
    const QString destination = m_root.filePath(QStringLiteral("redacted.mov"));
    int asked = 0;
    m_view->setVideoSaveLocationPrompt([&] {
        ++asked;
        return std::optional(std::make_pair(destination, VideoExportFormat::movie));
    });
    QToolButton* save = output().saveButton();
    ASSERT_TRUE(save->isEnabled());
    save->click();
    EXPECT_EQ(asked, 1);
    // Checked straight after the click, before events run again, so the button must go off within
    // the click itself. Its coming back on is then the sign that the export ended.
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(waitFor([&] { return save->isEnabled(); }, 60000));
    EXPECT_FALSE(m_view->state().exportError());
    EXPECT_EQ(probeStream(destination, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringLiteral("h264"));
    EXPECT_LT(brightestInsideAnyFrame(destination, clipBox), 60);
    EXPECT_EQ(auditActions().back(), QStringLiteral("export"));
}

TEST_F(ContentViewVideoExportTest, AnExportOrCopyThatIsRefusedShowsItsSentence)
{
    m_view->setVideoSaveLocationPrompt([&] {
        return std::optional(std::make_pair(m_root.filePath(QStringLiteral("x.mp4")), VideoExportFormat::mp4));
    });
    // scanDone() was not called, so both the export and the copy below must be refused.
    m_view->exportOutput();
    ASSERT_TRUE(waitFor([&] { return m_view->state().exportError().has_value(); }, 10000));
    EXPECT_EQ(m_view->state().exportError(),
        QStringLiteral("Couldn't finish scanning the clip for PHI. Reload the recording and try again."));
    // Without this the next wait would end at once on the export's message instead of the copy's.
    m_view->state().setExportError(std::nullopt);

    m_view->copyOutput();
    ASSERT_TRUE(waitFor([&] { return m_view->state().exportError().has_value(); }, 10000));
    EXPECT_EQ(m_view->state().exportError(),
        QStringLiteral("Couldn't copy the clip \u2014 it hasn't finished being checked for PHI."));
    EXPECT_FALSE(m_view->state().copied());
}

TEST_F(ContentViewVideoExportTest, ACopiedClipReachesOtherProgramsAsAPrivateFile)
{
    if (!hasDisplay())
        GTEST_SKIP() << "needs an X display";
    if (ranOnX11Display())
        return;
    scanDone();
    m_view->copyOutput();
    // Waiting for either outcome lets a failed copy end the wait early. The message on the next
    // line is evaluated only on failure, when the error is known to be set.
    ASSERT_TRUE(waitFor([&] { return m_view->state().copied() || m_view->state().exportError(); }, 60000));
    ASSERT_FALSE(m_view->state().exportError()) << m_view->state().exportError()->toStdString();

    const QList<QByteArray> lines = xclipOut(QStringLiteral("text/uri-list")).split('\n');
    ASSERT_FALSE(lines.isEmpty());
    // Lines of text/uri-list end in CR LF; splitting at the line feed leaves the carriage return,
    // which trimmed() removes.
    const QString clip = QUrl::fromEncoded(lines.front().trimmed()).toLocalFile();
    ASSERT_TRUE(QFile::exists(clip)) << clip.toStdString();
    EXPECT_TRUE(QFileInfo(clip).fileName().startsWith(QStringLiteral("veilbrook-")));
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(clip).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits, so 0600 means read and write for
    // the owner and nothing for anyone else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NEAR(probeDuration(clip), 2.0, 0.1);
    EXPECT_LT(brightestInsideAnyFrame(clip, clipBox), 60);
    // This target puts the action on the first line and the file's URL on the second, with no line
    // break at the end.
    EXPECT_EQ(
        xclipOut(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + QUrl::fromLocalFile(clip).toEncoded());
    EXPECT_EQ(auditActions().back(), QStringLiteral("copy"));
}
