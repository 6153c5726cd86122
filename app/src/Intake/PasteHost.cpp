#include "Intake/PasteHost.h"

#include "Shell/BackgroundWork.h"
#include "VeilbrookAppKit/ConcealedPasteboard.h"
#include "VeilbrookKit/ImageFileReader.h"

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
    std::vector<NamedImage> images;
    std::vector<NamedText> texts;
};

std::optional<QString> readText(const QString& path)
{
    QFile file(path);
    if (file.size() > PasteHost::textFileLimit || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.isEmpty() || text.contains(QChar(0)))
        return std::nullopt;
    return text;
}

// Sorts the files: videos, folders (when a folder is among them the loose files
// are only counted), then at most `fileLimit` files read as an image where the
// content is an image, else as UTF-8 text. Files that are neither are left
// out. Runs on a worker thread.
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
    if (!route.folders.isEmpty()) {
        route.looseIgnored = int(files.size());
        return route;
    }
    if (files.size() > PasteHost::fileLimit) {
        route.foundCount = int(files.size());
        files = files.mid(0, PasteHost::fileLimit);
    }
    for (const QUrl& url : files) {
        const QString path = url.toLocalFile();
        const QString name = QFileInfo(path).completeBaseName();
        QImageReader probe(path);
        if (probe.canRead()) {
            try {
                route.images.push_back({ ImageFileReader::read(path), name });
                continue;
            } catch (const std::exception&) {
                // Not an image this system reads: tried as text below.
            }
        }
        if (auto text = readText(path))
            route.texts.push_back({ *text, name });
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
    runInBackground(
        this, [urls] { return route(urls); },
        [this](const FileRoute& result) {
            if (!result.videos.isEmpty())
                emit videosDelivered(result.videos);
            if (!result.folders.isEmpty()) {
                emit foldersDelivered(result.folders, result.looseIgnored);
            } else {
                if (result.foundCount)
                    emit bulkTruncated(*result.foundCount);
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
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

} // namespace veilbrook
