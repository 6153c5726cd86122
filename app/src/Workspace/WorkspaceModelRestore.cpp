// Reopening a history entry in the workspace: a text with its redaction, an
// image with its regions and composition, a finished output, a clip's frame
// with its decrypted clip, or a document. Nothing is detected again.

#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"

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
    setImageEpoch(m_imageEpoch + 1);
    WorkspaceSession session;
    session.id = entry.id;
    session.date = entry.date;
    session.name = entry.name;
    session.epoch = m_imageEpoch;
    setCurrent(std::move(session));
}

void WorkspaceModel::restoreText(const HistorySession& entry)
{
    if (m_debounceTask)
        m_debounceTask->cancel();
    setDetectionError(false);
    dropImageState();
    m_clip->clearPendingVideo();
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
    if (m_debounceTask)
        m_debounceTask->cancel();
    setDetectionError(false);
    setProcessedInput({});
    setEntities({});
    setRedactedText({});
    setTokensByID({});
    setSelectedIDs({});
    resetUndo();
    setDetectionFailureReason(std::nullopt);
    m_image.setInputBitmap(bitmap);
    // A new image object: scans still under way for the previous one no longer apply.
    setInputImage(*entry.sourceImage);
    startRestoredSession(entry);
    m_clip->clearPendingVideo();

    if (entry.isFinalOutput) {
        restoreFinalOutput(entry, bitmap);
        return;
    }
    setAnnotations(entry.annotations);
    setImageRegions(entry.regions);
    assignAndNotify(this, &WorkspaceModel::redactionStyleChanged, m_redactionStyle, entry.style);
    m_solidColor = entry.solidColor;
    emit solidColorChanged();
    m_gradientStart = entry.gradientStart;
    emit gradientStartChanged();
    m_gradientEnd = entry.gradientEnd;
    emit gradientEndChanged();
    assignAndNotify(this, &WorkspaceModel::backgroundChanged, m_background, entry.background);
    if (std::isfinite(entry.paddingRatio))
        assignAndNotify(this, &WorkspaceModel::paddingRatioChanged, m_paddingRatio, entry.paddingRatio);
    if (std::isfinite(entry.cornerRatio))
        assignAndNotify(this, &WorkspaceModel::cornerRatioChanged, m_cornerRatio, entry.cornerRatio);
    assignAndNotify(this, &WorkspaceModel::windowMockupChanged, m_windowMockup, entry.windowMockup);
    // One drawing from the restored input, regions, style and marks; it
    // schedules the write-back of the entry.
    reflattenImage();
}

void WorkspaceModel::restoreFinalOutput(const HistorySession& entry, const QImage& bitmap)
{
    setSingleImageFinal(true);
    setAnnotations({});
    setImageRegions({});
    assignAndNotify(this, &WorkspaceModel::redactionStyleChanged, m_redactionStyle, RedactionStyle::solid);
    assignAndNotify(this, &WorkspaceModel::backgroundChanged, m_background, Backgrounds::none());
    assignAndNotify(this, &WorkspaceModel::windowMockupChanged, m_windowMockup, false);
    assignAndNotify(this, &WorkspaceModel::paddingRatioChanged, m_paddingRatio, 0.08);
    assignAndNotify(this, &WorkspaceModel::cornerRatioChanged, m_cornerRatio, 0.025);
    // The stored image is the output, unchanged: no boxes, frame or watermark.
    m_image.setComposeFailed(false);
    m_image.setRedactedBitmap(bitmap);
    m_image.setOutput(*entry.sourceImage);
    emit redactedImageChanged();
    refreshHasOutput();
    scheduleHistorySync();

    if (!entry.videoFilename)
        return;
    // The frame stays tied to its clip whether or not the clip opens now: the
    // write-back must not drop the clip from the entry.
    m_clip->keepHistoryClip(entry.videoFilename, entry.videoDuration);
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
    m_clip->openRestoredClip(*location, *entry.videoFilename, entry.videoDuration);
}

void WorkspaceModel::restoreDocument(const HistorySession& entry, std::vector<DocumentPage> pages)
{
    if (m_debounceTask)
        m_debounceTask->cancel();
    setDetectionError(false);
    setEntities({});
    setRedactedText({});
    setTokensByID({});
    setProcessedInput({});
    m_clip->clearPendingVideo();
    setSelectedIDs({});
    resetUndo();
    setDetectionFailureReason(std::nullopt);
    // Each page carries its own final flag; a single-image flag left over
    // from the content before would outlive the document.
    setSingleImageFinal(false);
    assignAndNotify(this, &WorkspaceModel::backgroundChanged, m_background, Backgrounds::none());
    assignAndNotify(this, &WorkspaceModel::windowMockupChanged, m_windowMockup, false);

    setPages(std::move(pages));
    if (m_document.setGroupID(entry.id))
        emit documentGroupIDChanged();
    startRestoredSession(entry);
    // Page 0 is loaded even when it is the index already recorded.
    m_document.showNoPage();
    loadPage(0);
    m_suppressNextDetection = true;
    setInputText({});
}

void WorkspaceModel::setRestoreFailure(const std::optional<QString>& text)
{
    assignAndNotify(this, &WorkspaceModel::restoreFailureChanged, m_restoreFailure, text);
}

void WorkspaceModel::deleteSessions(const QSet<QUuid>& ids)
{
    assertOwnThread(this);
    const bool editing = m_current.id && ids.contains(*m_current.id);
    // A write pending for the session being deleted would put it back.
    if (editing && m_historySyncTask) {
        m_historySyncTask->cancel();
        m_historySyncTask.reset();
    }
    m_history.remove(ids);
    if (editing)
        clear();
}

void WorkspaceModel::setFolderBatchRunning(bool running)
{
    assignAndNotify(this, &WorkspaceModel::folderBatchRunningChanged, m_folderBatchRunning, running);
}

void WorkspaceModel::setFolderBatchCancelled(bool cancelled)
{
    assignAndNotify(this, &WorkspaceModel::folderBatchCancelledChanged, m_folderBatchCancelled, cancelled);
}

} // namespace veilbrook
