/*
 * Turns one payload of files, an image or text into signals, with file decoding kept off the GUI
 * thread. readAndDeliver() picks a single kind from a clipboard or drag payload; local files go on
 * to deliverFiles(), which also takes lists from other callers. route() then fills a FileRoute on
 * a worker, and the completion handler emits its parts back on the GUI thread. The worker touches
 * no widget state: it gets a copy of the locations and returns a value, so the two threads share
 * nothing mutable here.
 */
#include "Intake/PasteHost.h"

#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/ConcealedPasteboard.h"
#include "VeilbrookKit/DocumentDecoder.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStringDecoder>

namespace veilbrook {

bool VideoFile::isVideo(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    // The parent types are searched as well, because a type can be registered under a name outside
    // video/ and still derive from a video type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
    if (!type.isValid())
        return false;
    if (type.name().startsWith(QLatin1String("video/")))
        return true;
    for (const QString& ancestor : type.allAncestors())
        if (ancestor.startsWith(QLatin1String("video/")))
            return true;
    return false;
}

bool DroppedFolder::isFolder(const QUrl& url)
{
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir();
}

namespace {

// What the files of one paste or drop became, in the order they are handed on.
struct FileRoute {
    QList<QUrl> videos;
    QList<QUrl> folders;
    int looseIgnored = 0;
    std::optional<int> foundCount;
    // Files left out because the pictures already read filled the budget.
    int overBudget = 0;
    std::vector<NamedImage> images;
    std::vector<NamedText> texts;
    // One file that opens as a document of pages.
    std::optional<std::vector<NamedImage>> document;
    QString documentName;
};

qint64 pixelsOf(const DecodedDocument& decoded)
{
    // The width is widened to 64 bits before the multiplication, so a large page cannot overflow
    // int. A text counts as 0 pixels.
    qint64 pixels = 0;
    if (decoded.isImages())
        for (const SendableImage& page : decoded.imagesValue())
            pixels += qint64(page.cgImage().width()) * page.cgImage().height();
    return pixels;
}

// Sorts the files: videos, folders (when a folder is among them the loose files
// are only counted), then at most `fileLimit` files: one PDF, or one file of
// several pages, opens as a document; otherwise each file becomes a picture
// (each page of one with several) or a text. Files that are neither are left
// out. Every reader caps what it takes from a file. Runs on a worker thread.
FileRoute route(const QList<QUrl>& urls)
{
    FileRoute route;
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (VideoFile::isVideo(url))
            route.videos << url;
        else if (DroppedFolder::isFolder(url))
            route.folders << url;
        else
            files << url;
    }
    // Returning here leaves pictures, texts and the document empty. Videos sorted out earlier stay
    // in the route and are still delivered beside the folders.
    if (!route.folders.isEmpty()) {
        route.looseIgnored = int(files.size());
        return route;
    }
    if (files.size() > PasteHost::fileLimit) {
        // The count is taken before the cut: 60 files give foundCount 60, and the first 50 go on.
        route.foundCount = int(files.size());
        files = files.mid(0, PasteHost::fileLimit);
    }
    qint64 pixels = 0;
    for (const QUrl& url : files) {
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        const QString name = info.completeBaseName();
        // The budget is tested before a file is decoded, so the file that crosses it is kept
        // whole: at 399 million pixels a 20 million pixel picture is still read, and the files
        // after it are counted as left out. That includes texts, since their kind is not known
        // before decoding.
        if (pixels >= PasteHost::pixelBudget) {
            ++route.overBudget;
            continue;
        }
        const std::optional<DecodedDocument> decoded = DocumentDecoder::decode(path);
        if (!decoded)
            continue;
        if (decoded->isText()) {
            route.texts.push_back({ decoded->textValue(), name });
            continue;
        }
        const auto& pages = decoded->imagesValue();
        // A PDF of one page is a document, a PNG of one page is a picture. Videos were sorted out
        // earlier, so a clip dropped together with one PDF does not stop the PDF from opening as a
        // document.
        if (files.size() == 1 && (info.suffix().toLower() == QLatin1String("pdf") || pages.size() >= 2)) {
            std::vector<NamedImage> document;
            for (const SendableImage& page : pages)
                document.push_back({ page.cgImage(), std::nullopt });
            route.document = std::move(document);
            route.documentName = name;
            return route;
        }
        pixels += pixelsOf(*decoded);
        if (pages.size() == 1) {
            route.images.push_back({ pages.front().cgImage(), name });
            continue;
        }
        // Pages are numbered from 1 to keep them apart: three pages of "scan" become "scan 1",
        // "scan 2" and "scan 3".
        for (std::size_t i = 0; i < pages.size(); ++i)
            route.images.push_back({ pages[i].cgImage(), name + QLatin1Char(' ') + QString::number(i + 1) });
    }
    return route;
}

} // namespace

