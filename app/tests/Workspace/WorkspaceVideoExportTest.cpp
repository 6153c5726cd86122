/*
 * Exports and copies a video clip through the model's ClipSession and checks when that is refused,
 * what the result covers and which traces it leaves. The clip is made once for the suite, while a
 * test gets a model of its own and hands it a path and a scan state through
 * WorkspaceModelTestAccess. Exports and copies end in a callback, so exportAndWait() and
 * copyAndWait() wait until it has been called. Refusals are checked by comparing the audit log,
 * the destination and the clipboard with their state beforehand. Rendered clips are decoded again
 * to see what they really show.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/RecordingScratchFolder.h"
#include "VeilbrookAppKit/Sha256.h"
#include "VeilbrookAppKit/VideoRegionSampler.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/LibraryPipelines.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookTestSupport/MediaFixtureSupport.h"
#include "VeilbrookTestSupport/VideoClipSupport.h"
#include "Workspace/VideoClipboardFile.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include <sys/stat.h>

using namespace veilbrook;
using namespace veilbrook::test;

namespace {

// An unfinished scan is refused with different words for an export and for a copy. Boxes that
// could not be followed give the same sentence for both.
const QString scanSentence
    = QStringLiteral("Couldn't finish scanning the clip for PHI. Reload the recording and try again.");
const QString boxesSentence = QStringLiteral("Couldn't follow the boxes you drew through the clip, so they'd be baked "
                                             "in where you drew them. Reload the recording and try again.");
const QString copyUnchecked = QStringLiteral("Couldn't copy the clip \u2014 it hasn't finished being checked for PHI.");

// A second box the clips show, found by the scan only from its second sample.
constexpr QRect laterBox { 200, 150, 60, 40 };

// Text and confidence are fixed fillers, as the tests go by type, place and switch. The switch is
// set afterwards because make() is not given one.
DetectedEntity regionFinding(EntityType type, QRect rect, bool enabled)
{
    DetectedEntity finding
        = DetectedEntity::make(std::move(type), QStringLiteral("x"), 0.9, DetectionSource::vision, Locus::region(rect));
    finding.isEnabled = enabled;
    return finding;
}

// The scan of the fixture clip: its two boxes read at 0 s with their
// switches off, and again at 1 s.
VideoRegionTrack fixtureTrack()
{
    // Both boxes are off in the first sample and on in the second. A render that obeyed the
    // switches would leave them visible at the start of the clip, which the export test looks for.
    return VideoRegionTrack({
        { 0.0,
            { regionFinding(EntityType::Kind::email, clipBox, false),
                regionFinding(EntityType::Kind::phone, laterBox, false) },
            {} },
        { 1.0,
            { regionFinding(EntityType::Kind::email, clipBox, true),
                regionFinding(EntityType::Kind::phone, laterBox, true) },
            {} },
    });
}

// A file that cannot be opened gives the same empty result as an empty file, so a caller has to
// check for failure separately.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mask keeps the permission bits and drops the file type. A failed stat gives 0, which matches
// neither 0600 nor 0700, so a missing file fails the comparison.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Shares one rendered clip between the tests and gives them a runtime folder below the test's own
// root, so that exports do not touch the folder of the user running them.
class WorkspaceVideoExportTest : public WorkspaceTest {
protected:
    static void SetUpTestSuite()
    {
        clips = new QTemporaryDir;
        // Two seconds long, the same duration that loadScanned() reports to the model. An empty
        // path means that the clip could not be made, which SetUp() checks.
        source = makeBoxClip(clips->filePath(QStringLiteral("clip.mov")), 2.0, laterBox);
    }
    // Deleting the temporary folder object also removes the folder with the clip in it.
    static void TearDownTestSuite() { delete clips; }

    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_FALSE(source.isEmpty());
        m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
        QDir(m_root.path()).mkpath(QStringLiteral("runtime"));
        // Set before the model is built, so that the model never sees the real runtime folder. The
        // old value is kept for TearDown().
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_root.filePath(QStringLiteral("runtime"))));
        m_model = makeModel();
        // The clip's first frame, shown with its redaction.
        const QImage frame = decodedFrames(source).front();
        WorkspaceModelTestAccess::showImage(*m_model, frame, frame);
    }
    void TearDown() override
    {
        // The model refers to the history and the audit log of the base fixture, so it goes first.
        // The environment is put back when nothing of the test is running any more.
        m_model.reset();
        WorkspaceTest::TearDown();
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    }

    // The fixture clip loaded as an opened file, its scan done.
    void loadScanned(const QString& path = source)
    {
        // The scan result is supplied and not computed, so the path need not lead to a playable
        // clip. Tests use this with a file that does not exist and with one that is no movie.
        WorkspaceModelTestAccess::setPendingVideo(*m_model, path, 2.0);
        WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::done(fixtureTrack()));
    }

    // Returns the sentence the export ended with, or nothing when it succeeded. Because "nothing"
    // is a valid outcome, a separate flag tells that the callback has come.
    std::optional<QString> exportAndWait(const QString& path, VideoExportFormat format)
    {
        bool finished = false;
        std::optional<QString> result;
        m_model->clip().exportVideo(path, format, [&](std::optional<QString> r) {
            finished = true;
            result = std::move(r);
        });
        EXPECT_TRUE(waitFor([&] { return finished; }, 60000));
        return result;
    }
    // The callback carries no result; whether the copy failed is read from copyFailure()
    // afterwards.
    void copyAndWait()
    {
        bool finished = false;
        m_model->clip().copyVideoToPasteboard([&] { finished = true; });
        EXPECT_TRUE(waitFor([&] { return finished; }, 60000));
    }

    // Returns a copy, so a caller has to ask again after an export to see the new entries.
    std::vector<AuditEntry> entries() const { return m_audit->log()->entries(); }
    static QStringList scratchEntries() { return folderEntries(RecordingScratchFolder::directory()); }
    static QStringList clipboardFiles() { return folderEntries(VideoClipboardFile::folder()); }
    // Empty unless the clipboard offers exactly one URL, so a clipboard holding plain text or
    // several files does not pass for a copied clip.
    static QString clipboardPath()
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data && data->urls().size() == 1 ? data->urls().front().toLocalFile() : QString();
    }

    static inline QTemporaryDir* clips = nullptr;
    static inline QString source;
    std::unique_ptr<WorkspaceModel> m_model;
    QByteArray m_oldRuntime;
};

} // namespace

TEST_F(WorkspaceVideoExportTest, WithoutAClipNothingIsExportedOrCopied)
{
    const auto before = entries().size();
    EXPECT_EQ(exportAndWait(m_root.filePath(QStringLiteral("out.mp4")), VideoExportFormat::mp4),
        QStringLiteral("No video loaded."));
    // A known text on the clipboard makes it visible if the copy replaces or empties it.
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    copyAndWait();
    // Without a clip the copy ends quietly and reports no failure, unlike the export, which
    // answers with a sentence.
    EXPECT_FALSE(m_model->copyFailure());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
    EXPECT_EQ(entries().size(), before);
    EXPECT_FALSE(QFile::exists(m_root.filePath(QStringLiteral("out.mp4"))));
}

TEST_F(WorkspaceVideoExportTest, AClipNotFullyCheckedIsNeitherExportedNorCopied)
{
    struct Case {
        const char* name;
        VideoRoad::ScanState scan;
        bool trackingFailed;
        QString exportSentence;
        QString copySentence;
    };
    // In the last row the scan is done, so the refusal can come from nothing but the boxes that
    // could not be followed.
    const std::vector<Case> cases {
        { "never scanned", VideoRoad::ScanState::idle(), false, scanSentence, copyUnchecked },
        { "scan failed", VideoRoad::ScanState::failed(), false, scanSentence, copyUnchecked },
        { "still scanning", VideoRoad::ScanState::scanning(), false, scanSentence, copyUnchecked },
        { "boxes not followed", VideoRoad::ScanState::done(fixtureTrack()), true, boxesSentence, boxesSentence },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkspaceModelTestAccess::setPendingVideo(*m_model, source, 2.0);
        WorkspaceModelTestAccess::setVideoScan(*m_model, c.scan);
        WorkspaceModelTestAccess::setDrawnBoxTrackingFailed(*m_model, c.trackingFailed);
        const auto before = entries().size();
        const QString destination = m_root.filePath(QStringLiteral("refused.mp4"));
        EXPECT_EQ(exportAndWait(destination, VideoExportFormat::mp4), c.exportSentence);
        QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
        copyAndWait();
        EXPECT_EQ(m_model->copyFailure(), c.copySentence);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
        EXPECT_EQ(entries().size(), before);
        EXPECT_FALSE(QFile::exists(destination));
        // No progress may be left behind by a refused clip, or the window would show an export
        // that is not running.
        EXPECT_FALSE(m_model->clip().videoExportProgress());
    }
}

TEST_F(WorkspaceVideoExportTest, AClipReplacedWhileTheExportWaitsIsRefused)
{
    for (const bool sameFile : { false, true }) {
        SCOPED_TRACE(sameFile ? "the same file loaded again" : "another file");
        loadScanned();
        const auto before = entries().size();
        bool finished = false;
        std::optional<QString> result;
        const QString destination = m_root.filePath(QStringLiteral("replaced.mp4"));
        // Returns before the export has ended, so the clip can be replaced below while the export
        // is still waiting. Its callback is expected to bring a refusal.
        m_model->clip().exportVideo(destination, VideoExportFormat::mp4, [&](std::optional<QString> r) {
            finished = true;
            result = std::move(r);
        });
        bool copied = false;
        // The copy is refused as one export runs; it is asked again below.
        m_model->clip().copyVideoToPasteboard([&] { copied = true; });
        // True without any waiting: a copy refused because of a running export calls back before
        // copyVideoToPasteboard() returns.
        EXPECT_TRUE(copied);
        // Loading the same path again also counts as a change, so a comparison of paths would not
        // be enough. other.mov is never made; its name alone matters here.
        loadScanned(sameFile ? source : clips->filePath(QStringLiteral("other.mov")));
        ASSERT_TRUE(waitFor([&] { return finished; }, 60000));
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->startsWith(QStringLiteral("The video changed")));
        EXPECT_FALSE(QFile::exists(destination));
        EXPECT_EQ(entries().size(), before);

        QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
        copied = false;
        // The same race for the copy: the clip is loaded again directly after the call, before the
        // copy has had time to finish.
        m_model->clip().copyVideoToPasteboard([&] { copied = true; });
        loadScanned();
        ASSERT_TRUE(waitFor([&] { return copied; }, 60000));
        ASSERT_TRUE(m_model->copyFailure());
        EXPECT_TRUE(m_model->copyFailure()->startsWith(QStringLiteral("The video changed")));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
    }
}

TEST_F(WorkspaceVideoExportTest, OneExportOrCopyAtATime)
{
    loadScanned();
    // Remembered and not assumed to be true, so the last check shows that the export puts back
    // whatever held before it.
    const bool allowedBefore = m_model->egressAllowed();
    bool finished = false;
    std::optional<QString> result;
    m_model->clip().exportVideo(
        m_root.filePath(QStringLiteral("first.mov")), VideoExportFormat::movie, [&](std::optional<QString> r) {
            finished = true;
            result = std::move(r);
        });
    // Already withheld when exportVideo() returns, which leaves no gap in which something else
    // could leave.
    EXPECT_FALSE(m_model->egressAllowed());

    EXPECT_EQ(exportAndWait(m_root.filePath(QStringLiteral("second.mov")), VideoExportFormat::movie),
        QStringLiteral("A video export or copy is already running. Try again when it finishes."));
    copyAndWait();
    EXPECT_EQ(m_model->copyFailure(),
        QStringLiteral("A video export or copy is already running. Try again when it finishes."));

    ASSERT_TRUE(waitFor([&] { return finished; }, 60000));
    // No sentence means success: the refused export and the refused copy have not disturbed the
    // first one.
    EXPECT_FALSE(result);
    EXPECT_FALSE(QFile::exists(m_root.filePath(QStringLiteral("second.mov"))));
    EXPECT_EQ(m_model->egressAllowed(), allowedBefore);
}

TEST_F(WorkspaceVideoExportTest, ReplacingTheClipStopsARunningExportBeforeItWritesAnything)
{
    loadScanned();
    const auto before = entries().size();
    bool finished = false;
    std::optional<QString> result;
    const QString destination = m_root.filePath(QStringLiteral("stopped.gif"));
    m_model->clip().exportVideo(destination, VideoExportFormat::gif, [&](std::optional<QString> r) {
        finished = true;
        result = std::move(r);
    });
    // Progress appears once the export is under way. Waiting for it makes this a stop in the
    // middle of a run, unlike the test above, where the clip changes while the export still waits.
    ASSERT_TRUE(waitFor([&] { return m_model->clip().videoExportProgress().has_value(); }, 10000));
    m_model->clip().clearPendingVideo();
    ASSERT_TRUE(waitFor([&] { return finished; }, 60000));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->startsWith(QStringLiteral("The video changed")));
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_EQ(entries().size(), before);
    // The half-made file in the recording folder has to go as well, not just the destination.
    EXPECT_TRUE(scratchEntries().isEmpty()) << scratchEntries().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(m_model->clip().videoExportProgress());
}

TEST_F(WorkspaceVideoExportTest, AnExportCoversEveryScanFindingAndAuditsTheWholeClip)
{
    loadScanned();
    const auto sessionsBefore = m_history->sessions().size();
    std::vector<double> progress;
    // The progress shows until the export has ended, its audit entry written.
    bool goneWhileRunning = false;
    // Collects the values shown and, when the progress disappears, asks whether the export is
    // still running. Clearing the progress before the export has ended would set the flag.
    QObject::connect(&m_model->clip(), &ClipSession::videoExportProgressChanged, m_model.get(), [&] {
        if (m_model->clip().videoExportProgress())
            progress.push_back(*m_model->clip().videoExportProgress());
        else
            goneWhileRunning = goneWhileRunning || m_model->clip().isEgressRunning();
    });
    const QString destination = m_root.filePath(QStringLiteral("out.mp4"));
    const auto result = exportAndWait(destination, VideoExportFormat::mp4);
    ASSERT_FALSE(result) << result->toStdString();

    // Both boxes covered from the first frame on, also while their switches
    // were off.
    EXPECT_LT(brightestInsideAnyFrame(destination, clipBox), 60);
    EXPECT_LT(brightestInsideAnyFrame(destination, laterBox), 60);
    EXPECT_EQ(probeStream(destination, QStringLiteral("v:0"), QStringLiteral("codec_name")), QStringLiteral("h264"));

    const AuditEntry entry = entries().back();
    EXPECT_EQ(entry.action(), QStringLiteral("export"));
    EXPECT_EQ(entry.inputType(), QStringLiteral("video"));
    EXPECT_EQ(entry.sourceName(), QStringLiteral("out.mp4"));
    // The fingerprint is that of the finished file, so nothing may change the file after it has
    // been computed.
    EXPECT_EQ(entry.outputFingerprint(), sha256Hex(bytesOf(destination)));
    // The track holds four findings, two types in two samples. Each box counts once and not once
    // per sample, which gives one email and one phone, although both were off at 0 s.
    const AuditCounts expected { { EntityType(EntityType::Kind::email).identifier(), 1 },
        { EntityType(EntityType::Kind::phone).identifier(), 1 } };
    EXPECT_EQ(entry.entityCounts(), expected);

    // An opened file stays loaded and is not kept in the history.
    EXPECT_TRUE(m_model->clip().isVideoPending());
    EXPECT_EQ(m_history->sessions().size(), sessionsBefore);
    EXPECT_TRUE(folderEntries(*HistoryStore::videosDirectory()).isEmpty());
    EXPECT_TRUE(scratchEntries().isEmpty());
    EXPECT_FALSE(m_model->clip().videoExportProgress());
    ASSERT_FALSE(progress.empty());
    // The values start at zero and never go back, though the same value may be reported twice.
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_FALSE(goneWhileRunning) << "the progress went while the export was still running";
}

TEST_F(WorkspaceVideoExportTest, AGifFollowsItsTwoSettingsWhenTheyHoldWholeNumbers)
{
    loadScanned();
    struct Case {
        const char* name;
        QJsonValue fps;
        QJsonValue width;
        int frames;
        QString size;
    };
    // Five frames a second over the 2 s clip give 10 frames, and a width of 160 gives a height of
    // 120 as the proportions are kept. A string and a fraction are both ignored: that row expects
    // the same 24 frames, 12 a second, and the same size as the row with nothing stored.
    for (const Case& c : { Case { "missing", QJsonValue::Undefined, QJsonValue::Undefined, 24, "320x240" },
             Case { "set", 5, 160, 10, "160x120" },
             Case { "not whole numbers", QStringLiteral("5"), 160.5, 24, "320x240" } }) {
        SCOPED_TRACE(c.name);
        // Clears what the row before stored; an undefined value then stays out of the settings
        // altogether.
        m_defaults->remove(stored::settingGifFPS);
        m_defaults->remove(stored::settingGifMaxWidth);
        if (!c.fps.isUndefined())
            m_defaults->setValue(stored::settingGifFPS, c.fps);
        if (!c.width.isUndefined())
            m_defaults->setValue(stored::settingGifMaxWidth, c.width);
        const QString destination = m_root.filePath(QStringLiteral("out.gif"));
        // Each row writes to the same path, so an export also has to replace a file that is
        // already there.
        ASSERT_FALSE(exportAndWait(destination, VideoExportFormat::gif));
        const auto frames = decodedFrames(destination);
        ASSERT_FALSE(frames.empty());
        // One frame more or less is accepted at the ends of the clip.
        EXPECT_NEAR(static_cast<int>(frames.size()), c.frames, 1);
        EXPECT_EQ(QStringLiteral("%1x%2").arg(frames.front().width()).arg(frames.front().height()), c.size);
    }
}

TEST_F(WorkspaceVideoExportTest, ARecordingExportBecomesAHistorySessionWithItsQuickTimeClip)
{
    const QString raw = RecordingScratchFolder::createFile();
    // createFile() has already made the file, and QFile::copy() does not overwrite an existing
    // one, so it is removed first. The path stays in the recording folder, as that of a real
    // recording would.
    ASSERT_TRUE(QFile::remove(raw));
    ASSERT_TRUE(QFile::copy(source, raw));
    WorkspaceModelTestAccess::setPendingVideo(*m_model, raw, 2.0, /*scratch=*/true);
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::done(fixtureTrack()));
    const auto auditBefore = entries().size();

    const QString destination = m_root.filePath(QStringLiteral("recording.gif"));
    const auto result = exportAndWait(destination, VideoExportFormat::gif);
    ASSERT_FALSE(result) << result->toStdString();

    ASSERT_TRUE(m_model->current().id);
    // The stored clip is named after its session, so the file can be found from the identifier.
    // The pattern below also fixes the form: uppercase hexadecimal digits in groups of 8, 4, 4, 4
    // and 12.
    const QString name = uuidString(*m_model->current().id) + QStringLiteral(".mov");
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.mov$")).match(name).hasMatch());
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions()[0].id, *m_model->current().id);
    EXPECT_EQ(m_history->sessions()[0].videoFilename, name);
    EXPECT_EQ(m_history->sessions()[0].videoDuration, 2.0);
    // The history holds the redacted QuickTime movie, also for a GIF export.
    const auto plain = m_history->decryptedSidecarURL(name);
    // Without the stored file the checks on its format and its covered box would have nothing to
    // read.
    ASSERT_TRUE(plain);
    EXPECT_TRUE(probeFormatName(*plain).startsWith(QStringLiteral("mov")));
    EXPECT_LT(brightestInsideAnyFrame(*plain, clipBox), 60);
    EXPECT_EQ(probeFormatName(destination), QStringLiteral("gif"));

    // Two entries are added, first the export and then the recording kept in the history.
    // auditBefore is therefore the index of the first new one.
    ASSERT_EQ(entries().size(), auditBefore + 2);
    EXPECT_EQ(entries()[auditBefore].action(), QStringLiteral("export"));
    EXPECT_EQ(entries()[auditBefore + 1].action(), QStringLiteral("record"));
    // Once kept in the history, the recording is no longer pending, whereas an opened file stays
    // loaded after its export.
    EXPECT_FALSE(m_model->clip().isVideoPending());
    // The frame left on screen still belongs to its clip.
    EXPECT_EQ(m_model->clip().currentVideoFilename(), name);
    // Nothing of the export is left in the recording folder.
    QStringList left = scratchEntries();
    // The raw recording is taken out of the list first, so the check holds whether or not that
    // file is still there.
    left.removeAll(QFileInfo(raw).fileName());
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
}

