// Documents in the workspace: opening one page by page, moving between pages,
// and writing every page out (history entry, PDF).

#include "Foundation/BackgroundWork.h"
#include "Foundation/PropertyAssign.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "Workspace/ClipSession.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

namespace veilbrook {

// Opens a document by scanning its pages one after another in the background, and replaces the
// workspace's content only once every page has succeeded. After that, one page at a time is live
// in the workspace's picture state, while the document holds the stored copy of each page. Edits
// to the live page reach that copy through commitLivePage, which therefore has to run before a
// page change, a history write or a PDF export. The last two paint each page from its stored copy
// with the same recipes.
struct WorkspaceModel::DocumentImport {
    std::vector<WorkspaceImageItem> items;
    QString name;
    std::vector<DocumentPage> pages;
};

// MARK: - Pages

bool WorkspaceModel::isFinalized() const
{
    // With a document open, only the current page's own state counts and the two single-content
    // flags are ignored.
    if (d->m_document.isOpen())
        return d->m_document.currentIsFinal();
    return d->m_singleImageFinal || d->m_singleTextFinal;
}

void WorkspaceModel::goToPage(int index)
{
    assertOwnThread(this);
    if (!d->m_document.canGoTo(index))
        return;
    // Loading overwrites the live regions and annotations, so the edits on the page being left
    // must be stored first or they are lost.
    commitLivePage();
    loadPage(index);
}

// Puts a stored page into the live picture state without saving what was there. Callers that leave
// an edited page commit it first; finishDocumentImport does not, since the live picture then still
// belongs to the earlier content.
void WorkspaceModel::loadPage(int index)
{
    if (!d->m_document.holds(index))
        return;
    setCurrentPageIndex(index);
    const DocumentPage& page = d->m_document.pages()[static_cast<std::size_t>(index)];
    d->m_image.setInputBitmap(page.source.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    setInputImage(page.source);
    setImageRegions(page.regions);
    setAnnotations(page.annotations);
    setSelectedIDs({});
    resetUndo();
    swapImageWithinSession();
    refreshFinalized();
    // Flattening comes last because it needs the page's bitmap, regions and annotations in place.
    reflattenImage();
}

void WorkspaceModel::commitLivePage()
{
    if (!d->m_document.keep(d->m_image.regions(), d->m_image.annotations()))
        return;
    // Announced once for the regions and once for the marks.
    emit pagesChanged();
    emit pagesChanged();
}

void WorkspaceModel::exitDocumentMode()
{
    if (!d->m_document.isOpen())
        return;
    setPages({});
    setCurrentPageIndex(0);
}

void WorkspaceModel::setPages(std::vector<DocumentPage> pages)
{
    d->m_document.setPages(std::move(pages));
    emit pagesChanged();
    refreshFinalized();
}

void WorkspaceModel::setCurrentPageIndex(int index)
{
    if (!d->m_document.setCurrentIndex(index))
        return;
    emit currentPageIndexChanged();
    refreshFinalized();
}

// Outside pseudonymise mode there is no map at all, while in that mode a page without enabled
// regions gives an empty one. Disabled regions get no token.
std::optional<QHash<QUuid, QString>> WorkspaceModel::documentTokens(const DocumentPage& page)
{
    if (d->m_mode != OutputMode::pseudonymise)
        return std::nullopt;
    const Pseudonymiser& pseudonymiser = pseudonymiserIfNeeded();
    QHash<QUuid, QString> tokens;
    for (const auto& region : page.regions)
        if (region.isEnabled)
            tokens.insert(region.id, pseudonymiser.token(region.value, region.type));
    return tokens;
}

std::optional<QImage> WorkspaceModel::flattenedPage(const DocumentPage& page)
{
    // Without the keys the tokens would not be the final ones, so no page is painted. Both callers
    // then give up the whole document.
    if (d->m_mode == OutputMode::pseudonymise && d->m_awaitingKeys)
        return std::nullopt;
    PictureRecipe recipe = paintRecipe();
    // The tokens and annotations come from the page passed in, not from the live picture, so pages
    // that are not on screen are painted with their own.
    recipe.tokens = documentTokens(page);
    recipe.annotations = page.annotations;
    return recipe.painted(page.source, page.regions);
}

void WorkspaceModel::syncDocumentHistory()
{
    if (!d->m_document.isOpen() || !d->m_current.id)
        return;
    // The loop below reads the stored pages, so the live page's latest edits have to be in them.
    commitLivePage();
    // Pages are stamped, not framed.
    const PictureRecipe finish = finishRecipe();
    std::vector<DocumentPageImage> written;
    written.reserve(d->m_document.pages().size());
    for (const DocumentPage& page : d->m_document.pages()) {
        const std::optional<QImage> flattened = flattenedPage(page);
        if (!flattened)
            return; // the entry keeps its last written state
        written.push_back({ finish.marked(*flattened), page.name });
    }
    const HistorySession entry = entryBuilder().document(currentIdentity(), std::move(written));
    // Reached only when every page was painted, so an entry never mixes new pages with missing
    // ones.
    m_history.upsert(entry);
    applyRetention();
}

std::optional<QByteArray> WorkspaceModel::redactedDocumentPDF()
{
    assertOwnThread(this);
    if (!d->m_document.isOpen())
        return std::nullopt;
    commitLivePage();
    // Pages are stamped, not framed.
    const PictureRecipe finish = finishRecipe();
    // One page at a time: only the compressed pages already written are kept.
    PDFAssembler::Stream pdf;
    for (const DocumentPage& page : d->m_document.pages()) {
        const std::optional<QImage> flattened = flattenedPage(page);
        // One page that cannot be painted or added drops the whole PDF, so a caller never gets a
        // document with pages left out.
        if (!flattened || !pdf.addPage(finish.marked(*flattened)))
            return std::nullopt;
    }
    return pdf.finish();
}

// MARK: - Opening a document

void WorkspaceModel::importDocument(std::vector<WorkspaceImageItem> pages, const QString& name)
{
    assertOwnThread(this);
    if (pages.empty())
        return;
    // A detection still waiting for the previous input should not start while the pages are being
    // scanned.
    if (d->m_debounceTask)
        d->m_debounceTask->cancel();
    auto import = std::make_shared<DocumentImport>();
    import->items = std::move(pages);
    import->name = name;
    setBulkImport(std::pair { 0, static_cast<int>(import->items.size()) });
    detectNextPage(std::move(import));
}

// The number of finished pages is also the index of the next item. With three items and two pages
// done, item 2 is scanned; at three, the import is finished. Only one scan runs at a time, so the
// pages keep the order of the items.
void WorkspaceModel::detectNextPage(std::shared_ptr<DocumentImport> import)
{
    const std::size_t index = import->pages.size();
    if (index == import->items.size()) {
        finishDocumentImport(std::move(import));
        return;
    }
    const WorkspaceImageItem& item = import->items[index];
    const QImage bitmap
        = item.image.isNull() ? QImage() : item.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    // The content still shown keeps its output: the failure is told, not
    // put on it.
    const auto fail = [this] {
        setBulkImport(std::nullopt);
        emit documentImportFailed(QString::fromUtf8(documentImportFailure));
    };
    if (bitmap.isNull()) {
        // One unreadable page ends the import. The pages scanned so far live only in `import`, so
        // they go away with it and the workspace's content stays as it was.
        fail();
        return;
    }
    runInBackground(
        this, [pipeline = imagePipeline(), bitmap] { return ImageRoad::checkedRegions(pipeline, bitmap); },
        [this, import, bitmap, fail](const Outcome<std::optional<std::vector<DetectedEntity>>>& scan) mutable {
            // A failed or cancelled scan stops the import as an incomplete one does.
            if (!scan.succeeded() || !scan.value()) {
                fail();
                return;
            }
            DocumentPage page;
            page.source = bitmap;
            page.regions = *scan.value();
            // Findings the policy does not allow stay on the page but switched off, so they are
            // neither painted with a token nor lost.
            for (auto& region : page.regions)
                region.isEnabled = policyAllows(region.type);
            const WorkspaceImageItem& item = import->items[import->pages.size()];
            page.name = item.name.value_or(import->name);
            import->pages.push_back(std::move(page));
            setBulkImport(std::pair { static_cast<int>(import->pages.size()), static_cast<int>(import->items.size()) });
            // Handing on the shared import keeps it alive for the next scan; the page just added
            // is what moves the index forward.
            detectNextPage(std::move(import));
        },
        QThread::HighPriority);
}

void WorkspaceModel::finishDocumentImport(std::shared_ptr<DocumentImport> import)
{
    // The previous content's last edits reach its history entry first.
    flushPendingHistory();
    if (d->m_debounceTask)
        d->m_debounceTask->cancel();
    setDetectionFailureReason(std::nullopt);
    setDetectionError(false);
    setEntities({});
    setRedactedText({});
    setTokensByID({});
    setProcessedInput({});
    d->m_clip->clearPendingVideo();
    setSingleImageFinal(false);
    setSingleTextFinal(false);
    setSelectedIDs({});
    resetUndo();
    d->m_look.setBackground(Backgrounds::none());
    d->m_look.setWindowMockup(false);

    // The pages go in after the old content's state has been cleared, and before the session and
    // page 0, which build on them.
    setPages(std::move(import->pages));
    const QUuid groupID = QUuid::createUuid();
    if (d->m_document.setGroupID(groupID))
        emit documentGroupIDChanged();
    setImageEpoch(d->m_imageEpoch + 1);
    WorkspaceSession session;
    // The session shares its id with the document group, and syncDocumentHistory writes nothing
    // while the current session has no id.
    session.id = groupID;
    session.date = now();
    session.name = import->name;
    session.epoch = d->m_imageEpoch;
    setCurrent(std::move(session));
    // Page 0 is loaded even when it is the index already recorded.
    d->m_document.showNoPage();
    loadPage(0);

    // The flag must be up before the input text is cleared, as that change would otherwise count
    // as new input to detect.
    d->m_suppressNextDetection = true;
    setInputText({});
    recordAudit(AuditAction::redact);
    // Must follow loadPage(0): the sync commits the live picture into the current page, and before
    // the load that would be the regions of the earlier content.
    syncDocumentHistory();
    setBulkImport(std::nullopt);
}

void WorkspaceModel::setBulkImport(const std::optional<std::pair<int, int>>& progress)
{
    // Every assignment is announced, also one that writes the same pair.
    d->m_bulkImport = progress;
    emit bulkImportChanged();
}

} // namespace veilbrook
