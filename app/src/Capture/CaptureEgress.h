#pragma once

#include "Capture/CaptureCardActions.h"
#include "Capture/CaptureDesktop.h"
#include "Capture/CaptureRedactionService.h"
#include "Foundation/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace veilbrook {

class AppRouter;
class CaptureItem;
class CaptureStore;
class ClipboardAccess;
class PinWindowManager;
class RecordingItem;
class UserDefaults;

// What the capture cards do with a capture: copy, save, share, pin, open in
// the main window, retry, discard, the audits of drag-outs, and the automatic
// dismissal of clean cards. Only a capture whose scan is done and that has a
// redacted image ever leaves, and only its redacted image; every egress but a
// share writes one audit entry, and only once it happened. GUI thread only.
class CaptureEgress : public QObject {
    Q_OBJECT
public:
    static inline const QString failureTitle = QStringLiteral("Capture failed");
    // Drags started and not yet delivered whose audit facts are kept.
    static constexpr int maxPendingDragAudits = 8;
    // The longest automatic-dismissal delay honoured: one day.
    static constexpr double maxOverlayTimeoutSeconds = 24 * 60 * 60;

    // Asks where to save, proposing a file name; nothing when cancelled.
    using SavePrompt = std::function<std::optional<QString>(const QString& proposedName)>;
    // Offers PNG data to another application under a file name; a sentence
    // for the user when that failed.
    using Sharer = std::function<std::optional<QString>(const QByteArray& png, const QString& fileName)>;

    CaptureEgress(CaptureStore& store, CaptureRedactionService& service, AppRouter& router, UserDefaults& defaults,
        ClipboardAccess& clipboard, PinWindowManager& pins, CaptureDesktop& desktop, Scheduler& scheduler,
        QObject* parent = nullptr);
    ~CaptureEgress() override;

    // The thirteen callbacks of the card panel; each holds this object weakly.
    CaptureCardActions actions();

    // Whether the redacted image reached the clipboard (and was audited).
    bool copy(CaptureItem* item);
    void save(CaptureItem* item);
    void share(CaptureItem* item);
    void pin(CaptureItem* item);
    void openInWorkspace(CaptureItem* item);
    // Scans the item again, unless a scan of it is under way. Schedules no
    // automatic dismissal.
    void retry(CaptureItem* item);
    void discard(CaptureItem* item);
    void snapshotDragAudit(CaptureItem* item, const QUuid& token);
    void recordDragAudit(CaptureItem* item, const QString& fileName, const QUuid& token);
    void cancelDragAudit(const QUuid& token);
    // After the first scan of a capture added to the store: a card whose scan
    // found nothing to paint goes by itself after the user's delay.
    void scheduleAutoDismiss(CaptureItem* item);

    // What the recording cards do beyond removing themselves: the recorder
    // reviews a recording and scans it again; the scratch folder removes a
    // raw movie (refusing anything outside it).
    struct RecordingHandlers {
        std::function<void(RecordingItem*)> review;
        std::function<void(RecordingItem*)> retryScan;
        std::function<void(const QString& path)> removeRawFile;
    };

    // Stops the recording's scan, removes its card and then its raw movie.
    void deleteRecording(RecordingItem* recording);
    void reviewRecording(RecordingItem* recording);
    void retryRecordingScan(RecordingItem* recording);

    // The delay of the automatic dismissal, clamped to a day; nothing when
    // the setting is missing, not a finite number, or not above 0.
    std::optional<std::chrono::milliseconds> overlayTimeout() const;
    // The file name a capture's image is saved, dragged or shared under:
    // its name with ".png", never holding a path separator.
    static QString fileName(const CaptureItem& item);
    int pendingDragAudits() const { return static_cast<int>(m_pendingDragAudits.size()); }

    // The card panel's window, which sharing needs; without one nothing is shared.
    void setCardPanel(QWidget* panel) { m_cardPanel = panel; }
    void setRecordingHandlers(RecordingHandlers handlers) { m_recordingHandlers = std::move(handlers); }
    // Replacements for tests; the defaults use Qt's file dialog and the
    // desktop portal.
    void setSavePrompt(SavePrompt prompt) { m_savePrompt = std::move(prompt); }
    void setSharer(Sharer sharer) { m_sharer = std::move(sharer); }
    // Whether sharing can reach anything; by default whether the session
    // offers the desktop portal, asked once when this is made.
    void setSharingAvailable(bool available) { m_sharingAvailable = available; }
    bool sharingAvailable() const { return m_sharingAvailable; }

private:
    struct PendingDragAudit {
        QUuid token;
        std::function<void(const QString& fileName)> record;
    };

    CaptureStore& m_store;
    QPointer<CaptureStore> m_storeRef;
    CaptureRedactionService& m_service;
    AppRouter& m_router;
    UserDefaults& m_defaults;
    ClipboardAccess& m_clipboard;
    PinWindowManager& m_pins;
    std::deque<PendingDragAudit> m_pendingDragAudits;
    QPointer<QWidget> m_cardPanel;
    RecordingHandlers m_recordingHandlers;
    CaptureDesktop& m_desktop;
    Scheduler& m_scheduler;
    SavePrompt m_savePrompt;
    Sharer m_sharer;
    bool m_sharingAvailable = false;
};

} // namespace veilbrook