TEST_F(WorkspaceVideoExportTest, AClipTheHistoryCannotKeepIsStillSavedAndSaysSo)
{
    const QString raw = RecordingScratchFolder::createFile();
    ASSERT_TRUE(QFile::remove(raw));
    ASSERT_TRUE(QFile::copy(source, raw));
    WorkspaceModelTestAccess::setPendingVideo(*m_model, raw, 2.0, /*scratch=*/true);
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::done(fixtureTrack()));
    // The history's videos folder cannot be made.
    const QString videos = AppPaths::appDataDir() + QStringLiteral("/videos");
    // A plain file takes the place of the folder, so creating the folder has to fail. The folder
    // must be gone first, and its parent must exist for the file to be made.
    QDir(videos).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(AppPaths::appDataDir()));
    QFile blocker(videos);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto auditBefore = entries().size();

    const QString destination = m_root.filePath(QStringLiteral("kept.mp4"));
    const auto result = exportAndWait(destination, VideoExportFormat::mp4);
    // A sentence comes back although the file was written, so a result with text in it does not
    // mean that there is no exported file.
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->startsWith(QStringLiteral("Saved kept.mp4, but couldn't add it to History: ")));
    EXPECT_TRUE(QFile::exists(destination));
    EXPECT_EQ(entries().size(), auditBefore);
    // The recording stays loaded and its raw file stays in the folder, so it can still be exported
    // again.
    EXPECT_TRUE(m_model->clip().isVideoPending());
    EXPECT_EQ(scratchEntries(), QStringList { QFileInfo(raw).fileName() });
}

