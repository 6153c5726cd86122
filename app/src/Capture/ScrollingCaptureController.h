#pragma once

#include "Capture/CaptureDesktop.h"
#include "Capture/CaptureRegionOutline.h"
#include "Capture/FocusHandoff.h"
#include "Capture/ScrollingHUDController.h"
#include "Capture/SelectionPicker.h"
#include "Foundation/Scheduler.h"
#include "VeilbrookAppKit/FrameAccumulator.h"
#include "VeilbrookPlatform/ScreenSource.h"

#include <QImage>
#include <QJsonValue>
#include <QObject>
#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace veilbrook {

class CaptureEngine;
class UserDefaults;

// Captures a page longer than the screen: the user picks an area (or a
// window) once; then that area is grabbed again and again at the set
// interval while the user scrolls the other application, only the frames in
// which something moved are kept, and Stitch joins them into one tall
// picture that goes to the capture coordinator, which scans it and opens it
// in the main window. A floating panel shows the count and carries Stitch; an
// outline marks the area. Grabs and the stitching run off the GUI thread, one
// grab at a time; everything else runs on the GUI thread.
class ScrollingCaptureController : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, selecting, capturing, finishing };
    Q_ENUM(Phase)

    static constexpr std::chrono::milliseconds defaultInterval { 350 };
    static constexpr std::chrono::milliseconds shortestInterval { 100 };
    static constexpr std::chrono::milliseconds longestInterval { 60'000 };
    // The pause after the panel and the outline appear, before the first grab.
    static constexpr std::chrono::milliseconds settleDelay { 80 };

    static inline const QString failureTitle = QStringLiteral("Scrolling capture failed");

    struct Dependencies {
        UserDefaults& defaults;
        std::shared_ptr<CaptureEngine> engine;
        std::unique_ptr<SelectionPicker> picker;
        CaptureDesktop& desktop;
        Scheduler& scheduler;
        // Takes the stitched picture and the captured application's name;
        // calls `done` once the picture was stored, scanned and opened.
        std::function<void(const QImage& image, const std::optional<QString>& app, std::function<void()> done)>
            handOver;
        int frameCap = FrameAccumulator::defaultCap;
        std::int64_t pixelBudget = FrameAccumulator::defaultPixelBudget;
    };

    explicit ScrollingCaptureController(Dependencies dependencies, QObject* parent = nullptr);
    ~ScrollingCaptureController() override;

    // From idle: lets the user pick the area, then captures. While capturing:
    // stops, stitches and hands the picture on. Ignored while the area is
    // being picked or the capture is finishing. Returns at once.
    void toggle();

    Phase phase() const { return m_phase; }
    // Frames kept so far in the running capture.
    int frameCount() const { return m_frameCount; }
    // The application the capture is recorded as coming from.
    const std::optional<QString>& sourceApp() const { return m_sourceApp; }

    ScrollingHUDController& hud() { return m_hud; }
    CaptureRegionOutline& outline() { return m_outline; }

    // The time between the end of one grab and the start of the next, from
    // the stored "veilbrook.scrollingIntervalMS": a whole number of
    // milliseconds, 100 to 60 000; missing, not a whole number, not finite,
    // or 0 and below: 350 ms.
    static std::chrono::milliseconds interval(const QJsonValue& stored);

    // The display and the display-local rectangle a selection stands for: an
    // area as chosen; a window's frame on the first display (in listing
    // order) it touches, relative to that display and not clipped to it.
    // None when the window is gone or on no display.
    struct Region {
        std::uint32_t displayID = 0;
        QRectF rect;
    };
    static std::optional<Region> region(const SelectionResult& result, const ShareableContent& content);

    // The alerts' texts (titled "Scrolling capture failed").
    static QString stitchFailedText();
    static QString tooTallText();
    static QString noFramesText();

signals:
    void phaseChanged(Phase phase);
    void frameCountChanged(int frameCount);

private:
    struct Capture;
    struct Frames;

    void setPhase(Phase phase);
    void setFrameCount(int count);
    void begin();
    void picked(const ShareableContent& content, const std::optional<SelectionResult>& result);
    void restoreFocus();
    void startCapturing(const ShareableContent& content, const Region& area);
    void afterSettle(std::uint64_t run, const Region& area);
    void grabNext(std::uint64_t run);
    void finish();
    void endCapture();
    bool current(std::uint64_t run) const { return run == m_run && m_phase == Phase::capturing; }

    UserDefaults& m_defaults;
    std::shared_ptr<CaptureEngine> m_engine;
    std::unique_ptr<SelectionPicker> m_picker;
    std::function<void(const QImage&, const std::optional<QString>&, std::function<void()>)> m_handOver;
    int m_frameCap;
    std::int64_t m_pixelBudget;
    CaptureDesktop& m_desktop;
    Scheduler& m_scheduler;

    Phase m_phase = Phase::idle;
    int m_frameCount = 0;
    ScrollingHUDController m_hud;
    CaptureRegionOutline m_outline;
    std::shared_ptr<Frames> m_frames;
    std::shared_ptr<Capture> m_capture;
    std::optional<RunningApplication> m_returnTo;
    std::optional<QString> m_sourceApp;
    // Grabs of the running capture that gave no picture.
    int m_failedGrabs = 0;
    // Every capture, and every stop, starts a new run; work of an older run
    // finds itself stale and ends.
    std::uint64_t m_run = 0;
};

} // namespace veilbrook
