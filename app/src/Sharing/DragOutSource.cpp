/*
 * Turns a press and a short pointer movement into a file drag. startDrag() gets the bytes from the
 * payload provider, writes them to a folder named after the drag's token, and hands the file's
 * location to the runner. A refused drop removes the folder at once; an accepted one is recorded
 * in m_held until its timer, releaseHeldFiles() or the destructor removes it.
 */
#include "Sharing/DragOutSource.h"

#include "VeilbrookPlatform/AppPaths.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/ScratchFolder.h"

#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>

#include <cmath>

namespace veilbrook {

DragOutSource::DragOutSource(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::OpenHandCursor);
    m_runner = [this](QMimeData* data, const QPixmap& preview) {
        // setMimeData() passes the data to the drag, and exec() returns only when the drag has
        // ended. The hot spot keeps the preview centred under the pointer.
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        if (!preview.isNull()) {
            drag->setPixmap(preview);
            drag->setHotSpot(QPoint(preview.width() / 2, preview.height() / 2));
        }
        return drag->exec(Qt::CopyAction, Qt::CopyAction);
    };
}

DragOutSource::~DragOutSource()
{
    // The hold timers end with this object, so whatever is still held has to be removed here.
    releaseHeldFiles();
}

QSizeF DragOutSource::previewSize(const QByteArray& data)
{
    QImage image;
    if (!image.loadFromData(data) || image.isNull())
        return { 64, 64 };
    const double w = image.width();
    const double h = image.height();
    const double longest = std::max(w, h);
    // 1600 × 800 gives a scale of 0.1 and a preview of 160 × 80; a 100 × 50 image keeps its size
    // because the scale is capped at 1.
    const double scale = longest > 1 ? std::min(1.0, previewMaximum / longest) : 1.0;
    return { w * scale, h * scale };
}

QString DragOutSource::safeFileName(const QString& name)
{
    QString safe;
    for (const QChar c : name)
        safe += (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) ? QChar(u'_') : c;
    // " ../a/b.png" has become " .._a_b.png" by now; trimming and then dropping the leading dots
    // leaves "_a_b.png". A name of dots alone ends up empty and takes the fallback.
    safe = safe.trimmed();
    while (safe.startsWith(u'.'))
        safe.remove(0, 1);
    return safe.isEmpty() ? QStringLiteral("redacted") : safe;
}

QString DragOutSource::promiseRoot() const
{
    return m_promiseRoot.isEmpty() ? QDir(AppPaths::temporaryDir()).filePath(QStringLiteral("DragOut")) : m_promiseRoot;
}

QStringList DragOutSource::heldFiles() const
{
    QStringList files;
    for (const QString& folder : m_held)
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            files << QDir(folder).filePath(name);
    return files;
}

void DragOutSource::release(const QUuid& token)
{
    // take() gives an empty string for an unknown token, so a timer that fires after
    // releaseHeldFiles() does nothing.
    const QString folder = m_held.take(token);
    if (!folder.isEmpty())
        ScratchFolder::at(promiseRoot()).remove(folder);
}

void DragOutSource::releaseHeldFiles()
{
    // keys() returns a copy, so release() can remove entries during the loop.
    for (const QUuid& token : m_held.keys())
        release(token);
}

void DragOutSource::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressedAt = event->position();
    event->accept();
}

void DragOutSource::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedAt.reset();
    event->accept();
}

void DragOutSource::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_pressedAt)
        return;
    const QPointF moved = event->position() - *m_pressedAt;
    // The distance is measured in a straight line: (3, 0) is not yet a drag, (3, 3) at about 4.24
    // is.
    if (std::hypot(moved.x(), moved.y()) <= dragThreshold)
        return;
    // One press starts at most one drag, whatever follows.
    m_pressedAt.reset();
    startDrag();
}

void DragOutSource::startDrag()
{
    const QUuid token = QUuid::createUuid();
    const std::optional<DragOutPayload> payload = m_payload ? m_payload(token) : std::nullopt;
    // Without a payload the attempt ends silently: neither signal is emitted.
    if (!payload)
        return;
    // The file the receiver is pointed at: in a folder of its own that only
    // this user can enter, written whole before the drag starts.
    const ScratchFolder root = ScratchFolder::at(promiseRoot());
    QString folder;
    QString path;
    try {
        folder = root.createFolder(token.toString(QUuid::WithoutBraces));
        path = QDir(folder).filePath(safeFileName(payload->filename));
        writeFileAtomically(path, payload->data, 0600);
    } catch (const FileError&) {
        // An empty folder means that createFolder() itself threw and there is nothing to remove.
        if (!folder.isEmpty())
            root.remove(folder);
        emit cancelled(token);
        return;
    }

    // Created without a parent, so the runner has to take charge of it; the default one gives it
    // to QDrag.
    auto* data = new QMimeData();
    data->setUrls({ QUrl::fromLocalFile(path) });
    QPixmap preview;
    QImage image;
    if (image.loadFromData(payload->data))
        preview = QPixmap::fromImage(
            image.scaled(previewSize(payload->data).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation));

    const Qt::DropAction action = m_runner(data, preview);
    if (action == Qt::IgnoreAction) {
        root.remove(folder);
        emit cancelled(token);
        return;
    }
    // The receiver may read the file after the drop; it goes after the hold.
    m_held.insert(token, folder);
    QTimer::singleShot(holdTime, this, [this, token] { release(token); });
    // Reports the name actually written, which safeFileName() may have changed from the payload's.
    emit completed(QFileInfo(path).fileName(), token);
}

} // namespace veilbrook