TEST_F(WorkspaceVideoExportTest, ACopyOffersAPrivateRedactedClipFileAndAuditsItsBytes)
{
    loadScanned();
    bool goneWhileRunning = false;
    // As for the export, the progress may disappear only after the copy has ended.
    QObject::connect(&m_model->clip(), &ClipSession::videoExportProgressChanged, m_model.get(), [&] {
        if (!m_model->clip().videoExportProgress())
            goneWhileRunning = goneWhileRunning || m_model->clip().isEgressRunning();
    });
    copyAndWait();
    ASSERT_FALSE(m_model->copyFailure()) << m_model->copyFailure()->toStdString();
    EXPECT_FALSE(goneWhileRunning) << "the progress went while the copy was still running";

    const QString clip = clipboardPath();
    ASSERT_FALSE(clip.isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^veilbrook-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\.mov$"))
                    .match(QFileInfo(clip).fileName())
                    .hasMatch());
    EXPECT_TRUE(clip.startsWith(AppPaths::temporaryDir() + QLatin1Char('/')));
    // The file and its folder are open to their owner alone, since the clip lies on disk for as
    // long as the clipboard offers it.
    EXPECT_EQ(modeOf(clip), 0600u);
    EXPECT_EQ(modeOf(QFileInfo(clip).absolutePath()), 0700u);
    // File managers that use this format read the operation from the first line and the files from
    // the lines after it.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("x-special/gnome-copied-files")),
        "copy\n" + QUrl::fromLocalFile(clip).toEncoded());
    EXPECT_LT(brightestInsideAnyFrame(clip, clipBox), 60);
    EXPECT_LT(brightestInsideAnyFrame(clip, laterBox), 60);

    const AuditEntry entry = entries().back();
    EXPECT_EQ(entry.action(), QStringLiteral("copy"));
    EXPECT_EQ(entry.inputType(), QStringLiteral("video"));
    EXPECT_EQ(entry.sourceName(), QFileInfo(clip).fileName());
    // The audit entry describes the very file that is offered, so its bytes must be final before
    // they are fingerprinted.
    EXPECT_EQ(entry.outputFingerprint(), sha256Hex(bytesOf(clip)));

    // A new copy replaces the clip offered; a copy made elsewhere removes it.
    copyAndWait();
    const QString second = clipboardPath();
    ASSERT_FALSE(second.isEmpty());
    // A fresh name keeps the two copies apart. The older file is already gone here, and the folder
    // holds nothing but the newer one.
    EXPECT_NE(second, clip);
    EXPECT_FALSE(QFile::exists(clip));
    EXPECT_EQ(clipboardFiles(), QStringList { QFileInfo(second).fileName() });
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    // Waited for and not checked at once, because the removal answers a change of the clipboard
    // and may come later.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(second); }));
    EXPECT_TRUE(scratchEntries().isEmpty());
}

