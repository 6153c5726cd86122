#pragma once

#include "Capture/CaptureDesktop.h"
#include "Capture/CaptureStore.h"
#include "CommandLine/CLIHistoryStore.h"
#include "Foundation/AppRouter.h"
#include "Foundation/Scheduler.h"
#include "Recording/RecordingScratchAccess.h"
#include "Shell/StartupKeys.h"
#include "VeilbrookAppKit/AuditStore.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/HistoryStore.h"
#include "VeilbrookKit/SecretKeyStore.h"
#include "Workspace/WorkspaceModel.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace veilbrook {

class CaptureCoordinator;
class CaptureEgress;
class CaptureEngine;
class CaptureOverlayController;
class CaptureRedactionService;
class PinWindowManager;
class ScrollingCaptureController;
class RecordingController;

// The one service container of the process, built once at start-up and kept
// until the process ends. Eager members are built in a fixed order; the
// main-window and capture parts are built on first use. GUI thread only.
class AppServices : public QObject {
    Q_OBJECT
public:
    // The stores are built at once but open when their keys arrive: the
    // keyring is read on a worker thread, so a keyring that is missing,
    // locked or slow never holds up the window. `keyring` defaults to the
    // desktop's.
    explicit AppServices(QObject* parent = nullptr);
    explicit AppServices(KeyringAccess keyring, QObject* parent = nullptr);
    ~AppServices() override;

    // The keys are still being read; the audit trail and the history wait,
    // and so does every egress of the workspace.
    bool keysPending() const { return m_keysPending; }
    // What the keyring said at start-up (meaningful once the keys arrived).
    SecretServiceState keyringState() const { return m_keyringState; }

    AppRouter& router() { return *m_router; }
    AuditStore& audit() { return *m_audit; }
    CLIHistoryStore& cliHistory() { return *m_cliHistory; }
    CaptureStore& captureStore() { return *m_captureStore; }
    HistoryStore& history() { return *m_history; }
    // The current detection stack; replaced by reloadUserRules().
    const DetectionStack& detection() const { return *m_detection; }

    // Rebuilds the detection stack after the user's rules changed and hands it
    // to the parts that exist; builds none of them.
    void reloadUserRules();
    // The one workspace model, built on first use with the detection stack.
    WorkspaceModel& workspace();
    // The still-capture part, built on first use in this order: the capture
    // engine, the capture store (there since start-up), the scan service,
    // the coordinator with its picker, and the card actions.
    CaptureCoordinator& capture();
    // The scrolling capture, built on first use over the still-capture part
    // (built first when needed); it hands its stitched page to the coordinator.
    ScrollingCaptureController& scrolling();
    ScrollingCaptureController* scrollingIfBuilt() const { return m_scrolling.get(); }
    // The scan service and the card actions; absent until capture() was first called.
    CaptureRedactionService* captureRedactor() const { return m_captureRedactor.get(); }
    CaptureEgress* captureEgress() const { return m_captureEgress.get(); }
    // The recorder, built with the capture part (on first use of either),
    // with its own capture engine, the capture store, the router and the
    // current detection engine; its cards are the capture part's.
    RecordingController& recording();
    RecordingController* recordingIfBuilt() const { return m_recording.get(); }
    // The folder of raw recordings.
    const RecordingScratchAccess& recordingScratch() const { return m_recordingScratch; }
    // The card panel over the capture store; absent until capture() was first called.
    CaptureOverlayController* cardPanel() const { return m_cardPanel.get(); }
    // What brings the main window forward (making it when needed) before a
    // card's capture is opened there.
    void setMainWindowRaiser(std::function<void()> raiser);
    // What the capture flows ask of the window system.
    SystemCaptureDesktop& captureDesktop();

    // The names of the members in the order they were built (for diagnostics and tests).
    const QStringList& buildOrder() const { return m_buildOrder; }

    // Termination: writes what is pending and saves what exists; builds
    // nothing. While the keys are still being read and something is waiting
    // to be written, waits up to `keyWait` for them (the history cannot be
    // sealed without its key); after that what waited is lost, and a warning
    // says so.
    void prepareForTermination(std::chrono::milliseconds keyWait = std::chrono::seconds(5));
    // The window stopped being the active one: the same writes, made only
    // when something changed.
    void saveChangedHistory();

signals:
    // The keys were read (or found missing); the stores are open.
    void keysArrived();

private:
    void buildRecording();
    void readKeys();
    void adoptKeys(const StartupKeys& keys);

    QStringList m_buildOrder;
    KeyringAccess m_keyring;
    std::shared_ptr<PrefetchedKeyStore> m_keys;
    bool m_keysPending = true;
    SecretServiceState m_keyringState = SecretServiceState::unknown;
    std::unique_ptr<AppRouter> m_router;
    std::unique_ptr<AuditStore> m_audit;
    std::unique_ptr<CLIHistoryStore> m_cliHistory;
    // The one desktop and the one clock of the capture flows, the card
    // actions and the workspace.
    std::unique_ptr<SystemCaptureDesktop> m_captureDesktop;
    std::shared_ptr<TimerScheduler> m_scheduler = std::make_shared<TimerScheduler>();
    std::unique_ptr<CaptureStore> m_captureStore;
    std::unique_ptr<HistoryStore> m_history;
    std::optional<DetectionStack> m_detection;
    std::unique_ptr<WorkspaceModel> m_workspace;
    std::shared_ptr<CaptureEngine> m_captureEngine;
    std::unique_ptr<CaptureRedactionService> m_captureRedactor;
    std::unique_ptr<PinWindowManager> m_pins;
    std::unique_ptr<CaptureCoordinator> m_capture;
    std::unique_ptr<CaptureEgress> m_captureEgress;
    std::unique_ptr<ScrollingCaptureController> m_scrolling;
    RecordingScratchAccess m_recordingScratch = RecordingScratchAccess::system();
    std::unique_ptr<RecordingController> m_recording;
    std::unique_ptr<CaptureOverlayController> m_cardPanel;
};

} // namespace veilbrook
