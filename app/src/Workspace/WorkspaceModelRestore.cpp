// Reopening a history entry in the workspace: a text with its redaction, an
// image with its regions and composition, a finished output, a clip's frame
// with its decrypted clip, or a document. Nothing is detected again.

#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

#include <cmath>
#include <exception>

namespace veilbrook {

namespace {

// The bitmap regions are painted on; null when the image gives none.
QImage restoredBitmap(const std::optional<QImage>& image)
{
    if (!image || image->isNull() || image->width() <= 0 || image->height() <= 0)
        return {};
    return image->convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

} // namespace

void WorkspaceModel::restore(HistorySession entry)
{
    assertOwnThread(this);
    // The content shown keeps its last edits: its pending write goes out
    // before anything changes. When that content is the entry itself, the
    // entry as just written is the one shown.
    flushPendingHistory();
    for (const HistorySession& stored : m_history.sessions())
        if (stored.id == entry.id) {
            entry = stored;
            break;
        }

    // Checked before anything changes: an entry that cannot be shown leaves
    // the workspace as it was and says so.
    std::vector<DocumentPage> pages;
    QImage bitmap;
    if (entry.pages) {
        for (const DocumentPageImage& stored : *entry.pages) {
            QImage page = restoredBitmap(stored.image);
            if (page.isNull())
                continue; // a page that gives no bitmap is left out
            DocumentPage restored;
            restored.source = std::move(page);
            restored.name = stored.name;
            restored.isFinal = true;
            pages.push_back(std::move(restored));
        }
        if (pages.empty()) {
            setRestoreFailure(QString::fromUtf8(restoreUnreadable));
            return;
        }
    } else if (entry.isImage) {
        bitmap = restoredBitmap(entry.sourceImage);
        if (bitmap.isNull()) {
            setRestoreFailure(QString::fromUtf8(restoreUnreadable));
            return;
        }
    }

    setSingleTextFinal(false);
    setRestoreFailure(std::nullopt);
    if (entry.pages) {
        restoreDocument(entry, std::move(pages));
        return;
    }
    exitDocumentMode();
    setSingleImageFinal(false);
    if (entry.isImage)
        restoreImage(entry, bitmap);
    else
        restoreText(entry);
}

void WorkspaceModel::startRestoredSession(const HistorySession& entry)
{
    setImageEpoch(d->m_imageEpoch + 1);
    WorkspaceSession session;
    session.id = entry.id;
    session.date = entry.date;
    session.name = entry.name;
    session.epoch = d->m_imageEpoch;
    setCurrent(std::move(session));
}

void WorkspaceModel::restoreText(const HistorySession& entry)
{
    if (d->m_debounceTask)
        d->m_debounceTask->cancel();
    setDetectionError(false);
    dropImageState();
    d->m_clip->clearPendingVideo();
    startRestoredSession(entry);
    resetUndo();
    setSingleTextFinal(true);
    setEntities({});
    setTokensByID({});
    setProcessedInput(entry.text);
    // The text is final and the input empty: this schedules no detection.
    setInputText({});
    setRedactedText(entry.text);
    refreshHasOutput();
}

void WorkspaceModel::restoreImage(const HistorySession& entry, const QImage& bitmap)
{
    if (d->m_debounceTask)
        d->m_debounceTask->cancel();
    setDetectionError(false);
    setProcessedInput({});
    setEntities({});
    setRedactedText({});
    setTokensByID({});
    setSelectedIDs({});
    resetUndo();
    setDetectionFailureReason(std::nullopt);
    d->m_image.setInputBitmap(bitmap);
    // A new image object: scans still under way for the previous one no longer apply.
    setInputImage(*entry.sourceImage);
    startRestoredSession(entry);
    d->m_clip->clearPendingVideo();

    if (entry.isFinalOutput) {
        restoreFinalOutput(entry, bitmap);
        return;
    }
    setAnnotations(entry.annotations);
    setImageRegions(entry.regions);
    d->m_look.restore({ entry.style, entry.solidColor, entry.gradientStart, entry.gradientEnd, entry.background,
        entry.paddingRatio, entry.cornerRatio, entry.windowMockup });
    // One drawing from the restored input, regions, style and marks; it
    // schedules the write-back of the entry.
    reflattenImage();
}

void WorkspaceModel::restoreFinalOutput(const HistorySession& entry, const QImage& bitmap)
{
    setSingleImageFinal(true);
    setAnnotations({});
    setImageRegions({});
    d->m_look.restoreFinished();
    // The stored image is the output, unchanged: no boxes, frame or watermark.
    d->m_image.setComposeFailed(false);
    d->m_image.setRedactedBitmap(bitmap);
    d->m_image.setOutput(*entry.sourceImage);
    emit redactedImageChanged();
    refreshHasOutput();
    scheduleHistorySync();

    if (!entry.videoFilename)
        return;
    // The frame stays tied to its clip whether or not the clip opens now: the
    // write-back must not drop the clip from the entry.
    d->m_clip->keepHistoryClip(entry.videoFilename, entry.videoDuration);
    std::optional<QString> location;
    try {
        location = m_history.decryptedSidecarURL(*entry.videoFilename);
    } catch (const std::exception& error) {
        setRestoreFailure(QStringLiteral("Couldn't decrypt this recording (%1). The image is still restored above.")
                              .arg(QString::fromUtf8(error.what())));
        return;
    }
    if (!location) {
        setRestoreFailure(QStringLiteral("Couldn't decrypt this recording — the encryption key is unavailable. "
                                         "Try again after unlocking this computer."));
        return;
    }
    d->m_clip->openRestoredClip(*location, *entry.videoFilename, entry.videoDuration);
}

void WorkspaceModel::restoreDocument(const HistorySession& entry, std::vector<DocumentPage> pages)
{
    if (d->m_debounceTask)
        d->m_debounceTask->cancel();
    setDetectionError(false);
    setEntities({});
    setRedactedText({});
    setTokensByID({});
    setProcessedInput({});
    d->m_clip->clearPendingVideo();
    setSelectedIDs({});
    resetUndo();
    setDetectionFailureReason(std::nullopt);
    // Each page carries its own final flag; a single-image flag left over
    // from the content before would outlive the document.
    setSingleImageFinal(false);
    d->m_look.restoreUnframed();

    setPages(std::move(pages));
    if (d->m_document.setGroupID(entry.id))
        emit documentGroupIDChanged();
    startRestoredSession(entry);
    // Page 0 is loaded even when it is the index already recorded.
    d->m_document.showNoPage();
    loadPage(0);
    d->m_suppressNextDetection = true;
    setInputText({});
}

void WorkspaceModel::setRestoreFailure(const std::optional<QString>& text)
{
    assignAndNotify(this, &WorkspaceModel::restoreFailureChanged, d->m_restoreFailure, text);
}

void WorkspaceModel::deleteSessions(const QSet<QUuid>& ids)
{
    assertOwnThread(this);
    const bool editing = d->m_current.id && ids.contains(*d->m_current.id);
    // A write pending for the session being deleted would put it back.
    if (editing && d->m_historySyncTask) {
        d->m_historySyncTask->cancel();
        d->m_historySyncTask.reset();
    }
    m_history.remove(ids);
    if (editing)
        clear();
}

} // namespace veilbrook
