#include "Capture/CaptureStore.h"
#include "Capture/ScreenCaptureAccess.h"
#include "Foundation/AppRouter.h"
#include "Foundation/BackgroundWork.h"
#include "MainWindow/CaptureAdoption.h"
#include "MainWindow/ContentView.h"
#include "MainWindow/MainWindow.h"
#include "MainWindow/StitchScreenshotsCommand.h"
#include "Shell/AppServices.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/WorkspaceModel.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace veilbrook;

namespace {

class GrantedAccess : public ScreenCaptureAccess {
public:
    bool preflight() override { return true; }
    bool request() override { return true; }
    std::optional<QUrl> settingsLocation() override { return std::nullopt; }
};

QImage picture()
{
    QImage image(160, 100, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The main window over a container of its own, in fresh XDG folders.
class MainWindowRouter : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME" }) {
            m_saved.emplace_back(name, qgetenv(name));
            qputenv(name, m_home.filePath(name).toUtf8());
        }
        m_services = std::make_unique<AppServices>();
        m_defaults = std::make_unique<UserDefaults>(m_home.filePath(QStringLiteral("settings.json")));
        m_defaults->setValue(stored::settingOnboardingDone, true);
        openWindow();
    }
    void openWindow()
    {
        m_window = std::make_unique<MainWindow>(MainWindow::Services { .workspace = m_services->workspace(),
                                                    .history = m_services->history(),
                                                    .cliHistory = m_services->cliHistory(),
                                                    .router = m_services->router(),
                                                    .captureStore = &m_services->captureStore() },
            *m_defaults, m_access);
    }
    void TearDown() override
    {
        m_window.reset();
        m_services.reset();
        // A clip's scan or first-frame read may still be finishing off the
        // GUI thread; it must not outlive the test's stores.
        backgroundPool().waitForDone();
        for (const auto& [name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    AppRouter& router() { return m_services->router(); }
    WorkspaceModel& workspace() { return m_services->workspace(); }
    MainWindowState& state() { return m_window->contentView()->state(); }

    QTemporaryDir m_home;
    std::vector<std::pair<const char*, QByteArray>> m_saved;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<UserDefaults> m_defaults;
    GrantedAccess m_access;
    std::unique_ptr<MainWindow> m_window;
};

// A one-second H.264 clip of a test picture.
bool makeClip(const QString& path)
{
    QProcess make;
    make.start(QStringLiteral("ffmpeg"),
        { "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=1", "-pix_fmt", "yuv420p",
            "-c:v", "libx264", "-f", "mp4", path });
    return make.waitForFinished(60000) && make.exitCode() == 0;
}

// Closes every modal dialog that opens while `work` runs; how many did.
int closingModals(const std::function<void()>& work)
{
    int seen = 0;
    QTimer closer;
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++seen;
            modal->close();
        }
    });
    closer.start();
    work();
    return seen;
}

} // namespace