PasteHost::PasteHost(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
}

QList<QUrl> PasteHost::localFileURLs(const QMimeData* data)
{
    QList<QUrl> local;
    if (!data || !data->hasUrls())
        return local;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            local << url;
    return local;
}

bool PasteHost::paste()
{
    return readAndDeliver(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
}

bool PasteHost::readAndDeliver(const QMimeData* data)
{
    if (!data || ConcealedPasteboard::shouldSkip(data))
        return false;
    const QList<QUrl> files = localFileURLs(data);
    if (!files.isEmpty()) {
        deliverFiles(files);
        return true;
    }
    if (data->hasImage()) {
        // An image that cannot be converted comes out null, and the payload then gets its chance
        // as text.
        const QImage image = qvariant_cast<QImage>(data->imageData());
        if (!image.isNull()) {
            emit imageDelivered(image);
            return true;
        }
    }
    // A location list offers its addresses as text too; remote ones are
    // never fetched and their addresses are not input.
    const bool onlyLocations = data->hasUrls() && !data->hasFormat(QStringLiteral("text/plain"));
    if (data->hasText() && !onlyLocations) {
        const QString text = data->text();
        if (!text.isEmpty()) {
            emit textDelivered(text);
            return true;
        }
    }
    return false;
}

void PasteHost::deliverFiles(const QList<QUrl>& urls)
{
    // Emitted synchronously, before the worker starts, so listeners know the locations even when
    // none of the files turns out to be readable.
    emit filesOpened(urls);
    runInBackground(
        this, [urls] { return route(urls); },
        [this](const FileRoute& result) {
            // Videos go out whatever else was found; after them folders, a document, or loose
            // pictures and texts exclude one another. The limit and budget notices precede the
            // pictures they concern, and filesDelivered() closes the sequence even when nothing
            // was readable.
            if (!result.videos.isEmpty())
                emit videosDelivered(result.videos);
            if (!result.folders.isEmpty()) {
                emit foldersDelivered(result.folders, result.looseIgnored);
            } else if (result.document) {
                emit documentDelivered(*result.document, result.documentName);
            } else {
                if (result.foundCount)
                    emit bulkTruncated(*result.foundCount);
                if (result.overBudget > 0)
                    emit overBudget(result.overBudget);
                if (!result.images.empty())
                    emit imagesDelivered(result.images);
                if (!result.texts.empty())
                    emit textFilesDelivered(result.texts);
            }
            emit filesDelivered();
        });
}

void PasteHost::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    // Only the offered formats are looked at while the drag hovers; the content is read on the
    // drop.
    if (data && (data->hasUrls() || data->hasImage() || data->hasText())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        emit dropTargetedChanged(true);
    }
}

void PasteHost::dragLeaveEvent(QDragLeaveEvent* event)
{
    QWidget::dragLeaveEvent(event);
    emit dropTargetedChanged(false);
}

void PasteHost::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the drop highlight has to be ended here.
    emit dropTargetedChanged(false);
    const QList<QUrl> files = localFileURLs(event->mimeData());
    bool taken = false;
    if (!files.isEmpty()) {
        deliverFiles(files);
        taken = true;
    } else {
        taken = readAndDeliver(event->mimeData());
    }
    if (taken) {
        // Copy is set explicitly so that a source proposing a move does not remove its own
        // material.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace veilbrook