TEST_F(WorkspaceVideoExportTest, ARestoredClipWithNothingAddedIsCopiedAsItIs)
{
    // No scan is given, which for an ordinary clip would mean a refusal. A clip marked as redacted
    // passes without one.
    WorkspaceModelTestAccess::setPendingVideo(*m_model, source, 2.0, false, /*redacted=*/true);
    copyAndWait();
    ASSERT_FALSE(m_model->copyFailure()) << m_model->copyFailure()->toStdString();
    // Equal bytes show that the clip was not rendered again, as another encoding would hardly give
    // the same file.
    EXPECT_EQ(bytesOf(clipboardPath()), bytesOf(source));
    EXPECT_EQ(entries().back().action(), QStringLiteral("copy"));
}

TEST_F(WorkspaceVideoExportTest, AClipThatCannotBeRenderedSaysWhyAndCopiesNothing)
{
    const QString bogus = m_root.filePath(QStringLiteral("bogus.mov"));
    QFile file(bogus);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    // The scan is given as done, so the copy gets past the checks made beforehand and fails in the
    // rendering.
    loadScanned(bogus);
    const auto before = entries().size();
    QGuiApplication::clipboard()->setText(QStringLiteral("unchanged"));
    copyAndWait();
    ASSERT_TRUE(m_model->copyFailure());
    EXPECT_TRUE(
        m_model->copyFailure()->startsWith(QStringLiteral("Couldn't make the redacted clip for the clipboard: ")))
        << m_model->copyFailure()->toStdString();
    // The fixed part of the sentence is 51 characters long, so a size above 52 shows that a reason
    // follows it.
    EXPECT_GT(m_model->copyFailure()->size(), 52);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("unchanged"));
    EXPECT_EQ(entries().size(), before);
    EXPECT_TRUE(clipboardFiles().isEmpty());
    EXPECT_TRUE(scratchEntries().isEmpty());
}

