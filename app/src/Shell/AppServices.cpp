#include "Shell/AppServices.h"

#include "Capture/CaptureCoordinator.h"
#include "Capture/CaptureEgress.h"
#include "Capture/CaptureEngine.h"
#include "Capture/CaptureRedactionService.h"
#include "Capture/PinWindowManager.h"
#include "Capture/ScrollingCaptureController.h"
#include "Capture/SelectionPicker.h"
#include "Cards/CaptureOverlayController.h"
#include "Foundation/ClipboardAccess.h"
#include "Recording/RecordingController.h"
#include "Recording/RecordingSession.h"
#include "Settings/WatermarkStore.h"
#include "Shell/RedactHUD.h"
#include "VeilbrookAppKit/DetectionStack.h"
#include "VeilbrookAppKit/KeychainAuditAnchor.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QLoggingCategory>
#include <QPromise>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcServices, "com.quorvat.veilbrook.services", QtInfoMsg)

namespace {
void noteBuilt(QStringList& order, const char* member)
{
    order << QString::fromLatin1(member);
    qCDebug(lcServices) << "built" << member;
}

// Keyring reads still running on their own threads. A process that exits
// while one is inside the keyring or crypto libraries tears them down under
// it and crashes on the way out, so the services wait a little for them when
// they end; a keyring that never answers holds that up only so long.
struct KeyringReads {
    std::mutex lock;
    std::condition_variable done;
    int running = 0;
};

KeyringReads& keyringReads()
{
    static auto* reads = new KeyringReads; // never destroyed: a late read may still finish
    return *reads;
}
} // namespace

AppServices::AppServices(QObject* parent)
    : AppServices(KeyringAccess::system(), parent)
{
}

AppServices::AppServices(KeyringAccess keyring, QObject* parent)
    : QObject(parent)
    , m_keyring(std::move(keyring))
{
    m_keys = std::make_shared<PrefetchedKeyStore>();
    m_router = std::make_unique<AppRouter>();
    noteBuilt(m_buildOrder, "router");
    // The audit store reads, migrates and verifies its file once its key and
    // anchor have come from the keyring (adoptKeys).
    m_audit = std::make_unique<AuditStore>(AuditStore::OpenLater {}, std::nullopt);
    noteBuilt(m_buildOrder, "audit");
    m_cliHistory = std::make_unique<CLIHistoryStore>();
    noteBuilt(m_buildOrder, "cliHistory");
    m_captureStore = std::make_unique<CaptureStore>();
    noteBuilt(m_buildOrder, "captureStore");
    // Loaded when its key arrives.
    m_history = std::make_unique<HistoryStore>();
    // Sealing and writing the history never holds the window.
    m_history->writeAside();
    noteBuilt(m_buildOrder, "history");
    m_detection.emplace(DetectionStack::make(true));
    noteBuilt(m_buildOrder, "detection");
    readKeys();
}

void AppServices::readKeys()
{
    // A thread of its own rather than the shared pool: a keyring that never
    // answers must not hold up quitting, which waits for the pool's work.
    auto promise = std::make_shared<QPromise<StartupKeys>>();
    auto* watcher = new QFutureWatcher<StartupKeys>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QList<StartupKeys> results = watcher->future().results();
        adoptKeys(results.isEmpty() ? StartupKeys {} : results.front());
    });
    watcher->setFuture(promise->future());
    promise->start();
    KeyringReads& reads = keyringReads();
    {
        const std::lock_guard held(reads.lock);
        ++reads.running;
    }
    try {
        std::thread([promise, access = m_keyring, &reads]() noexcept {
            StartupKeys keys;
            try {
                keys = readStartupKeys(access);
            } catch (const std::exception&) {
                keys.anchor = { std::nullopt, true };
            }
            promise->addResult(std::move(keys));
            promise->finish();
            const std::lock_guard held(reads.lock);
            --reads.running;
            reads.done.notify_all();
        }).detach();
    } catch (...) {
        const std::lock_guard held(reads.lock);
        --reads.running;
        throw;
    }
}

