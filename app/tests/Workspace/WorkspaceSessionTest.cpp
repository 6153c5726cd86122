/*
 * Checks when the workspace writes its content to the history, what the entry holds, and when new
 * content starts a session of its own. Text is written once its detection ends. Image writes wait
 * for a quiet period, but are forced when asked for or when the image is cleared or replaced by
 * text. The tests set the clock and advance the scheduler by hand, which makes dates and write
 * times exact, and several put images, clips and sessions straight into the model without a scan.
 */
#include "Support/WorkspaceTestSupport.h"

#include <QSignalSpy>

using namespace veilbrook;
using namespace veilbrook::test;
using namespace std::chrono_literals;

namespace {

class WorkspaceSessionTest : public WorkspaceTest {
protected:
    // A text entry dated `daysAgo` before the fixture's now.
    void seedOldEntry(int daysAgo)
    {
        HistorySession old;
        old.id = QUuid::createUuid();
        old.date = m_now.addDays(-daysAgo);
        old.isImage = false;
        old.text = QStringLiteral("old");
        m_history->upsert(old);
    }
};

// One plain colour, so a single pixel tells which picture ended up in an entry.
QImage solid(QColor colour)
{
    QImage image(8, 6, QImage::Format_RGBA8888_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

TEST_F(WorkspaceSessionTest, TheHistoryHoldsTheTextSessionRightAfterDetection)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice called 555-0100"));
    ASSERT_EQ(m_history->sessions().size(), 1u);
    const HistorySession& entry = m_history->sessions()[0];
    ASSERT_TRUE(model->current().id);
    EXPECT_EQ(entry.id, *model->current().id);
    EXPECT_EQ(entry.date, m_now);
    EXPECT_FALSE(entry.isImage);
    EXPECT_EQ(entry.kind(), HistorySession::Kind::text);
    EXPECT_EQ(entry.text, QStringLiteral("[NAME_1] called [PHONE_1]"));
    EXPECT_EQ(entry.subtitle, entry.text);
    EXPECT_FALSE(entry.isFinalOutput);

    // Later detections of the same session replace the entry in place and keep its date.
    m_now = m_now.addSecs(60);
    typeAndDetect(*model, QStringLiteral("Alice called 555-0100 and Bob"));
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions()[0].text, QStringLiteral("[NAME_1] called [PHONE_1] and [NAME_2]"));
    EXPECT_EQ(m_history->sessions()[0].date, m_now.addSecs(-60));
}

TEST_F(WorkspaceSessionTest, ATextSubtitleIsTheFirstFortyEightUserPerceivedCharacters)
{
    auto model = makeModel();
    // Each flag is one character of two code points (four UTF-16 units).
    QString flags;
    // Fifty flags, two more than the limit, so the subtitle has to be cut.
    for (int i = 0; i < 50; ++i)
        flags += QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
    typeAndDetect(*model, flags);
    ASSERT_EQ(m_history->sessions().size(), 1u);
    // 48 flags of four units are 192 of the 200 units. Counting UTF-16 units instead would stop
    // after 12 flags, and counting code points after 24.
    EXPECT_EQ(m_history->sessions()[0].subtitle, flags.left(48 * 4));
    EXPECT_EQ(m_history->sessions()[0].text, flags);
}

TEST_F(WorkspaceSessionTest, RetentionIsAppliedAtConstructionAndAfterEveryWrite)
{
    struct Case {
        std::optional<int> setting;
        int keptAge; // days: an entry this old survives
        int removedAge;
    };
    // With no setting, zero or a negative number, three days apply. The limit itself is still
    // kept: with 7, an entry of 7 days stays and one of 8 days goes.
    const Case cases[] = { { std::nullopt, 3, 4 }, { 0, 3, 4 }, { -5, 3, 4 }, { 1, 1, 2 }, { 7, 7, 8 } };
    for (const auto& c : cases) {
        // The 999 is just a label in the failure output for the case without a setting.
        SCOPED_TRACE(c.setting ? *c.setting : 999);
        if (c.setting)
            m_defaults->setValue(QStringLiteral("veilbrook.historyRetentionDays"), *c.setting);
        else
            m_defaults->remove(QStringLiteral("veilbrook.historyRetentionDays"));
        // The passes share one store, so entries of the previous one must go first.
        m_history->clear();
        seedOldEntry(c.keptAge);
        seedOldEntry(c.removedAge);
        auto model = makeModel();
        EXPECT_EQ(m_history->sessions().size(), 1u);

        // Put into the store past the model, so this expired entry stays until the write after the
        // next detection removes it. Two entries are then left: the kept one and the new text.
        seedOldEntry(c.removedAge);
        typeAndDetect(*model, QStringLiteral("Alice"));
        EXPECT_EQ(m_history->sessions().size(), 2u);
    }
}

TEST_F(WorkspaceSessionTest, RenameTrimsTheNameAndFollowsOnlyTheCurrentEntry)
{
    auto model = makeModel();
    seedOldEntry(0);
    // Taken while it is the sole entry, because the text typed next moves to index 0.
    const QUuid other = m_history->sessions()[0].id;
    typeAndDetect(*model, QStringLiteral("Alice"));
    const QUuid mine = *model->current().id;

    model->renameSession(mine, QStringLiteral("  Letter \n"));
    EXPECT_EQ(model->current().name, QStringLiteral("Letter"));
    EXPECT_EQ(m_history->sessions()[0].name, QStringLiteral("Letter"));

    model->renameSession(other, QStringLiteral("Other"));
    EXPECT_EQ(model->current().name, QStringLiteral("Letter"));

    // Nothing is left after trimming, which removes the name instead of storing an empty one.
    model->renameSession(mine, QStringLiteral(" \t "));
    EXPECT_FALSE(model->current().name);
    EXPECT_FALSE(m_history->sessions()[0].name);
}

TEST_F(WorkspaceSessionTest, TextArrivingOverAnImageFlushesItsPendingWriteDropsTheVideoAndStartsANewSession)
{
    auto model = makeModel();
    const QUuid imageID = QUuid::createUuid();
    WorkspaceModelTestAccess::showImage(*model, solid(Qt::white), solid(Qt::black));
    WorkspaceModelTestAccess::loadVideo(*model, QStringLiteral("/tmp/clip.mov"));
    WorkspaceSession session;
    session.id = imageID;
    session.date = m_now;
    session.source = RedactionSource { RedactionSource::Kind::window, QStringLiteral("Mail") };
    WorkspaceModelTestAccess::setSession(*model, session);
    // Remembered to show that replacing the image raises the epoch by exactly one and that the new
    // session takes on the new value.
    const qint64 epoch = model->imageEpoch();

    model->setInputText(QStringLiteral("Alice"));
    // The image stays shown during the quiet period.
    EXPECT_TRUE(model->inputImage());
    EXPECT_TRUE(model->clip().isVideoPending());
    m_scheduler->advance(100ms);
    // A render during the quiet period: its write would fall due after the text's detection.
    WorkspaceModelTestAccess::scheduleHistorySync(*model);
    EXPECT_TRUE(m_history->sessions().empty());
    m_scheduler->advance(100ms);

    // The image's last state was written before it left.
    ASSERT_FALSE(m_history->sessions().empty());
    EXPECT_EQ(m_history->sessions().back().id, imageID);
    EXPECT_TRUE(m_history->sessions().back().isImage);
    EXPECT_FALSE(model->inputImage());
    EXPECT_FALSE(model->redactedImage());
    EXPECT_FALSE(model->clip().isVideoPending());
    EXPECT_EQ(model->imageEpoch(), epoch + 1);
    EXPECT_EQ(model->current().epoch, epoch + 1);
    waitForIdle(*model);
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
    ASSERT_EQ(m_history->sessions().size(), 2u);
    // The text stands first in the history with an id of its own, so it hasn't overwritten the
    // image's entry.
    EXPECT_NE(m_history->sessions()[0].id, imageID);
}

TEST_F(WorkspaceSessionTest, ClearForcesThePendingImageWriteAndThenStartsAfresh)
{
    auto model = makeModel();
    const QUuid imageID = QUuid::createUuid();
    WorkspaceModelTestAccess::showImage(*model, solid(Qt::white), solid(Qt::black));
    WorkspaceSession session;
    session.id = imageID;
    session.date = m_now;
    WorkspaceModelTestAccess::setSession(*model, session);
    WorkspaceModelTestAccess::scheduleHistorySync(*model);
    // No time passes between scheduling and clearing, so the entry found below was written by
    // clear itself.
    model->clear();
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions()[0].id, imageID);
    // The image was put in without regions, hence a count of zero.
    EXPECT_EQ(m_history->sessions()[0].subtitle, QStringLiteral("0 redacted"));
    EXPECT_FALSE(model->inputImage());
    EXPECT_FALSE(model->current().id);
    // The delayed write that was pending does nothing afterwards.
    QSignalSpy written(m_history.get(), &HistoryStore::sessionsChanged);
    m_scheduler->advance(200ms);
    EXPECT_EQ(written.count(), 0);
}