TEST_F(WorkspaceVideoExportTest, AnAddressFoundByTheScanCannotBeReadInAnyExportedFormat)
{
    const QString clip = m_root.filePath(QStringLiteral("mail.mov"));
    ASSERT_TRUE(makeClip(clip,
        { "-f", "lavfi", "-i", "color=c=white:s=640x160:r=30", "-t", "1", "-vf",
            "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='write to "
            "jane.doe@example.com':x=30:y=55:fontsize=34:fontcolor=black",
            "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p", "-f", "mov" }));
    // Reads the first, middle and last frames of a movie with the tesseract tool.
    const auto readText = [&](const QString& movie) {
        // Returns an empty list when the movie cannot be decoded. The caller has to check for
        // that, since a loop over no texts would pass without having read anything.
        QStringList texts;
        const std::vector<QImage> frames = decodedFrames(movie);
        if (frames.empty())
            return texts;
        // For the 30 frames of the source clip these are the indexes 0, 15 and 29. The picture
        // file is overwritten each time, which works because the tool's output is taken before the
        // next frame is saved.
        for (const std::size_t i : { std::size_t(0), frames.size() / 2, frames.size() - 1 }) {
            const QString png = m_root.filePath(QStringLiteral("frame.png"));
            frames[i].save(png);
            texts << QString::fromUtf8(runTool(QStringLiteral("tesseract"), { png, QStringLiteral("-") }).out);
        }
        return texts;
    };
    // The tool has to be able to read the address in the source. Otherwise its absence from the
    // exports would prove nothing.
    ASSERT_TRUE(readText(clip).front().contains(QStringLiteral("example.com")));

    // Here the track comes from the real sampler and the library's detectors, not from
    // fixtureTrack(), so finding and covering are tested together.
    const VideoRegionTrack track = VideoRegionSampler::sample(clip, 1.0, DetectionEngine(libraryDetectors()));
    ASSERT_FALSE(track.unionRegions().empty());
    WorkspaceModelTestAccess::setPendingVideo(*m_model, clip, 1.0);
    WorkspaceModelTestAccess::setVideoScan(*m_model, VideoRoad::ScanState::done(track));
    for (const VideoExportFormat format :
        { VideoExportFormat::mp4, VideoExportFormat::movie, VideoExportFormat::gif }) {
        const QString destination = m_root.filePath(QStringLiteral("mail.") + VideoExportFormats::extension(format));
        SCOPED_TRACE(destination.toStdString());
        const auto result = exportAndWait(destination, format);
        ASSERT_FALSE(result) << result->toStdString();
        const QStringList texts = readText(destination);
        ASSERT_FALSE(texts.isEmpty());
        // Looks for "example" and not for the whole address, so that a partly covered address
        // which can still be read in part fails too.
        for (const QString& text : texts)
            EXPECT_FALSE(text.contains(QStringLiteral("example"))) << text.toStdString();
    }
}