// Each request the rest of the application posts is carried out once per
// post: a fresh record runs its handler again, the same record does not.
// The rules file is the settings window's; it is not handled here.
TEST_F(MainWindowRouter, EveryRequestIsCarriedOutOncePerPost)
{
    // Open a capture: the card's capture becomes the workspace's.
    auto* item = new CaptureItem(CaptureKind::area, picture(), QStringLiteral("Capture"), std::nullopt);
    m_services->captureStore().add(item);
    const QUuid captureID = item->id;
    const OpenCaptureRequest open { .captureID = captureID };
    router().setOpenCaptureRequest(open);
    EXPECT_EQ(m_services->captureStore().item(captureID), nullptr);
    EXPECT_EQ(workspace().current().id, item->sessionID);
    const qint64 epoch = workspace().imageEpoch();
    router().setOpenCaptureRequest(open);
    EXPECT_EQ(workspace().imageEpoch(), epoch);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace().isProcessing(); }, 20000));

    // Open a recording: its first frame is read once.
    std::atomic<int> reads = 0;
    ASSERT_NE(m_window->adoption(), nullptr);
    m_window->adoption()->setFirstFrameReader([&](const QString&) {
        ++reads;
        return picture();
    });
    auto* recording = new RecordingItem(
        QUrl::fromLocalFile(QStringLiteral("/tmp/rec.mp4")), 3, picture(), QStringLiteral("Rec"), std::nullopt);
    m_services->captureStore().insertRecording(recording);
    const OpenRecordingRequest review { .recordingID = recording->id };
    router().setOpenRecordingRequest(review);
    router().setOpenRecordingRequest(review);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_window->adoption()->isAdopting(recording->id); }, 10000));
    EXPECT_EQ(reads.load(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace().isProcessing(); }, 20000));

    // Stitch: the file prompt opens once per fresh request.
    int prompts = 0;
    m_window->stitchCommand()->setFilesPrompt([&] {
        ++prompts;
        return QStringList();
    });
    const CommandToken stitch;
    router().setStitchRequest(stitch);
    router().setStitchRequest(stitch);
    EXPECT_EQ(prompts, 1);
    router().setStitchRequest(CommandToken {});
    EXPECT_EQ(prompts, 2);
    router().setStitchRequest(std::nullopt);
    EXPECT_EQ(prompts, 2);

    // Copy text from an image with only text loaded: the alert, once.
    workspace().clear();
    workspace().setInputText(QStringLiteral("just text"));
    EXPECT_EQ(closingModals([&] { router().setCopyImageTextRequest(CommandToken {}); }), 1);

    // A glossary term, the command-line section, the Shortcuts help.
    router().setGlossaryRequest(GlossaryRequest { .term = QStringLiteral("encryption") });
    EXPECT_TRUE(state().showGlossary());
    EXPECT_EQ(state().glossaryTerm(), QStringLiteral("encryption"));
    router().setCliHelpRequest(CommandToken {});
    EXPECT_TRUE(state().showCLI());
    router().setShortcutsHelpRequest(CommandToken {});
    EXPECT_NE(m_window->shortcutsHelp(), nullptr);

    // The hot-key help opens the settings on their Shortcuts tab, once.
    int settings = 0;
    QObject::connect(m_window.get(), &MainWindow::settingsRequested, [&] { ++settings; });
    const CommandToken hotkeys;
    router().setHotkeysHelpRequest(hotkeys);
    router().setHotkeysHelpRequest(hotkeys);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(m_defaults->stringValue(stored::settingSettingsTab), QStringLiteral("shortcuts"));

    // The welcome sheet.
    router().setWelcomeRequest(CommandToken {});
    EXPECT_NE(m_window->welcomeSheet(), nullptr);

    // A new redaction empties the workspace and the window is untyped again.
    state().setStartedTyping(true);
    router().setNewRedactionRequest(CommandToken {});
    EXPECT_TRUE(workspace().inputText().isEmpty());
    EXPECT_FALSE(state().startedTyping());
}

TEST_F(MainWindowRouter, AVideoRequestOpensTheFirstClipAndSaysWhyWhenItCannot)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs ffmpeg";
    const QString first = m_home.filePath(QStringLiteral("first clip.mp4"));
    const QString second = m_home.filePath(QStringLiteral("second.mp4"));
    for (const QString& path : { first, second })
        ASSERT_TRUE(makeClip(path));
    const auto alert = [&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return state().exportError().has_value(); }, 20000));
        const QString text = state().exportError().value_or(QString());
        state().setExportError(std::nullopt);
        return text;
    };

    // Two clips: the first opens, and the note names it and counts the rest.
    router().setLoadVideoRequest(
        LoadVideoRequest { .urls = { QUrl::fromLocalFile(first), QUrl::fromLocalFile(second) } });
    EXPECT_FALSE(router().loadVideoRequest()) << "taken before it is acted on";
    EXPECT_EQ(alert(),
        QStringLiteral("VeilBrook reviews one clip at a time. Opening first clip.mp4 — open the other "
                       "1 after it."));
    EXPECT_EQ(workspace().clip().pendingVideoURL(), first);

    // A first file that gives no frame: only that is said, nothing changes.
    router().setLoadVideoRequest(LoadVideoRequest {
        .urls = { QUrl::fromLocalFile(m_home.filePath(QStringLiteral("gone.mp4"))), QUrl::fromLocalFile(second) } });
    EXPECT_EQ(alert(), ContentView::videoUnreadableMessage());
    EXPECT_EQ(workspace().clip().pendingVideoURL(), first);

    // No file named: the open panel, and its choice opens like any clip.
    int prompts = 0;
    m_window->contentView()->setOpenVideoPrompt([&] {
        ++prompts;
        return second;
    });
    router().setLoadVideoRequest(LoadVideoRequest {});
    EXPECT_EQ(prompts, 1);
    EXPECT_FALSE(router().loadVideoRequest());
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().clip().pendingVideoURL() == second; }, 20000));
    EXPECT_FALSE(state().exportError());

    // Posted while no main window is open: taken when one opens.
    m_window.reset();
    router().setLoadVideoRequest(LoadVideoRequest { .urls = { QUrl::fromLocalFile(first) } });
    EXPECT_TRUE(router().loadVideoRequest());
    openWindow();
    m_window->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().clip().pendingVideoURL() == first; }, 20000));
    EXPECT_FALSE(router().loadVideoRequest());
}