TEST_F(WorkspaceSessionTest, AForcedWriteWritesOnceForEachScheduledWrite)
{
    auto model = makeModel();
    WorkspaceModelTestAccess::showImage(*model, solid(Qt::white), solid(Qt::black));
    WorkspaceSession session;
    session.id = QUuid::createUuid();
    session.date = m_now;
    WorkspaceModelTestAccess::setSession(*model, session);
    QSignalSpy written(m_history.get(), &HistoryStore::sessionsChanged);
    // Each request puts the write off again. Ten of them 100 ms apart cover a whole second without
    // a write, and it runs once the last request is 200 ms old.
    for (int i = 0; i < 10; ++i) {
        WorkspaceModelTestAccess::scheduleHistorySync(*model);
        m_scheduler->advance(100ms);
    }
    EXPECT_EQ(written.count(), 0);
    m_scheduler->advance(100ms);
    EXPECT_EQ(written.count(), 1);
    // The handle outlives the write: the forced write writes the entry again, once.
    model->flushPendingHistory();
    EXPECT_EQ(written.count(), 2);
    // The forced write used up the handle, so a second call finds nothing to do.
    model->flushPendingHistory();
    EXPECT_EQ(written.count(), 2);
}

TEST_F(WorkspaceSessionTest, AVideoFrameIsWrittenAsAFinalRecordingEntryAndSavedAtOnce)
{
    // Seconds are rounded to a whole number before they are split into minutes: 65.5 becomes 66
    // and so 1:06, and 3599.5 becomes 3600 and so 60:00, as minutes don't turn into hours. A
    // missing duration is shown as 0:00.
    const std::pair<std::optional<double>, const char*> cases[] = {
        { 65.5, "Recording \u00B7 1:06" },
        { 59.4, "Recording \u00B7 0:59" },
        { 3599.5, "Recording \u00B7 60:00" },
        { std::nullopt, "Recording \u00B7 0:00" },
    };
    auto model = makeModel();
    const QImage frame = solid(Qt::black);
    WorkspaceModelTestAccess::showImage(*model, solid(Qt::white), frame);
    WorkspaceSession session;
    session.id = QUuid::createUuid();
    session.date = m_now;
    WorkspaceModelTestAccess::setSession(*model, session);
    // The session id stays the same through the cases, so each write replaces the entry and the
    // store keeps just one.
    for (const auto& [duration, subtitle] : cases) {
        SCOPED_TRACE(subtitle);
        WorkspaceModelTestAccess::setVideoClip(*model, QStringLiteral("clip.mov"), duration);
        WorkspaceModelTestAccess::scheduleHistorySync(*model);
        model->flushPendingHistory();
        ASSERT_EQ(m_history->sessions().size(), 1u);
        const HistorySession& entry = m_history->sessions()[0];
        EXPECT_EQ(entry.subtitle, QString::fromUtf8(subtitle));
        EXPECT_TRUE(entry.isFinalOutput);
        EXPECT_EQ(entry.videoFilename, QStringLiteral("clip.mov"));
        EXPECT_EQ(entry.videoDuration, duration);
        EXPECT_TRUE(entry.regions.empty());
        ASSERT_TRUE(entry.sourceImage);
        // Black is the redacted frame and white the original. The entry must hold the redacted one
        // as its source, since a finished entry is shown as it is.
        EXPECT_EQ(entry.sourceImage->pixelColor(0, 0), QColor(Qt::black));
    }
    // The entry of a clip reaches the disk at once.
    auto reader = std::make_unique<HistoryStore>(*m_keys);
    reader->load();
    EXPECT_EQ(reader->sessions().size(), 1u);
}

