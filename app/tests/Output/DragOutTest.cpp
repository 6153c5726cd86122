/*
 * Drives the drag-out source and its handle with synthetic mouse events, while a runner takes the
 * place of the platform's drag and plays the receiver. A move past the threshold makes the source
 * ask for a payload, which is offered as a file under the promise root. The drop action the runner
 * returns then decides between completed and cancelled, and whether the audit log gains an entry.
 * All of this happens inside the mouse move, so the promise root and the runner have to be set
 * before it and results can be checked right after it.
 */
#include "Output/DragOutHandle.h"
#include "Sharing/DragOutSource.h"
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/AuditEntry.h"
#include "VeilbrookAppKit/AuditLog.h"
#include "VeilbrookAppKit/Sha256.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QUrl>

#include <sys/stat.h>

namespace veilbrook::test {
namespace {

// sendEvent delivers straight to the widget and returns once it is handled, so the widget need not
// be shown and no event loop has to run.
void press(QWidget& widget, QPointF at)
{
    QMouseEvent event(QEvent::MouseButtonPress, at, widget.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&widget, &event);
}

// A move has no button of its own; the left button is given as held, which is what makes it part
// of a drag.
void moveTo(QWidget& widget, QPointF at)
{
    QMouseEvent event(QEvent::MouseMove, at, widget.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&widget, &event);
}

QByteArray pngOf(int width, int height)
{
    QImage image(width, height, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class DragOutTest : public WorkspaceTest {
protected:
    // Runs a drag the way a receiver answers it; remembers the file offered.
    DragOutSource::DragRunner receiver(Qt::DropAction answer, std::function<void()> during = {})
    {
        // The answer and the callback are captured by value because the runner is called after
        // receiver() has returned.
        return [this, answer, during](QMimeData* data, const QPixmap&) {
            // The runner owns the mime data and frees it on return, so the URLs are copied into
            // the fixture first.
            const std::unique_ptr<QMimeData> owned(data);
            m_offered = data->urls();
            if (!m_offered.isEmpty()) {
                QFile file(m_offered.front().toLocalFile());
                // Read while the drag is still open, because the file is gone after a refused drop
                // or once held files are released. A file that can't be opened leaves the bytes
                // empty.
                m_offeredBytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            }
            // Runs after the file is read but before the answer is given, so whatever it changes
            // falls in the middle of the drag.
            if (during)
                during();
            return answer;
        };
    }

    void showPicture(WorkspaceModel& model)
    {
        const QImage picture = solidPicture(QColor(30, 30, 200), 40, 20);
        WorkspaceModelTestAccess::showImage(model, picture, picture);
    }

    QList<QUrl> m_offered;
    QByteArray m_offeredBytes;
};

TEST(DragOutSourceGeometry, ThePreviewIsScaledDownToAtMostOneHundredSixtyPointsAndNeverUp)
{
    // The longer side sets the scale: 160 / 400 is 0.4, so 400 by 200 becomes 160 by 80.
    EXPECT_EQ(DragOutSource::previewSize(pngOf(400, 200)), QSizeF(160, 80));
    EXPECT_EQ(DragOutSource::previewSize(pngOf(100, 50)), QSizeF(100, 50));
    EXPECT_EQ(DragOutSource::previewSize(pngOf(1, 1)), QSizeF(1, 1));
    // Bytes that don't decode as a picture have no size of their own and get a fixed 64 by 64.
    EXPECT_EQ(DragOutSource::previewSize(QByteArray("%PDF-1.4 not an image")), QSizeF(64, 64));
}

TEST(DragOutSourceNames, FileNamesNeverCarryAPathSeparator)
{
    EXPECT_EQ(DragOutSource::safeFileName(QStringLiteral("redacted.png")), QStringLiteral("redacted.png"));
    EXPECT_EQ(
        DragOutSource::safeFileName(QStringLiteral("12/03/2026 scan.pdf")), QStringLiteral("12_03_2026 scan.pdf"));
    // The slash turns into an underscore and the leading dots go. A name of dots alone has nothing
    // left and falls back to "redacted".
    EXPECT_EQ(DragOutSource::safeFileName(QStringLiteral("../up.png")), QStringLiteral("_up.png"));
    EXPECT_EQ(DragOutSource::safeFileName(QStringLiteral("..")), QStringLiteral("redacted"));
}

TEST_F(DragOutTest, APressBecomesOneDragOnlyPastThreePoints)
{
    DragOutSource source;
    source.resize(100, 40);
    source.setPromiseRoot(m_root.filePath(QStringLiteral("promises")));
    int asked = 0;
    // Counts the requests and hands back nothing, so the threshold is tested without a drag being
    // started.
    source.setPayloadProvider([&](const QUuid&) -> std::optional<DragOutPayload> {
        ++asked;
        return std::nullopt;
    });
    QSignalSpy cancelled(&source, &DragOutSource::cancelled);
    press(source, { 10, 10 });
    // From 10 to 13 is exactly three points and not yet a drag; 13.1 is the first position past
    // it.
    moveTo(source, { 13, 10 });
    EXPECT_EQ(asked, 0);
    moveTo(source, { 13.1, 10 });
    EXPECT_EQ(asked, 1);
    moveTo(source, { 40, 10 });
    EXPECT_EQ(asked, 1) << "one press starts at most one drag";
    EXPECT_EQ(cancelled.count(), 0) << "no payload: no drag and no callback";
}

TEST_F(DragOutTest, AnAcceptedDropOfThePictureIsAuditedOnceWithTheBytesDragged)
{
    auto model = makeModel();
    showPicture(*model);
    DragOutHandle handle(*model);
    const QString root = m_root.filePath(QStringLiteral("promises"));
    handle.source()->setPromiseRoot(root);
    handle.source()->resize(60, 20);
    // The workspace is emptied while the drag is under way: the entry still
    // describes what was dragged.
    handle.source()->setDragRunner(receiver(Qt::CopyAction, [&] { model->clear(); }));
    QSignalSpy completed(handle.source(), &DragOutSource::completed);

    // The press and the move are 10 points apart, well past the threshold, and both lie inside the
    // 60 by 20 source.
    press(*handle.source(), { 5, 5 });
    moveTo(*handle.source(), { 15, 5 });
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).toString(), QStringLiteral("redacted.png"));
    ASSERT_EQ(m_offered.size(), 1);
    const QFileInfo offered(m_offered.front().toLocalFile());
    EXPECT_EQ(offered.fileName(), QStringLiteral("redacted.png"));
    QImage received;
    EXPECT_TRUE(received.loadFromData(m_offeredBytes, "PNG"));
    struct stat folder { };
    ASSERT_EQ(::stat(QFile::encodeName(offered.absolutePath()).constData(), &folder), 0);
    // The mask drops the file type bits and leaves the permissions: only the owner may enter the
    // folder.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    const auto entries = m_audit->log()->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].action(), QStringLiteral("export"));
    EXPECT_EQ(entries[0].sourceName(), QStringLiteral("redacted.png"));
    // Compared with the bytes the receiver read, not with the model, which is already empty by
    // now.
    EXPECT_EQ(entries[0].outputFingerprint(), sha256Hex(m_offeredBytes));
    EXPECT_EQ(handle.pendingDrags(), 0);

    // The file stays for the receiver until the hold ends, then goes.
    EXPECT_EQ(handle.source()->heldFiles().size(), 1);
    handle.source()->releaseHeldFiles();
    // The folder made for the drag has to go as well, not just the file in it.
    EXPECT_FALSE(offered.dir().exists());
}

TEST_F(DragOutTest, AnOpenDocumentLeavesAsOnePDFNamedAfterItsSession)
{
    auto model = makeModel();
    std::vector<WorkspaceImageItem> pages;
    for (const QColor& color : { QColor(250, 250, 250), QColor(230, 230, 250) })
        pages.push_back({ solidPicture(color, 120, 160), std::nullopt });
    model->importDocument(std::move(pages), QStringLiteral("Discharge letter"));
    // The import goes on after importDocument returns, so the pages are counted only once it has
    // ended.
    ASSERT_TRUE(waitFor([&] { return !model->bulkImport(); }));
    ASSERT_EQ(model->pages().size(), 2u);
    // The log is counted after the import, so that only the entry added by the drag is measured.
    const std::size_t before = m_audit->log()->entries().size();

    DragOutHandle handle(*model);
    handle.source()->setPromiseRoot(m_root.filePath(QStringLiteral("promises")));
    handle.source()->resize(60, 20);
    handle.source()->setDragRunner(receiver(Qt::CopyAction));
    press(*handle.source(), { 5, 5 });
    moveTo(*handle.source(), { 15, 5 });

    ASSERT_EQ(m_offered.size(), 1);
    EXPECT_EQ(QFileInfo(m_offered.front().toLocalFile()).fileName(), QStringLiteral("Discharge letter.pdf"));
    EXPECT_TRUE(m_offeredBytes.startsWith("%PDF"));
    const auto entries = m_audit->log()->entries();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back().action(), QStringLiteral("export"));
    EXPECT_EQ(entries.back().inputType(), QStringLiteral("document"));
    EXPECT_EQ(entries.back().sourceName(), QStringLiteral("Discharge letter.pdf"));
    EXPECT_EQ(entries.back().outputFingerprint(), sha256Hex(m_offeredBytes));
    handle.source()->releaseHeldFiles();
}

TEST_F(DragOutTest, ARefusedDropLeavesNoEntryAndNoFile)
{
    auto model = makeModel();
    showPicture(*model);
    DragOutHandle handle(*model);
    const QString root = m_root.filePath(QStringLiteral("promises"));
    handle.source()->setPromiseRoot(root);
    handle.source()->resize(60, 20);
    handle.source()->setDragRunner(receiver(Qt::IgnoreAction));
    QSignalSpy cancelled(handle.source(), &DragOutSource::cancelled);

    press(*handle.source(), { 5, 5 });
    moveTo(*handle.source(), { 15, 5 });
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(m_audit->log()->entries().empty());
    EXPECT_EQ(handle.pendingDrags(), 0);
    // Lists folders as well as files, so an empty folder left behind by the refused drag would
    // fail here too.
    EXPECT_TRUE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(DragOutTest, NothingCanBeDraggedWithoutAPictureOrAfterAFailure)
{
    auto model = makeModel();
    DragOutHandle handle(*model);
    EXPECT_FALSE(handle.payload(QUuid::createUuid()));
    EXPECT_TRUE(handle.isHidden());

    typeAndDetect(*model, QStringLiteral("Alice wrote"));
    EXPECT_FALSE(handle.payload(QUuid::createUuid())) << "text output has no file to drag";
    EXPECT_EQ(handle.pendingDrags(), 0);

    showPicture(*model);
    // The same handle now yields a payload, so it looks at the model on each call and not just
    // when it is built.
    EXPECT_TRUE(handle.payload(QUuid::createUuid()));
}

} // namespace
} // namespace veilbrook::test