TEST_F(MainWindowRouter, AReviewedRecordingOpensAsAClipWhoseCardStaysUntilTheHistoryKeepsIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
        GTEST_SKIP() << "needs ffmpeg";
    const QString raw = RecordingScratchFolder::createFile();
    QFile::remove(raw);
    ASSERT_TRUE(makeClip(raw));
    auto* recording
        = new RecordingItem(QUrl::fromLocalFile(raw), 1, picture(), QStringLiteral("Recording"), std::nullopt);
    m_services->captureStore().insertRecording(recording);
    const QUuid id = recording->id;
    const QUuid session = recording->sessionID;
    router().setOpenRecordingRequest(OpenRecordingRequest { .recordingID = id });
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().clip().isVideoPending(); }, 20000));
    EXPECT_EQ(workspace().clip().pendingVideoURL(), raw);
    EXPECT_TRUE(workspace().clip().pendingVideoIsScratch());
    EXPECT_EQ(workspace().current().id, session);
    EXPECT_EQ(workspace().clip().videoDuration(), 1);
    EXPECT_EQ(workspace().clip().trimEnd(), 1);
    EXPECT_EQ(workspace().clip().videoScan().phase, ClipSession::VideoScanState::Phase::scanning);
    EXPECT_NE(m_services->captureStore().recording(id), nullptr);

    // Another picture: the raw recording stays with its card.
    workspace().setImage(picture());
    EXPECT_FALSE(workspace().clip().isVideoPending());
    EXPECT_TRUE(QFile::exists(raw));
    ASSERT_NE(m_services->captureStore().recording(id), nullptr);

    // Its card deleted while the clip is reviewed: the clip goes with it.
    router().setOpenRecordingRequest(OpenRecordingRequest { .recordingID = id });
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().clip().isVideoPending(); }, 20000));
    m_services->captureStore().removeRecording(id);
    EXPECT_FALSE(workspace().clip().isVideoPending());

    // Kept in the history: the raw movie and its card go.
    auto* kept = new RecordingItem(QUrl::fromLocalFile(raw), 1, picture(), QStringLiteral("Kept"), std::nullopt);
    m_services->captureStore().insertRecording(kept);
    const QUuid keptID = kept->id;
    router().setOpenRecordingRequest(OpenRecordingRequest { .recordingID = keptID });
    ASSERT_TRUE(QTest::qWaitFor([&] { return workspace().clip().isVideoPending(); }, 20000));
    WorkspaceModelTestAccess::setVideoClip(workspace(), QStringLiteral("KEPT.mov"), 1);
    workspace().clip().clearPendingVideo();
    EXPECT_FALSE(QFile::exists(raw));
    EXPECT_EQ(m_services->captureStore().recording(keptID), nullptr);
}

TEST_F(MainWindowRouter, UnredactedClipboardTextIsTakenOnceAndNeverHiddenBehindAPicture)
{
    workspace().setImage(picture(), QStringLiteral("picture"));
    const QUuid pictureSession = workspace().current().id.value_or(QUuid());
    router().setScrubbedTextRequest(ScrubbedTextRequest { .original = QStringLiteral("Jane Roe 555-0142") });
    // The text is not left in the mailbox.
    EXPECT_EQ(router().scrubbedTextRequest(), std::nullopt);
    EXPECT_EQ(workspace().inputText(), QStringLiteral("Jane Roe 555-0142"));
    EXPECT_FALSE(workspace().inputImage().has_value());
    EXPECT_TRUE(pictureSession.isNull() || workspace().current().id != pictureSession);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !workspace().isProcessing(); }, 20000));
}