TEST_F(WorkspaceSessionTest, ATextImportedInTheBackgroundIsWrittenAsATypedTextIsWhateverTheUsersColour)
{
    auto model = makeModel();
    // A colour other than black, so an import that took over the user's look would show in the
    // entries. Text entries are expected to record opaque black and the solid style.
    model->look().setSolidColor(RGBA(0.86, 0.15, 0.15, 1));
    model->importTextDocuments({ { QStringLiteral("Alice called"), QStringLiteral("first") },
        { QStringLiteral("Alice wrote"), QStringLiteral("second") } });
    // The import runs in the background. The scheduler is advanced after it ends, so that delayed
    // work it has set up runs too before the entries are counted.
    ASSERT_TRUE(waitFor([&] { return !model->bulkImport(); }));
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    waitForIdle(*model);
    ASSERT_EQ(m_history->sessions().size(), 2u);
    for (const HistorySession& entry : m_history->sessions()) {
        SCOPED_TRACE(entry.name.value_or(QString()).toStdString());
        EXPECT_FALSE(entry.isImage);
        EXPECT_EQ(entry.solidColor, RGBA(0, 0, 0, 1));
        EXPECT_EQ(entry.style, RedactionStyle::solid);
    }
}

TEST_F(WorkspaceSessionTest, AnOpenedDocumentStartsASessionOfItsOwnBesideTheTypedOne)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Pt Alice Marsh, MRN 00471122, seen 03/02/2024"));
    ASSERT_EQ(m_history->sessions().size(), 1u);
    const QUuid typed = *model->current().id;
    const QString typedText = m_history->sessions()[0].text;

    // Thirty seconds later, so the opened document's date can be told from that of the typed text.
    m_now = m_now.addSecs(30);
    model->importTextDocuments({ { QStringLiteral("Referral for Bob Quill"), QStringLiteral("referral.docx") } });
    ASSERT_TRUE(waitFor([&] { return !model->bulkImport(); }));
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    waitForIdle(*model);

    ASSERT_EQ(m_history->sessions().size(), 2u);
    ASSERT_TRUE(model->current().id);
    EXPECT_NE(*model->current().id, typed);
    EXPECT_EQ(model->current().name, QStringLiteral("referral.docx"));
    // Looked up by id, so the test doesn't depend on the order of the entries.
    const auto earlier
        = std::ranges::find_if(m_history->sessions(), [&](const HistorySession& entry) { return entry.id == typed; });
    ASSERT_NE(earlier, m_history->sessions().end());
    EXPECT_EQ(earlier->text, typedText);
    // The document's name must not end up on the typed session, which had none.
    EXPECT_FALSE(earlier->name);
    const auto opened = std::ranges::find_if(
        m_history->sessions(), [&](const HistorySession& entry) { return entry.id == *model->current().id; });
    ASSERT_NE(opened, m_history->sessions().end());
    EXPECT_EQ(opened->name, QStringLiteral("referral.docx"));
    EXPECT_EQ(opened->date, m_now);
}
