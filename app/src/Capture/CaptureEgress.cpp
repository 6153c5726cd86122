/*
 * Carries out what a capture card's buttons and drags ask for, and lets only the redacted image of
 * a finished scan out. actions() hands the panel callbacks that lead to the methods here; copy,
 * save, share and pin each test the item first, then take its redacted data. Copy and save record
 * an audit entry after the write has succeeded, while a pin is given an auditor of its own. A drag
 * spans several calls tied by a token: a snapshot at the start, then either a record or a cancel.
 * Clean cards are removed later by a scheduled check that looks everything up again.
 */
#include "Capture/CaptureEgress.h"

#include "Capture/CaptureStore.h"
#include "Capture/PinWindowManager.h"
#include "Foundation/AppRouter.h"
#include "Foundation/ClipboardAccess.h"
#include "Foundation/FileEgress.h"
#include "Sharing/DragOutSource.h"
#include "Sharing/OutputSharer.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/AtomicFile.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QDir>
#include <QFileDialog>
#include <QJsonValue>
#include <QWidget>

#include <cmath>
#include <memory>

namespace veilbrook {

namespace {

std::optional<QString> askForSaveLocation(const QString& proposedName)
{
    const QString proposed = QDir::home().filePath(proposedName);
    const QString path
        = QFileDialog::getSaveFileName(nullptr, QString(), proposed, QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

// Both conditions count: a finished scan alone does not prove that there is an image. The methods
// here dereference redacted() on the strength of this test, so it has to come first. Null is
// accepted and answers false.
bool isShareable(const CaptureItem* item)
{
    return item && item->scanState().phase == ScanState::Phase::done && item->redacted();
}

} // namespace

// The store is kept twice: as a reference for direct calls, and as a QPointer for the delayed
// dismissal, which may run after the store is gone.
CaptureEgress::CaptureEgress(CaptureStore& store, CaptureRedactionService& service, AppRouter& router,
    UserDefaults& defaults, ClipboardAccess& clipboard, PinWindowManager& pins, CaptureDesktop& desktop,
    Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_storeRef(&store)
    , m_service(service)
    , m_router(router)
    , m_defaults(defaults)
    , m_clipboard(clipboard)
    , m_pins(pins)
    , m_desktop(desktop)
    , m_scheduler(scheduler)
    , m_savePrompt(askForSaveLocation)
{
    // std::function needs a copyable target, so the lambda shares ownership of the sharer, which
    // lives as long as some copy of the lambda does.
    auto sharer = std::make_shared<OutputSharer>();
    m_sharer = [sharer](const QByteArray& png, const QString& name) { return sharer->share(png, name); };
    m_sharingAvailable = OutputSharer::isAvailable();
}

CaptureEgress::~CaptureEgress() = default;

CaptureCardActions CaptureEgress::actions()
{
    // The callbacks may outlive this object. Each tests the weak pointer when called and then does
    // nothing, or answers false in the case of copy.
    const QPointer<CaptureEgress> self(this);
    auto forItem = [self](void (CaptureEgress::*action)(CaptureItem*)) {
        return [self, action](CaptureItem* item) {
            if (self)
                (self.data()->*action)(item);
        };
    };
    CaptureCardActions actions;
    actions.copy = [self](CaptureItem* item) { return self && self->copy(item); };
    actions.save = forItem(&CaptureEgress::save);
    actions.share = forItem(&CaptureEgress::share);
    actions.pin = forItem(&CaptureEgress::pin);
    actions.openInWorkspace = forItem(&CaptureEgress::openInWorkspace);
    actions.retry = forItem(&CaptureEgress::retry);
    actions.discard = forItem(&CaptureEgress::discard);
    actions.beginDragExport = [self](CaptureItem* item, const QUuid& token) {
        if (self)
            self->snapshotDragAudit(item, token);
    };
    actions.dragExport = [self](CaptureItem* item, const QString& name, const QUuid& token) {
        if (self)
            self->recordDragAudit(item, name, token);
    };
    actions.cancelDragExport = [self](const QUuid& token) {
        if (self)
            self->cancelDragAudit(token);
    };
    auto forRecording = [self](void (CaptureEgress::*action)(RecordingItem*)) {
        return [self, action](RecordingItem* recording) {
            if (self)
                (self.data()->*action)(recording);
        };
    };
    actions.reviewRecording = forRecording(&CaptureEgress::reviewRecording);
    actions.deleteRecording = forRecording(&CaptureEgress::deleteRecording);
    actions.retryScan = forRecording(&CaptureEgress::retryRecordingScan);
    // Read once, when the actions are made; a later setSharingAvailable() does not reach a set
    // already handed out.
    actions.shareAvailable = m_sharingAvailable;
    return actions;
}

QString CaptureEgress::fileName(const CaptureItem& item)
{
    return DragOutSource::safeFileName(item.name + QStringLiteral(".png"));
}

bool CaptureEgress::copy(CaptureItem* item)
{
    if (!isShareable(item))
        return false;
    const auto png = item->shareablePNGData();
    if (!png)
        return false;
    // Decoding the PNG gives the clipboard a bitmap beside the encoded bytes, and bytes that do
    // not decode stop the copy before the clipboard is touched.
    const QImage image = QImage::fromData(*png, "PNG");
    if (image.isNull())
        return false;
    if (!m_clipboard.writeImage(image, *png))
        return false;
    m_service.record(item, *item->redacted(), AuditAction::copy);
    return true;
}

void CaptureEgress::save(CaptureItem* item)
{
    if (!isShareable(item))
        return;
    const auto png = item->shareablePNGData();
    if (!png)
        return;
    // The file dialog runs its own event loop, in which the item can be deleted. The weak pointer
    // shows that afterwards.
    const QPointer<CaptureItem> target(item);
    const auto path = m_savePrompt(fileName(*item));
    if (!path || path->isEmpty())
        return;
    try {
        FileEgress::write(*path, *png);
    } catch (const FileError& error) {
        // A failed write leaves before the audit, so no entry claims a file that was not written.
        m_desktop.alert(failureTitle, FileEgress::reason(error));
        return;
    }
    // The image written is the one taken before the dialog; the item may have
    // been rescanned or discarded while it was open.
    if (target && isShareable(target))
        m_service.record(target, *target->redacted(), AuditAction::export_, *path);
}

void CaptureEgress::share(CaptureItem* item)
{
    if (!m_sharingAvailable || !isShareable(item) || !m_cardPanel || !m_cardPanel->isVisible())
        return;
    const auto png = item->shareablePNGData();
    if (!png || QImage::fromData(*png, "PNG").isNull())
        return;
    // The sharer returns a sentence only on failure. Success is silent, and nothing is audited
    // here either way.
    if (const auto failure = m_sharer(*png, fileName(*item)))
        m_desktop.alert(failureTitle, *failure);
}

void CaptureEgress::pin(CaptureItem* item)
{
    if (!isShareable(item))
        return;
    // The auditor goes along with the image. Without one the capture is not pinned at all.
    const auto auditor = m_service.egressAuditor(item);
    if (!auditor)
        return;
    m_pins.pin(item->id, *item->redacted(), item->name, *auditor);
}

void CaptureEgress::openInWorkspace(CaptureItem* item)
{
    if (!item)
        return;
    // The window is brought up first: one made now takes the request as it comes.
    const QUuid id = item->id;
    m_desktop.raiseMainWindow();
    m_router.setOpenCaptureRequest(OpenCaptureRequest { .captureID = id });
}

void CaptureEgress::retry(CaptureItem* item)
{
    // Either sign of a running scan is enough to refuse: the item's own phase or the service's
    // record.
    if (!item || item->scanState().phase == ScanState::Phase::scanning || m_service.isScanning(item))
        return;
    m_service.scan(item, {});
}

void CaptureEgress::discard(CaptureItem* item)
{
    if (item)
        m_store.remove(item->id);
}

// Called when a drag begins. The image and its auditor are captured together, so the later entry
// describes what was dragged even if the item is rescanned or discarded before the drop.
void CaptureEgress::snapshotDragAudit(CaptureItem* item, const QUuid& token)
{
    const auto auditor = m_service.egressAuditor(item);
    if (!auditor || !isShareable(item))
        return;
    const QImage redacted = *item->redacted();
    // With eight drags pending, a ninth pushes out the oldest. If that one is delivered after all,
    // recordDragAudit() finds no snapshot and falls back to the item.
    if (static_cast<int>(m_pendingDragAudits.size()) >= maxPendingDragAudits)
        m_pendingDragAudits.pop_front();
    m_pendingDragAudits.push_back(PendingDragAudit { token,
        [auditor = *auditor, redacted](const QString& name) { auditor(redacted, AuditAction::export_, name); } });
}

void CaptureEgress::recordDragAudit(CaptureItem* item, const QString& fileName, const QUuid& token)
{
    const auto pending = std::find_if(m_pendingDragAudits.begin(), m_pendingDragAudits.end(),
        [&](const PendingDragAudit& entry) { return entry.token == token; });
    if (pending != m_pendingDragAudits.end()) {
        // Moved out first, because erase() destroys the entry that holds it. The entry is gone
        // before the call, so one token cannot record twice from the same snapshot.
        const auto record = std::move(pending->record);
        m_pendingDragAudits.erase(pending);
        record(fileName);
        return;
    }
    // No snapshot under this token: the item's present image is recorded instead, provided it can
    // still be shared.
    if (isShareable(item))
        m_service.record(item, *item->redacted(), AuditAction::export_, fileName);
}

// A token that is not pending matches nothing, so cancelling twice or after delivery does no harm.
void CaptureEgress::cancelDragAudit(const QUuid& token)
{
    std::erase_if(m_pendingDragAudits, [&](const PendingDragAudit& entry) { return entry.token == token; });
}

std::optional<std::chrono::milliseconds> CaptureEgress::overlayTimeout() const
{
    // The setting may be a number or text. Other JSON types leave seconds at 0, which means no
    // automatic dismissal.
    const QJsonValue stored = m_defaults.value(stored::settingOverlayTimeoutSeconds);
    double seconds = 0;
    if (stored.isDouble())
        seconds = stored.toDouble();
    else if (stored.isString())
        seconds = m_defaults.doubleValue(stored::settingOverlayTimeoutSeconds, 0);
    // NaN compares false with 0, so it has to be caught by isfinite().
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    seconds = std::min(seconds, maxOverlayTimeoutSeconds);
    // 2.5 gives 2500 ms and 100000 is cut to 86400 s. 0.0002 would round to 0 ms, so it is raised
    // to 1.
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000)));
}

void CaptureEgress::scheduleAutoDismiss(CaptureItem* item)
{
    if (!item || !(item->scanState() == ScanState::done(0)))
        return;
    const auto delay = overlayTimeout();
    if (!delay)
        return;
    // The card is looked up again when the time comes: one removed, or
    // scanned again, in the meantime is left alone.
    const QUuid id = item->id;
    // A rescan may also end with nothing found, and then the state alone would look unchanged. The
    // generation tells the two scans apart.
    const std::uint64_t generation = m_service.scanGeneration(item);
    const QPointer<CaptureStore> store = m_storeRef;
    const QPointer<CaptureRedactionService> service(&m_service);
    m_scheduler.after(*delay, this, [store, service, id, generation] {
        if (!store || !service)
            return;
        // The callback keeps the ID and not the item, which may have been deleted while the delay
        // ran.
        const CaptureItem* current = store->item(id);
        if (current && current->scanState() == ScanState::done(0) && service->scanGeneration(current) == generation)
            store->remove(id);
    });
}

void CaptureEgress::deleteRecording(RecordingItem* recording)
{
    if (!recording)
        return;
    recording->scan->cancel();
    // The path is copied before the card is removed, since the recording may not survive removal.
    // A URL that is not a local file leaves it empty, and no file is deleted.
    const QString raw = recording->rawURL.isLocalFile() ? recording->rawURL.toLocalFile() : QString();
    m_store.removeRecording(recording->id);
    if (!raw.isEmpty() && m_recordingHandlers.removeRawFile)
        m_recordingHandlers.removeRawFile(raw);
}

void CaptureEgress::reviewRecording(RecordingItem* recording)
{
    // Handlers are optional: until one is set, the request is dropped silently.
    if (recording && m_recordingHandlers.review)
        m_recordingHandlers.review(recording);
}

void CaptureEgress::retryRecordingScan(RecordingItem* recording)
{
    if (recording && m_recordingHandlers.retryScan)
        m_recordingHandlers.retryScan(recording);
}

} // namespace veilbrook
