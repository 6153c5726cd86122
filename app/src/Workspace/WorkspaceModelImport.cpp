// Lists of images and texts brought in at once: the first becomes the
// workspace's content, the others are redacted one by one in the background
// into history sessions of their own.

#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/HistorySession.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/ThreadAffinity.h"
#include "VeilbrookPlatform/UserDefaults.h"
#include "Workspace/WorkspaceModel.h"
#include "Workspace/WorkspaceModelState.h"

#include <algorithm>

namespace veilbrook {

void WorkspaceModel::importImages(std::vector<WorkspaceImageItem> images)
{
    assertOwnThread(this);
    if (images.size() > static_cast<std::size_t>(bulkLimit))
        images.resize(bulkLimit);
    const int total = static_cast<int>(images.size());
    setBulkImport(std::pair { 0, total });
    if (images.empty()) {
        setBulkImport(std::nullopt);
        return;
    }
    setImage(images.front().image, images.front().name);
    setBulkImport(std::pair { 1, total });
    importNextImage(std::make_shared<std::vector<WorkspaceImageItem>>(std::move(images)), 1);
}

void WorkspaceModel::importNextImage(std::shared_ptr<std::vector<WorkspaceImageItem>> items, std::size_t index)
{
    const int total = static_cast<int>(items->size());
    if (index >= items->size()) {
        setBulkImport(std::nullopt);
        return;
    }
    const WorkspaceImageItem& item = (*items)[index];
    const QImage bitmap
        = item.image.isNull() ? QImage() : item.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (bitmap.isNull()) {
        setBulkImport(std::pair { static_cast<int>(index) + 1, total });
        importNextImage(std::move(items), index + 1);
        return;
    }
    // The regions are switched by the policy and painted on the worker; the
    // GUI thread only makes the entry.
    struct Imported {
        std::vector<DetectedEntity> regions;
        QImage painted;
    };
    runInBackground(
        this,
        [pipeline = imagePipeline(), bitmap,
            disabled = defaults().stringValue(stored::settingDisabledCategories)]() -> std::optional<Imported> {
            std::optional<std::vector<DetectedEntity>> regions = ImageRoad::checkedRegions(pipeline, bitmap);
            if (!regions)
                return std::nullopt;
            for (auto& region : *regions)
                region.isEnabled = RedactionPolicy::appliesTo(region.type, disabled);
            std::optional<QImage> painted = PictureRecipe::plain().painted(bitmap, *regions);
            if (!painted)
                return std::nullopt;
            return Imported { std::move(*regions), std::move(*painted) };
        },
        [this, items, index, bitmap, total](Outcome<std::optional<Imported>>& outcome) {
            // A failed, cancelled or incomplete scan, or one whose picture
            // cannot be painted, makes no session.
            if (outcome.succeeded() && outcome.value()) {
                Imported& imported = *outcome.value();
                const EntryIdentity identity { QUuid::createUuid(), now(), (*items)[index].name };
                HistorySession session
                    = entryBuilder().importedImage(identity, bitmap, imported.painted, std::move(imported.regions));
                insertBackgroundSession(std::move(session));
            }
            setBulkImport(std::pair { static_cast<int>(index) + 1, total });
            importNextImage(items, index + 1);
        },
        QThread::HighPriority);
}

void WorkspaceModel::importTextDocuments(std::vector<WorkspaceTextItem> texts)
{
    assertOwnThread(this);
    if (texts.size() > static_cast<std::size_t>(bulkLimit))
        texts.resize(bulkLimit);
    const int total = static_cast<int>(texts.size());
    setBulkImport(std::pair { 0, total });
    if (texts.empty()) {
        setBulkImport(std::nullopt);
        return;
    }
    // An opened document is a session of its own: whatever the workspace
    // held (typed text with its history entry, a picture, a document, a
    // reopened final output) keeps its entry, and the document's text starts
    // a fresh one rather than being written over that entry.
    if (d->m_image.input() || d->m_document.isOpen() || isFinalized() || d->m_current.id
        || !d->m_text.input().isEmpty())
        clear();
    WorkspaceSession session = d->m_current;
    session.name = texts.front().name;
    setCurrent(std::move(session));
    setInputText(texts.front().text);
    setBulkImport(std::pair { 1, total });
    importNextText(std::make_shared<std::vector<WorkspaceTextItem>>(std::move(texts)), 1);
}

void WorkspaceModel::importNextText(std::shared_ptr<std::vector<WorkspaceTextItem>> items, std::size_t index)
{
    const int total = static_cast<int>(items->size());
    if (index >= items->size()) {
        setBulkImport(std::nullopt);
        return;
    }
    const QString text = (*items)[index].text;
    if (text.isEmpty()) {
        setBulkImport(std::pair { static_cast<int>(index) + 1, total });
        importNextText(std::move(items), index + 1);
        return;
    }
    runInBackground(
        this, [pipeline = d->m_pipeline, text] { return pipeline->detect(text); },
        [this, items, index, text, total](const Outcome<std::vector<DetectedEntity>>& outcome) {
            // In pseudonymise mode the text waits for the stored key: a
            // stand-by key's pseudonyms would match nothing else.
            const bool keysReady = d->m_mode != OutputMode::pseudonymise || !d->m_awaitingKeys;
            if (outcome.succeeded() && keysReady) {
                std::vector<DetectedEntity> kept;
                for (const auto& finding : outcome.value())
                    if (policyAllows(finding.type)) {
                        kept.push_back(finding);
                        // Switched as typed text is: whatever its disposition.
                        kept.back().isEnabled = true;
                    }
                const Pseudonymiser* pseudonymiser
                    = d->m_mode == OutputMode::pseudonymise ? &pseudonymiserIfNeeded() : nullptr;
                const RedactionResult result = d->m_redactor.redact(text, kept, d->m_mode, pseudonymiser);
                const EntryIdentity identity { QUuid::createUuid(), now(), (*items)[index].name };
                HistorySession session = entryBuilder().text(identity, result.redactedText);
                insertBackgroundSession(std::move(session));
            }
            setBulkImport(std::pair { static_cast<int>(index) + 1, total });
            importNextText(items, index + 1);
        },
        QThread::HighPriority);
}

void WorkspaceModel::insertBackgroundSession(HistorySession session)
{
    m_history.upsert(session);
    applyRetention();
}

} // namespace veilbrook
