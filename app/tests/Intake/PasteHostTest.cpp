/*
 * Hands files and drops to the paste host and checks which signals come out, in which order and
 * with what content. A recorder connects to the host's delivery signals and logs each call, while
 * helpers write the input files to a temporary directory. Delivery finishes later through the
 * event loop, so tests wait for filesDelivered before reading the log. The cases cover sorting by
 * kind, the limit of fifty files, drops that carry clipboard markers, and the tests for videos and
 * folders.
 */
#include "Intake/PasteHost.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// What the host delivered, in order.
struct Recorder {
    QStringList calls;
    std::vector<NamedText> texts;
    std::vector<NamedImage> images;
    // -1 means the signal has not arrived, since 0 could be a real count.
    int folderLoose = -1;
    int truncatedFound = -1;

    // The lambdas hold this recorder's address and stay connected as long as the host lives, so
    // the recorder must not be moved or destroyed while the host can still emit.
    void attach(PasteHost& host)
    {
        QObject::connect(&host, &PasteHost::textDelivered, [this](const QString&) { calls << "text"; });
        QObject::connect(&host, &PasteHost::imageDelivered, [this](const QImage&) { calls << "image"; });
        QObject::connect(&host, &PasteHost::textFilesDelivered, [this](const std::vector<NamedText>& t) {
            calls << "textFiles";
            texts = t;
        });
        QObject::connect(&host, &PasteHost::imagesDelivered, [this](const std::vector<NamedImage>& i) {
            calls << "images";
            images = i;
        });
        QObject::connect(&host, &PasteHost::videosDelivered, [this](const QList<QUrl>&) { calls << "videos"; });
        QObject::connect(&host, &PasteHost::foldersDelivered, [this](const QList<QUrl>&, int loose) {
            calls << "folders";
            folderLoose = loose;
        });
        QObject::connect(&host, &PasteHost::bulkTruncated, [this](int found) {
            calls << "truncated";
            truncatedFound = found;
        });
    }
};

// Leaving the function closes the file, so its bytes are flushed before the caller uses the URL.
QUrl writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return QUrl::fromLocalFile(file.fileName());
}

QUrl writePNG(const QTemporaryDir& dir, const QString& name)
{
    // Width and height differ so that a swap of the two would show in the size check.
    QImage image(8, 6, QImage::Format_RGBA8888);
    image.fill(Qt::red);
    image.save(dir.filePath(name), "PNG");
    return QUrl::fromLocalFile(dir.filePath(name));
}

void deliver(PasteHost& host, const QList<QUrl>& urls)
{
    // wait() counts only signals that arrive after it is called, so this relies on deliverFiles()
    // returning before delivery is finished. A timeout fails the test, but the assertion leaves
    // only this helper and the caller runs on.
    QSignalSpy done(&host, &PasteHost::filesDelivered);
    host.deliverFiles(urls);
    ASSERT_TRUE(done.wait(5000));
}

} // namespace

TEST(PasteHost, FilesAreSortedIntoVideosFoldersImagesAndTexts)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("folder");
    const QUrl folder = QUrl::fromLocalFile(dir.filePath("folder"));
    // The content is no movie, yet the file must be delivered as a video: the sorting goes by its
    // name.
    const QUrl video = writeFile(dir, "clip.mov", "not really a movie");
    const QUrl text = writeFile(dir, "notes.txt", "Alice 555-0100");
    const QUrl png = writePNG(dir, "shot.png");
    // The length is passed because the zero byte would otherwise end the array early.
    const QUrl binary = writeFile(dir, "blob.bin", QByteArray("\xff\xfe\x00\x01", 4));

    {
        PasteHost host;
        Recorder r;
        r.attach(host);
        deliver(host, { video, png, text, binary });
        // The order is fixed by kind, not by the input, where the image and text follow the video.
        // The binary file triggers no call and adds no text.
        EXPECT_EQ(r.calls, (QStringList { "videos", "images", "textFiles" }));
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_EQ(r.images[0].name, std::optional<QString>("shot"));
        EXPECT_EQ(r.images[0].image.size(), QSize(8, 6));
        ASSERT_EQ(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0].text, "Alice 555-0100");
        EXPECT_EQ(r.texts[0].name, std::optional<QString>("notes"));
    }
    {
        // With a folder among them the loose files are only counted.
        PasteHost host;
        Recorder r;
        r.attach(host);
        deliver(host, { folder, text, png, video });
        EXPECT_EQ(r.calls, (QStringList { "videos", "folders" }));
        // The text and the image make two; the video is delivered on its own and does not count as
        // loose.
        EXPECT_EQ(r.folderLoose, 2);
    }
}