void AppServices::adoptKeys(const StartupKeys& keys)
{
    m_keyringState = keys.keyring;
    m_keys->resolve(keys);
    qCInfo(lcServices) << "keys arrived:" << keys.keys.size() << "of" << StartupKeys::accounts().size();
    m_audit->open(m_keys,
        std::make_shared<PrefetchedAuditAnchor>(keys.anchor,
            std::make_shared<KeychainAuditAnchor>(m_keyring.store, m_keyring.anchorService, m_keyring.anchorAccount),
            keys.keyringAnswered()));
    std::optional<QByteArray> historyKey;
    if (const auto it = keys.keys.constFind(stored::historyKeyAccount); it != keys.keys.constEnd())
        historyKey = *it;
    m_history->adoptKey(historyKey);
    // The workspace applied the retention to an empty history when it was
    // built; the sessions read now get the same rule.
    m_history->applyRetention(int(UserDefaults::standard().integerValue(stored::settingHistoryRetentionDays, 0)),
        QDateTime::currentDateTimeUtc());
    m_keysPending = false;
    if (m_workspace)
        m_workspace->setAwaitingKeys(false);
    emit keysArrived();
}

AppServices::~AppServices()
{
    KeyringReads& reads = keyringReads();
    std::unique_lock held(reads.lock);
    reads.done.wait_for(held, std::chrono::seconds(2), [&reads] { return reads.running == 0; });
}

void AppServices::reloadUserRules()
{
    m_detection.emplace(DetectionStack::make(true));
    if (m_workspace)
        m_workspace->adopt(*m_detection);
    if (m_captureRedactor)
        m_captureRedactor->setDetection(m_detection->engine, m_detection->userRules.diagnostics);
    if (m_recording)
        m_recording->setDetectionEngine(m_detection->engine.requiringEveryDetector());
}

RecordingController& AppServices::recording()
{
    // The recorder comes with the capture part: its cards and their actions
    // are made there.
    if (!m_recording)
        capture();
    return *m_recording;
}

void AppServices::buildRecording()
{
    UserDefaults& defaults = UserDefaults::standard();
    // A recording's scan is taken over by the window's clip review, which
    // trusts only a scan that every detector finished.
    DetectionEngine scanEngine = m_detection->engine.requiringEveryDetector();
    m_recording = std::make_unique<RecordingController>(RecordingController::Dependencies { .store = *m_captureStore,
        .router = *m_router,
        .defaults = defaults,
        .engine = std::make_shared<CaptureEngine>(defaults),
        .desktop = captureDesktop(),
        .scheduler = *m_scheduler,
        .makeSession = makeX11RecordingSession,
        .scratch = m_recordingScratch,
        .detectionEngine = std::move(scanEngine),
        .sampler = {},
        .firstFrame = {} });
    noteBuilt(m_buildOrder, "recording");
}

CaptureCoordinator& AppServices::capture()
{
    if (m_capture)
        return *m_capture;
    UserDefaults& defaults = UserDefaults::standard();
    m_captureEngine = std::make_shared<CaptureEngine>(defaults);
    noteBuilt(m_buildOrder, "captureEngine");
    ClipboardAccess& clipboard = ClipboardAccess::system();
    m_captureRedactor = std::make_unique<CaptureRedactionService>(
        *m_detection, *m_history, *m_audit, defaults,
        [] {
            const WatermarkStore& store = WatermarkStore::shared();
            return Watermark::Content { store.logo(), store.text() };
        },
        clipboard);
    noteBuilt(m_buildOrder, "captureRedactor");
    buildRecording();
    m_pins = std::make_unique<PinWindowManager>(clipboard);
    // The coordinator reaches the card actions, made right after it, through
    // its follow-up callbacks.
    m_capture = std::make_unique<CaptureCoordinator>(CaptureCoordinator::Dependencies { .store = *m_captureStore,
        .defaults = defaults,
        .engine = m_captureEngine,
        .picker = makeSelectionPicker(*m_captureEngine),
        .scanner = *m_captureRedactor,
        .desktop = captureDesktop(),
        .scheduler = *m_scheduler,
        .followUp = { .scheduleAutoDismiss =
                          [this](CaptureItem* item) {
                              if (m_captureEgress)
                                  m_captureEgress->scheduleAutoDismiss(item);
                          },
            .openInWorkspace =
                [this](CaptureItem* item) {
                    if (m_captureEgress)
                        m_captureEgress->openInWorkspace(item);
                },
            .showCopiedPanel = [](int count) { RedactHUD::shared().showCopied(count); },
            .showFailedPanel = [] { RedactHUD::shared().showCaptureFailed(); } } });
    noteBuilt(m_buildOrder, "capture");
    m_captureEgress = std::make_unique<CaptureEgress>(
        *m_captureStore, *m_captureRedactor, *m_router, defaults, clipboard, *m_pins, captureDesktop(), *m_scheduler);
    noteBuilt(m_buildOrder, "captureActions");
    // The recording cards' actions go to the recorder.
    RecordingController& recorder = *m_recording;
    m_captureEgress->setRecordingHandlers(CaptureEgress::RecordingHandlers {
        .review = [&recorder](RecordingItem* item) { recorder.review(item); },
        .retryScan = [&recorder](RecordingItem* item) { recorder.startScan(item); },
        .removeRawFile = m_recordingScratch.remove,
    });
    m_cardPanel = std::make_unique<CaptureOverlayController>(*m_captureStore, m_captureEgress->actions());
    if (m_cardPanel->panel())
        m_captureEgress->setCardPanel(m_cardPanel->panel());
    connect(m_cardPanel.get(), &CaptureOverlayController::panelCreated, m_captureEgress.get(),
        [egress = m_captureEgress.get()](QWidget* panel) { egress->setCardPanel(panel); });
    noteBuilt(m_buildOrder, "cardPanel");
    return *m_capture;
}

