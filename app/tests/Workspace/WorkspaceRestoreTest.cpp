/*
 * Checks how a history entry is brought back into the workspace and how later changes are written
 * back to the store. A test stores or builds an entry, restores it, and compares the model's text,
 * picture, pages, clip and session identity with it. Text, final images and documents come back as
 * finished output, while an image saved with its regions stays editable. Image writes are delayed,
 * so tests advance the scheduler past the quiet period before they look in the store. A second
 * store with the same keys plays the part of a relaunch.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/HistorySession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace veilbrook::test {
namespace {

using namespace std::chrono_literals;

class WorkspaceRestoreTest : public WorkspaceTest {
protected:
    // One line with one address gives one region. The reader knows the picture by its first pixel,
    // so another picture in the same test needs another colour to get a different reading.
    QImage mailPicture(QColor color = QColor(200, 30, 30))
    {
        QImage picture = solidPicture(color);
        m_reader->script(
            picture.pixel(0, 0), { textLine(QStringLiteral("write alice@example.org now"), QRectF(10, 10, 180, 20)) });
        return picture;
    }

    static void waitForScan(WorkspaceModel& model)
    {
        ASSERT_TRUE(waitFor([&] { return !model.isProcessing(); }));
        // Delivers what the end of the scan has left in the event queue, so that a test doesn't
        // look at the model too early.
        QCoreApplication::processEvents();
    }

    // The stored entry with `id`.
    const HistorySession* stored(const QUuid& id) const
    {
        // The result points into the store's own list and may not outlast the next write. A test
        // that needs the entry for longer copies it.
        for (const HistorySession& session : m_history->sessions())
            if (session.id == id)
                return &session;
        return nullptr;
    }

    static HistorySession textEntry(const QString& text)
    {
        HistorySession entry;
        entry.id = QUuid::createUuid();
        // A fixed date, so a write-back that took the current time instead would show.
        entry.date = QDateTime(QDate(2026, 3, 9), QTime(8, 30), Qt::UTC);
        entry.name = QStringLiteral("Note");
        entry.text = text;
        return entry;
    }

    // Builds an entry marked as finished, with one image as both thumbnail and source. Given a
    // null image it makes a damaged entry, which a later test relies on.
    static HistorySession finalImageEntry(const QImage& image)
    {
        HistorySession entry;
        entry.id = QUuid::createUuid();
        entry.date = QDateTime(QDate(2026, 3, 9), QTime(9, 0), Qt::UTC);
        entry.isImage = true;
        entry.isFinalOutput = true;
        entry.thumbnail = image;
        entry.sourceImage = image;
        return entry;
    }
};

TEST_F(WorkspaceRestoreTest, ATextEntryShowsItsRedactionAsFinalOutputAndTypingWritesBackUnderItsIdentity)
{
    auto model = makeModel();
    const HistorySession entry = textEntry(QStringLiteral("[NAME_1] called"));
    m_history->upsert(entry);
    // Restoring empties the input, and a changed input normally schedules a detection. The count
    // taken here shows that this emptying does not.
    const int scheduled = m_scheduler->scheduledCount();

    model->restore(entry);

    EXPECT_EQ(model->redactedText(), entry.text);
    EXPECT_TRUE(model->inputText().isEmpty());
    EXPECT_TRUE(model->entities().empty());
    EXPECT_TRUE(model->isFinalized());
    EXPECT_TRUE(model->hasOutput());
    EXPECT_EQ(model->current().id, entry.id);
    EXPECT_EQ(model->current().date, entry.date);
    EXPECT_EQ(model->current().name, entry.name);
    EXPECT_EQ(m_scheduler->scheduledCount(), scheduled) << "no detection of the emptied input";

    // Typing ends the finished state but stays in the restored session: the store still holds one
    // entry, with the old id and date and the new text. Numbering starts over with the new text,
    // so Bob becomes [NAME_1].
    typeAndDetect(*model, QStringLiteral("Bob phoned"));
    EXPECT_FALSE(model->isFinalized());
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions()[0].id, entry.id);
    EXPECT_EQ(m_history->sessions()[0].date, entry.date);
    EXPECT_EQ(m_history->sessions()[0].text, QStringLiteral("[NAME_1] phoned"));
}

TEST_F(WorkspaceRestoreTest, AnEditableImageComesBackWithItsRegionsSwitchesAndCompositionWithoutAScan)
{
    auto model = makeModel();
    model->setImage(mailPicture());
    waitForScan(*model);
    ASSERT_EQ(model->imageRegions().size(), 1u);
    // The region is switched off and the look changed so that the saved state differs from a
    // freshly scanned one. A restore that scanned again or fell back to default values would fail
    // the checks below.
    model->toggleImageRegion(model->imageRegions()[0].id);
    model->look().setPaddingRatio(0.2);
    model->look().setWindowMockup(true);
    // Lets the delayed write run, so the stored entry includes the changes just made.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    const QUuid id = *model->current().id;
    // A copy, since loading the next picture can change the store's list.
    const HistorySession saved = *stored(id);

    // A different picture takes over the workspace, so what is found after the restore can't be
    // left over from before. The readings are counted once its scan is done.
    model->setImage(solidPicture(QColor(10, 200, 10)));
    waitForScan(*model);
    const int readings = m_reader->readings();

    model->restore(saved);
    EXPECT_EQ(m_reader->readings(), readings) << "nothing is scanned again";
    EXPECT_FALSE(model->isProcessing());
    ASSERT_EQ(model->imageRegions().size(), 1u);
    EXPECT_FALSE(model->imageRegions()[0].isEnabled);
    EXPECT_DOUBLE_EQ(model->look().paddingRatio(), 0.2);
    EXPECT_TRUE(model->look().windowMockup());
    EXPECT_FALSE(model->isFinalized());
    EXPECT_TRUE(model->hasOutput());
    EXPECT_EQ(model->current().id, id);
    // The undo steps of the earlier content must not reach into the restored one.
    EXPECT_FALSE(WorkspaceModelTestAccess::canUndo(*model));
}

TEST_F(WorkspaceRestoreTest, AFinalImageAfterARelaunchIsShownUnchangedAndStaysFinalWhenWrittenBack)
{
    auto model = makeModel();
    // Gives the workspace a look of its own, so the test can tell that a final image is shown
    // without it and that the look returns to its default values.
    model->look().setBackground(Backgrounds::presets().at(1));
    model->look().setPaddingRatio(0.3);
    QImage picture(40, 30, QImage::Format_RGBA8888_Premultiplied);
    picture.fill(QColor(20, 40, 60));
    m_history->upsert(finalImageEntry(picture));
    m_history->save();

    // Reads back from disk what save wrote, as a new start of the application would.
    HistoryStore relaunched(*m_keys);
    relaunched.load();
    ASSERT_EQ(relaunched.sessions().size(), 1u);
    const HistorySession reread = relaunched.sessions()[0];
    ASSERT_TRUE(reread.isFinalOutput);

    model->restore(reread);
    ASSERT_TRUE(model->redactedImage());
    // Both sides are brought to one pixel format, so the comparison is about the pixels and not
    // about how each image is held.
    EXPECT_EQ(model->redactedImage()->convertToFormat(QImage::Format_RGBA8888_Premultiplied),
        picture.convertToFormat(QImage::Format_RGBA8888_Premultiplied))
        << "no watermark, frame or box";
    EXPECT_TRUE(model->isFinalized());
    EXPECT_TRUE(model->imageRegions().empty());
    EXPECT_TRUE(model->look().background().isNone());
    EXPECT_DOUBLE_EQ(model->look().paddingRatio(), 0.08);
    EXPECT_DOUBLE_EQ(model->look().cornerRatio(), 0.025);
    EXPECT_FALSE(model->look().windowMockup());

    // Written back 0.2 s later, still a finished output.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    ASSERT_NE(stored(reread.id), nullptr);
    EXPECT_TRUE(stored(reread.id)->isFinalOutput);
    // Restoring the entry once more, after its write-back, shows that the final mark lasts through
    // a second round and not just the first.
    model->restore(*stored(reread.id));
    EXPECT_TRUE(model->isFinalized());
}

// Both cases name a clip that has no side file, and the second has no key either. The first
// message carries a reason between its brackets that the test leaves open, so the start and the
// end are compared instead of the whole. In both cases the still frame must remain usable as
// finished output.
TEST_F(WorkspaceRestoreTest, AClipThatCannotBeDecryptedKeepsItsFrameSaysWhyAndStaysInTheEntry)
{
    struct Case {
        const char* label;
        bool keyAvailable;
        QString expectedStart;
        QString expectedEnd;
    };
    const Case cases[] = {
        { "side file missing", true, QStringLiteral("Couldn't decrypt this recording ("),
            QStringLiteral("). The image is still restored above.") },
        { "no history key", false,
            QStringLiteral("Couldn't decrypt this recording — the encryption key is unavailable. Try again after "
                           "unlocking this computer."),
            QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The store is exchanged before this pass makes its model, and the model of the previous
        // pass is already gone, so no model is left holding the replaced store.
        if (!c.keyAvailable) {
            m_history = std::make_unique<HistoryStore>();
            m_history->adoptKey(std::nullopt);
        }
        auto model = makeModel();
        HistorySession entry = finalImageEntry(solidPicture(QColor(90, 90, 90), 32, 18));
        entry.videoFilename = QStringLiteral("clip-1.mov");
        entry.videoDuration = 12.4;
        m_history->upsert(entry);

        model->restore(entry);
        ASSERT_TRUE(model->restoreFailure());
        EXPECT_TRUE(model->restoreFailure()->startsWith(c.expectedStart)) << model->restoreFailure()->toStdString();
        EXPECT_TRUE(model->restoreFailure()->endsWith(c.expectedEnd));
        EXPECT_TRUE(model->redactedImage());
        EXPECT_TRUE(model->isFinalized());
        EXPECT_FALSE(model->clip().isVideoPending());

        // The write-back keeps the clip in the entry.
        m_scheduler->advance(WorkspaceModel::quietPeriod);
        ASSERT_NE(stored(entry.id), nullptr);
        EXPECT_EQ(stored(entry.id)->videoFilename, entry.videoFilename);
        // The duration of 12.4 seconds is shown as 0:12.
        EXPECT_EQ(stored(entry.id)->subtitle, QStringLiteral("Recording \u00B7 0:12"));

        // The next restore clears the failure text.
        model->restore(textEntry(QStringLiteral("[NAME_1]")));
        EXPECT_FALSE(model->restoreFailure());
    }
}

TEST_F(WorkspaceRestoreTest, AClipThatDecryptsIsLoadedAndItsPlainCopyGoesWithIt)
{
    auto model = makeModel();
    const QString plain = m_root.filePath(QStringLiteral("plain.mov"));
    {
        // The inner scope closes the file, so its 4096 bytes are written out before the side file
        // is made from it.
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'v'));
    }
    // The side file is stored under the name that the entry carries below, which is how the
    // restore finds it.
    m_history->writeEncryptedSidecar(plain, QStringLiteral("clip-2.mov"));
    HistorySession entry = finalImageEntry(solidPicture(QColor(90, 90, 90), 32, 18));
    entry.videoFilename = QStringLiteral("clip-2.mov");
    entry.videoDuration = 3;
    m_history->upsert(entry);

    model->restore(entry);
    EXPECT_FALSE(model->restoreFailure());
    ASSERT_TRUE(model->clip().pendingVideoURL());
    // The path is copied because clearing the model drops it, and the test still has to look for
    // the file afterwards.
    const QString copy = *model->clip().pendingVideoURL();
    // Already redacted: played as it is, never scanned, never unchecked.
    EXPECT_TRUE(model->clip().pendingVideoIsRedacted());
    // Not marked as scratch, though clearing the model still deletes the plain copy, as checked
    // further down.
    EXPECT_FALSE(model->clip().pendingVideoIsScratch());
    EXPECT_EQ(model->clip().currentVideoFilename(), QStringLiteral("clip-2.mov"));
    EXPECT_EQ(model->clip().currentVideoDuration(), 3);
    EXPECT_EQ(model->clip().videoDuration(), 3);
    // The trim range spans the whole clip, from 0 to the stored 3 seconds.
    EXPECT_EQ(model->clip().trimStart(), 0);
    EXPECT_EQ(model->clip().trimEnd(), 3);
    EXPECT_EQ(model->clip().videoScan().phase, ClipSession::VideoScanState::Phase::idle);
    EXPECT_FALSE(model->clip().isVideoUnverified());
    EXPECT_FALSE(model->clip().videoScanRemaining());
    QFile file(copy);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'v'));
    // Closed before the model is cleared, since some platforms refuse to delete an open file.
    file.close();

    model->clear();
    EXPECT_FALSE(model->clip().isVideoPending());
    EXPECT_FALSE(QFile::exists(copy)) << "the plain copy is deleted with the video";
    ASSERT_TRUE(HistoryStore::videosDirectory());
    EXPECT_TRUE(QFile::exists(QDir(*HistoryStore::videosDirectory()).filePath(QStringLiteral("clip-2.mov"))))
        << "only the plain copy";
}

TEST_F(WorkspaceRestoreTest, ADocumentOpensOnItsFirstPageWithEveryPageFinalAndUnreadablePagesLeftOut)
{
    auto model = makeModel();
    // Leaves a detection pending for the restore to drop. If it ran later, it would start work on
    // text that is no longer shown.
    model->setInputText(QStringLiteral("typed"));
    HistorySession entry;
    entry.id = QUuid::createUuid();
    entry.date = m_now.addDays(-1);
    entry.isImage = true;
    entry.name = QStringLiteral("Letter");
    // The middle page has a null image. It is left out and the others move up, so p3 is expected
    // at index 1 of two pages.
    entry.pages = std::vector<DocumentPageImage> { { solidPicture(Qt::white, 60, 80), QStringLiteral("p1") },
        { QImage(), QStringLiteral("broken") }, { solidPicture(Qt::gray, 60, 80), QStringLiteral("p3") } };

    model->restore(entry);
    ASSERT_EQ(model->pages().size(), 2u);
    EXPECT_EQ(model->pages()[1].name, QStringLiteral("p3"));
    EXPECT_TRUE(model->pages()[0].isFinal && model->pages()[1].isFinal);
    EXPECT_EQ(model->currentPageIndex(), 0);
    EXPECT_TRUE(model->isFinalized());
    EXPECT_EQ(model->current().id, entry.id);
    // The group and the session share the entry's id, so the pages belong to the one stored entry.
    EXPECT_EQ(model->documentGroupID(), entry.id);
    EXPECT_TRUE(model->inputText().isEmpty());
    // The typed text's pending detection was dropped with it.
    m_scheduler->advance(1s);
    EXPECT_FALSE(model->isProcessing());

    // An image entry restored over the document leaves document mode first.
    model->restore(finalImageEntry(solidPicture(Qt::blue, 20, 20)));
    EXPECT_TRUE(model->pages().empty());
    EXPECT_TRUE(model->isFinalized());
}

TEST_F(WorkspaceRestoreTest, AnEntryWhoseImagesCannotBeReadChangesNothingAndSaysSo)
{
    // Four kinds of damage: a source image that is absent, one that is null, a document whose sole
    // page is null, and a document with no pages at all. They must be handled alike.
    HistorySession noImage = finalImageEntry(QImage());
    noImage.sourceImage.reset();
    HistorySession nullImage = finalImageEntry(QImage());
    HistorySession noPages;
    noPages.id = QUuid::createUuid();
    noPages.isImage = true;
    noPages.pages = std::vector<DocumentPageImage> { { QImage(), QStringLiteral("p1") } };
    HistorySession emptyDocument = noPages;
    emptyDocument.pages->clear();

    for (const HistorySession& damaged : { noImage, nullImage, noPages, emptyDocument }) {
        auto model = makeModel();
        // Puts readable content in place first, so there is something to lose. The checks after
        // the failed restore compare against this text and its session.
        model->restore(textEntry(QStringLiteral("[NAME_1] kept")));
        const auto session = model->current().id;

        model->restore(damaged);
        EXPECT_EQ(model->restoreFailure(), QString::fromUtf8(WorkspaceModel::restoreUnreadable));
        EXPECT_EQ(model->current().id, session);
        EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] kept"));
        EXPECT_TRUE(model->isFinalized());
        // No part of the damaged entry may be shown, not even an empty image.
        EXPECT_FALSE(model->inputImage());
    }
}

TEST_F(WorkspaceRestoreTest, RestoringWritesThePendingEditsOfTheContentShownFirst)
{
    auto model = makeModel();
    model->setImage(mailPicture());
    waitForScan(*model);
    // Writes the picture with its region switched on. The toggle below is then the one change the
    // store doesn't have yet.
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    const QUuid first = *model->current().id;
    ASSERT_EQ(stored(first)->regions.size(), 1u);
    ASSERT_TRUE(stored(first)->regions[0].isEnabled);

    // An edit whose delayed write has not run yet.
    model->toggleImageRegion(model->imageRegions()[0].id);
    // The scheduler isn't advanced after the toggle, so the switched-off region can reach the
    // store solely through the restore itself.
    model->restore(textEntry(QStringLiteral("[NAME_1]")));
    EXPECT_FALSE(stored(first)->regions[0].isEnabled);
}

TEST_F(WorkspaceRestoreTest, DeletingTheSessionBeingEditedDropsItsPendingWriteAndEmptiesTheWorkspace)
{
    auto model = makeModel();
    const HistorySession other = textEntry(QStringLiteral("[NAME_1] other"));
    m_history->upsert(other);
    model->setImage(mailPicture());
    waitForScan(*model);
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    const QUuid editing = *model->current().id;
    ASSERT_NE(stored(editing), nullptr);
    model->toggleImageRegion(model->imageRegions()[0].id); // a write now pending

    // Deleting another entry leaves the workspace alone.
    model->deleteSessions({ other.id });
    EXPECT_EQ(model->current().id, editing);
    EXPECT_TRUE(model->inputImage());

    model->deleteSessions({ editing });
    EXPECT_FALSE(model->inputImage());
    EXPECT_FALSE(model->current().id);
    // Tries both ways in which a pending write could still run: the timer falling due and a forced
    // write.
    m_scheduler->advance(1s);
    model->flushPendingHistory();
    EXPECT_EQ(stored(editing), nullptr) << "the pending write must not bring it back";

    // A fresh store reads from disk, so this shows that neither deleted entry remains in the saved
    // history.
    HistoryStore relaunched(*m_keys);
    relaunched.load();
    EXPECT_TRUE(relaunched.sessions().empty());
}

} // namespace
} // namespace veilbrook::test