TEST(PasteHost, MoreThanFiftyFilesAreCutAndReported)
{
    QTemporaryDir dir;
    QList<QUrl> many;
    for (int i = 0; i < 73; ++i)
        many << writeFile(dir, QString("note %1.txt").arg(i), QByteArray("text ") + QByteArray::number(i));
    PasteHost host;
    Recorder r;
    r.attach(host);
    deliver(host, many);
    EXPECT_EQ(r.calls, (QStringList { "truncated", "textFiles" }));
    // The signal reports how many were found, not how many were kept or dropped.
    EXPECT_EQ(r.truncatedFound, 73);
    ASSERT_EQ(r.texts.size(), 50u);
    EXPECT_EQ(r.texts.front().text, "text 0");
    // The first fifty in the given order are kept, 0 to 49. Sorting by name would put "note 10"
    // before "note 2" and change the last one.
    EXPECT_EQ(r.texts.back().text, "text 49");

    // Fifty is still within the limit, so no truncation is reported. A second recorder starts with
    // an empty log, while the first stays connected too.
    Recorder exact;
    exact.attach(host);
    deliver(host, many.mid(0, 50));
    EXPECT_EQ(exact.calls, QStringList { "textFiles" });
}

TEST(PasteHost, DroppedFilesAreTakenWhateverMarkersTheDragCarries)
{
    QTemporaryDir dir;
    const QUrl text = writeFile(dir, "notes.txt", "Bob");
    PasteHost host;
    host.resize(200, 200);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    Recorder r;
    r.attach(host);

    QMimeData drag;
    drag.setUrls({ text });
    // On dragged text a marker of this kind leads to refusal, as the second drop shows; on files
    // it must make no difference.
    drag.setData("org.nspasteboard.ConcealedType", "");
    QSignalSpy done(&host, &PasteHost::filesDelivered);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &drag, Qt::LeftButton, Qt::NoModifier);
    // event() is protected in QWidget but public in QObject, hence the cast; the virtual call
    // still reaches the host's handler.
    static_cast<QObject*>(&host)->event(&drop); // past the drag manager, straight to the host
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(done.wait(5000));
    EXPECT_EQ(r.calls, QStringList { "textFiles" });

    // Dragged text without files goes the way of a paste, concealed check included.
    QMimeData concealed;
    concealed.setText("hunter2");
    concealed.setData("org.nspasteboard.TransientType", "");
    QDropEvent second(QPointF(10, 10), Qt::CopyAction, &concealed, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(&host)->event(&second);
    EXPECT_FALSE(second.isAccepted());
    // The log still holds just the entry from the first drop, so the refused text was not
    // delivered.
    EXPECT_EQ(r.calls, QStringList { "textFiles" });
}

TEST(PasteHost, VideoAndFolderPredicates)
{
    QTemporaryDir dir;
    // None of these files exist, so the answer comes from the extension alone. The web address
    // fails despite its .mov ending, because the URL must be local.
    EXPECT_TRUE(VideoFile::isVideo(QUrl::fromLocalFile(dir.filePath("missing.mov"))));
    EXPECT_TRUE(VideoFile::isVideo(QUrl::fromLocalFile(dir.filePath("missing.mp4"))));
    EXPECT_FALSE(VideoFile::isVideo(QUrl::fromLocalFile(dir.filePath("missing.txt"))));
    EXPECT_FALSE(VideoFile::isVideo(QUrl("https://example.org/a.mov")));
    EXPECT_TRUE(DroppedFolder::isFolder(QUrl::fromLocalFile(dir.path())));
    // Unlike a video, a folder has to exist on disk to be recognised.
    EXPECT_FALSE(DroppedFolder::isFolder(QUrl::fromLocalFile(dir.filePath("missing"))));
}