ScrollingCaptureController& AppServices::scrolling()
{
    if (m_scrolling)
        return *m_scrolling;
    CaptureCoordinator& coordinator = capture();
    UserDefaults& defaults = UserDefaults::standard();
    m_scrolling = std::make_unique<ScrollingCaptureController>(ScrollingCaptureController::Dependencies {
        .defaults = defaults,
        .engine = m_captureEngine,
        .picker = makeSelectionPicker(*m_captureEngine),
        .desktop = captureDesktop(),
        .scheduler = *m_scheduler,
        .handOver = [&coordinator](const QImage& image, const std::optional<QString>& app, std::function<void()> done) {
            coordinator.ingestScrollingAndOpen(image, app, std::move(done));
        } });
    noteBuilt(m_buildOrder, "scrolling");
    return *m_scrolling;
}

void AppServices::setMainWindowRaiser(std::function<void()> raiser)
{
    captureDesktop().setMainWindowRaiser(std::move(raiser));
}

SystemCaptureDesktop& AppServices::captureDesktop()
{
    if (!m_captureDesktop)
        m_captureDesktop = std::make_unique<SystemCaptureDesktop>(UserDefaults::standard());
    return *m_captureDesktop;
}

WorkspaceModel& AppServices::workspace()
{
    if (!m_workspace) {
        WorkspaceEnvironment environment;
        environment.keyStore = m_keys;
        environment.scheduler = m_scheduler;
        environment.watermark = [] {
            const WatermarkStore& store = WatermarkStore::shared();
            return Watermark::Content { store.logo(), store.text() };
        };
        m_workspace = std::make_unique<WorkspaceModel>(*m_history, *m_audit, *m_detection, std::move(environment));
        connect(&WatermarkStore::shared(), &WatermarkStore::didChange, m_workspace.get(),
            &WorkspaceModel::watermarkChanged);
        m_workspace->setAwaitingKeys(m_keysPending);
        m_buildOrder << QStringLiteral("workspace");
    }
    return *m_workspace;
}

void AppServices::prepareForTermination(std::chrono::milliseconds keyWait)
{
    if (m_workspace)
        m_workspace->flushPendingHistory();
    if (m_keysPending && m_history->hasUnsavedChanges()) {
        // The keyring is still being asked: give it a moment, answering only
        // its reply and the timer, so the sessions of this run are sealed
        // with their key rather than dropped.
        QEventLoop wait;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &wait, &QEventLoop::quit);
        connect(this, &AppServices::keysArrived, &wait, &QEventLoop::quit);
        timer.start(keyWait);
        if (m_keysPending)
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        if (m_keysPending)
            qCWarning(lcServices) << "the keyring did not answer before quitting; this run's history is not saved";
    }
    m_history->save();
    // The process ends only once the history and its clips are on the disk.
    m_history->finishWrites();
}

void AppServices::saveChangedHistory()
{
    if (m_workspace)
        m_workspace->flushPendingHistory();
    m_history->saveIfChanged();
}

} // namespace veilbrook
