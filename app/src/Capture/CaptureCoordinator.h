#pragma once

#include "Capture/CaptureMode.h"
#include "Capture/CaptureStore.h"
#include "Capture/FocusHandoff.h"
#include "Capture/SelectionPicker.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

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
    };

    // The window system and the user-facing side of the flow; the system's
    // by default (systemEnvironment), fakes in tests.
    struct Environment {
        // Calls `then` once 0.08 s have passed on the monotonic clock.
        std::function<void(std::function<void()> then)> pause;
        // Counts down `seconds` in the countdown panel; `done` learns whether
        // the whole countdown ran (false when another countdown replaced it).
        std::function<void(int seconds, std::function<void(bool completed)> done)> countdown;
        // The frontmost application other than this one.
        std::function<std::optional<QString>()> frontmostApp;
        // The application to return the focus to after a pick.
        std::function<std::optional<RunningApplication>()> handBackTarget;
        std::function<void(const std::optional<RunningApplication>&)> yieldFocus;
        // The display the pointer is on, among the listed ones.
        std::function<std::optional<ScreenDisplay>(const ShareableContent&)> displayUnderMouse;
        std::function<void()> playShutter;
        // The modal alerts: the screen could not be listed at all; any other failure.
        std::function<void()> presentPermissionGuidance;
        std::function<void()> presentFailure;
        // The result panel of a capture made while cards are off: the count
        // of an automatic copy, or that the capture could not be scanned.
        std::function<void(int count)> showCopiedPanel;
        std::function<void()> showFailedPanel;
        std::function<QDateTime()> now;
    };

    struct Dependencies {
        CaptureStore& store;
        UserDefaults& defaults;
        std::shared_ptr<CaptureEngine> engine;
        std::unique_ptr<SelectionPicker> picker;
        CaptureScanner& scanner;
        FollowUp followUp;
    };

    CaptureCoordinator(Dependencies dependencies, Environment environment, QObject* parent = nullptr);
    ~CaptureCoordinator() override;

    // The system's side: the countdown panel, the shutter, the focus
    // hand-back, the pointer's screen and the modal alerts. The two result
    // panels are left empty for the shell to fill.
    static Environment systemEnvironment(UserDefaults& defaults);

    // Starts a capture on the next turn of the event loop and returns at once.
    // A delay above 0 counts down before a full-screen capture (whole
    // seconds, 1 to 60). An area or window request while a pick is running
    // ends at once, silently, and leaves that pick alone.
    void beginCapture(Mode mode, double delaySeconds);

    // Makes, stores, scans and follows up one capture.
    // `windowAreas`: a whole display's windows, in the image's pixels, front to back.
    void ingest(const QImage& image, CaptureKind kind, const std::optional<QString>& app,
        bool exclusionListUnreadable = false, std::vector<QRect> windowAreas = {});
    // The stitched image of a scrolling capture: always stored, then opened
    // in the main window once scanned. `onScanned` runs once the scan ended,
    // whether or not the card is still there.
    void ingestScrollingAndOpen(
        const QImage& image, const std::optional<QString>& app, std::function<void()> onScanned = {});

    // "Capture " or "Scrolling Capture " and the date and time; never holds a
    // path separator or a control character, so it can name a file.
    static QString captureName(CaptureKind kind, const QDateTime& at);
    // The display of `content` whose name is `screenName` (the screen under
    // the pointer), else the first display; with no screen at all, the first
    // display; none when nothing is listed.
    static std::optional<ScreenDisplay> displayNamed(
        const ShareableContent& content, const std::optional<QString>& screenName);
    // The same for the Qt screen under the pointer.
    static std::optional<ScreenDisplay> displayUnderMouse(const ShareableContent& content);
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
    FollowUp m_followUp;
    Environment m_env;
    bool m_picking = false;
};

} // namespace veilbrook
