#pragma once

#include "Capture/CaptureDesktop.h"
#include "Capture/CaptureMode.h"
#include "Capture/CaptureStore.h"
#include "Capture/FocusHandoff.h"
#include "Capture/SelectionPicker.h"
#include "Foundation/Scheduler.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace veilbrook {

class CaptureEngine;
class CaptureScanner;
class UserDefaults;

// Carries a still capture from the request to a scanned, redacted card: lists
// the screen, lets the user pick (area, window) or counts down (timed full
// screen), grabs through the engine off the GUI thread, hands the focus back,
// plays the shutter, makes the capture item, adds it to the store (unless
// cards are off), has it scanned and follows up. Every step runs on the GUI
// thread as a continuation of the one before; nothing here blocks it. The
// unredacted image lives in memory only. GUI thread only.
class CaptureCoordinator : public QObject {
    Q_OBJECT
public:
    using Mode = CaptureMode;

    // What the flow uses of the card panel's actions.
    struct FollowUp {
        // The card of a clean capture goes away by itself after a while.
        std::function<void(CaptureItem*)> scheduleAutoDismiss;
        // The main window adopts the capture and its card goes.
        std::function<void(CaptureItem*)> openInWorkspace;
        // The result panel of a capture made while cards are off: the count
        // of an automatic copy, or that the capture could not be scanned.
        std::function<void(int count)> showCopiedPanel;
        std::function<void()> showFailedPanel;
    };

    static inline const QString failureTitle = QStringLiteral("Capture failed");
    static inline const QString failureText = QStringLiteral("Something went wrong taking that capture. Try again.");
    // The settle time before a fresh screenshot, so that the picker's own
    // windows have left the screen.
    static constexpr std::chrono::milliseconds settleDelay { 80 };

    struct Dependencies {
        CaptureStore& store;
        UserDefaults& defaults;
        std::shared_ptr<CaptureEngine> engine;
        std::unique_ptr<SelectionPicker> picker;
        CaptureScanner& scanner;
        CaptureDesktop& desktop;
        Scheduler& scheduler;
        FollowUp followUp;
    };

    explicit CaptureCoordinator(Dependencies dependencies, QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    // Starts a capture on the next turn of the event loop and returns at once.
    // A delay above 0 counts down before a full-screen capture (whole
    // seconds, 1 to 60). An area or window request while a pick is running
    // ends at once, silently, and leaves that pick alone.
    void beginCapture(Mode mode, double delaySeconds);

    // Makes, stores, scans and follows up one capture.
    void ingest(
        const QImage& image, CaptureKind kind, const std::optional<QString>& app, bool exclusionListUnreadable = false);
    // The stitched image of a scrolling capture: always stored, then opened
    // in the main window once scanned. `onScanned` runs once the scan ended,
    // whether or not the card is still there.
    void ingestScrollingAndOpen(
        const QImage& image, const std::optional<QString>& app, std::function<void()> onScanned = {});

    // "Capture " or "Scrolling Capture " and the date and time; never holds a
    // path separator or a control character, so it can name a file.
    static QString captureName(CaptureKind kind, const QDateTime& at);
    // The whole seconds a delay counts down: rounded, 1 to 60; nothing for a
    // delay of 0 or less, or one that is not a number.
    static std::optional<int> countdownSeconds(double delaySeconds);

    // Whether an area or window pick is under way.
    bool picking() const { return m_picking; }
    SelectionPicker& picker() { return *m_picker; }

private:
    struct Run;

    void run(Mode mode, double delaySeconds);
    void listContent(std::function<void(std::optional<ShareableContent>)> then);
    void pick(const std::shared_ptr<Run>& run);
    void picked(const std::shared_ptr<Run>& run, const std::optional<SelectionResult>& result);
    void captureAfterPause(const std::shared_ptr<Run>& run, const SelectionResult& result);
    void shootFullScreen(const std::shared_ptr<Run>& run);
    void handFocusBack(const Run& run);
    void grab(std::function<QImage()> work, std::function<void(QImage)> then);
    void scanAndFollowUp(CaptureItem* item, bool added, bool openAfterwards, std::function<void()> onScanned = {});
    bool exclusionListUnreadable() const;

    CaptureStore& m_store;
    UserDefaults& m_defaults;
    std::shared_ptr<CaptureEngine> m_engine;
    std::unique_ptr<SelectionPicker> m_picker;
    CaptureScanner& m_scanner;
    CaptureDesktop& m_desktop;
    Scheduler& m_scheduler;
    FollowUp m_followUp;
    bool m_picking = false;
};

} // namespace veilbrook
