/*
 * Runs a capture as a state machine on the GUI thread: idle, selecting, capturing, finishing, then
 * idle again. A pick gives a display-local region, the screen content is read afresh after a short
 * delay, and each grab's result schedules the next grab until the accumulator is full or the
 * capture stops. Workers and the GUI thread share the kept frames under one lock, and closing them
 * ends what a late grab can add. Callbacks carry the run number they were started with and drop
 * out when it has moved on. Stopping takes the frames, stitches them on a worker and passes the
 * picture to the hand-over function.
 */
#include "Capture/ScrollingCaptureController.h"

#include "Capture/CaptureEngine.h"
#include "Capture/CaptureSettings.h"
#include "Capture/SelectionOverlayController.h"
#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/ScrollingStitcher.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcScrollingCapture, "com.quorvat.veilbrook.scrollingcapture", QtInfoMsg)

namespace {

// What one grab left behind: whether it failed, and the accumulator's count
// and fullness afterwards.
struct GrabOutcome {
    bool failed = false;
    int count = 0;
    bool full = false;
};

} // namespace

// The frames of the running capture. A grab on a worker offers its frame
// while the GUI thread may be closing the capture: once closed, nothing more
// is added.
struct ScrollingCaptureController::Frames {
    Frames(int cap, std::int64_t budget)
        : accumulator(cap, FrameAccumulator::defaultMoveThreshold, budget)
    {
    }
    // Guards both the accumulator and the closed flag; hold it for any access to either, since a
    // worker may be adding a frame.
    std::mutex lock;
    FrameAccumulator accumulator;
    bool closed = false;
};

// What every grab of one capture uses, fixed when grabbing starts.
struct ScrollingCaptureController::Capture {
    ShareableContent content;
    ScreenDisplay display;
    QRectF rect;
    bool showsCursor = false;
    std::chrono::milliseconds interval = defaultInterval;
};

// The defaults, desktop and scheduler are kept as references, so they must outlive the controller.
ScrollingCaptureController::ScrollingCaptureController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_defaults(dependencies.defaults)
    , m_engine(std::move(dependencies.engine))
    , m_picker(std::move(dependencies.picker))
    , m_handOver(std::move(dependencies.handOver))
    , m_frameCap(dependencies.frameCap)
    , m_pixelBudget(dependencies.pixelBudget)
    , m_desktop(dependencies.desktop)
    , m_scheduler(dependencies.scheduler)
{
}

ScrollingCaptureController::~ScrollingCaptureController()
{
    // A grab still running finds the frames closed and adds nothing.
    if (m_frames) {
        // A running grab holds its own shared pointer to the frames, so the lock outlives the
        // controller. Taking it here waits out a frame that is just being added.
        const std::lock_guard held(m_frames->lock);
        m_frames->closed = true;
    }
}

QString ScrollingCaptureController::stitchFailedText()
{
    return QStringLiteral("Couldn't stitch those frames. Try again, scrolling a little more slowly.");
}

QString ScrollingCaptureController::tooTallText()
{
    return QStringLiteral("The stitched page would be too large to redact. Try again, capturing a shorter stretch "
                          "of the page.");
}

QString ScrollingCaptureController::noFramesText()
{
    return QStringLiteral("Couldn't take any frames of that area. Try again.");
}

std::chrono::milliseconds ScrollingCaptureController::interval(const QJsonValue& stored)
{
    if (!stored.isDouble())
        return defaultInterval;
    const double value = stored.toDouble();
    // These fall back to the default instead of being rounded or clamped: 250.5 and -5 both give
    // 350 ms.
    if (!std::isfinite(value) || value <= 0 || value != std::floor(value))
        return defaultInterval;
    // Clamping happens while the value is still a double, so that even 1e300 fits the cast below.
    // 50 becomes 100, and 90000 becomes 60000.
    const double clamped = std::clamp(value, double(shortestInterval.count()), double(longestInterval.count()));
    return std::chrono::milliseconds(static_cast<std::int64_t>(clamped));
}

std::optional<ScrollingCaptureController::Region> ScrollingCaptureController::region(
    const SelectionResult& result, const ShareableContent& content)
{
    // An area's rectangle is passed on untouched as display-local; only window frames need the
    // translation below.
    if (result.kind == SelectionResult::Kind::area)
        return Region { result.displayID, result.rect };
    for (const ScreenWindow& window : content.windows) {
        if (window.windowID != result.windowID)
            continue;
        // A window whose left edge is at x 2000, on a display starting at x 1920, gets a rectangle
        // starting at x 80.
        for (const ScreenDisplay& display : content.displays)
            if (display.bounds.intersects(window.frame))
                return Region { display.displayID, window.frame.translated(-display.bounds.topLeft()) };
        return std::nullopt;
    }
    return std::nullopt;
}

void ScrollingCaptureController::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    // The new phase is stored before the signal goes out, so a directly connected slot that calls
    // phase() already sees it.
    m_phase = phase;
    emit phaseChanged(phase);
}

void ScrollingCaptureController::setFrameCount(int count)
{
    if (count == m_frameCount)
        return;
    m_frameCount = count;
    emit frameCountChanged(count);
}

void ScrollingCaptureController::toggle()
{
    QPointer<ScrollingCaptureController> self(this);
    switch (m_phase) {
    case Phase::idle:
        // The phase changes before begin() is queued, so a second toggle() arriving before begin()
        // runs is ignored.
        setPhase(Phase::selecting);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->begin();
        });
        return;
    case Phase::capturing:
        // The phase stays at capturing until the timer fires. Two quick toggles therefore queue
        // finish() twice, and the second call returns at its phase check.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->finish();
        });
        return;
    case Phase::selecting:
    case Phase::finishing:
        return;
    }
}

void ScrollingCaptureController::begin()
{
    // Forgets the previous capture's application, so its name can't be attached to this one.
    m_sourceApp.reset();
    if (SelectionOverlayController::anySelectionRunning()) {
        // Another capture is picking; this one ends as a cancelled pick
        // would, leaving that pick's focus alone.
        qCInfo(lcScrollingCapture) << "a selection is already running; the scrolling capture ends";
        setPhase(Phase::idle);
        return;
    }
    const std::uint64_t run = ++m_run;
    runInBackground(
        this, [engine = m_engine] { return engine->currentContent(); },
        [this, run](Outcome<ShareableContent>& outcome) {
            if (run != m_run || m_phase != Phase::selecting)
                return;
            if (!outcome.succeeded()) {
                setPhase(Phase::idle);
                m_desktop.presentPermissionGuidance(CaptureDesktop::ScreenUse::capture);
                return;
            }
            // Noted before the picker opens; restoreFocus() falls back on it when the picker names
            // no application.
            m_returnTo = m_desktop.handBackTarget();
            // Shared with the picker's callback, so the list outlives this function and picked()
            // resolves a window ID against the same list the picker was given.
            auto content = std::make_shared<ShareableContent>(std::move(outcome.value()));
            QPointer<ScrollingCaptureController> self(this);
            m_picker->select(SelectionMode::area, *content, [self, content](std::optional<SelectionResult> result) {
                if (self)
                    self->picked(*content, result);
            });
        });
}

// Every way out of here gives the focus back, whether the pick was cancelled, came too late, or
// led to a region.
void ScrollingCaptureController::picked(const ShareableContent& content, const std::optional<SelectionResult>& result)
{
    // The picker's still of the display is not used here: dropped at once,
    // so no unredacted screen stays in memory until the next pick.
    m_picker->takeAreaFrame();
    if (!result) {
        setPhase(Phase::idle);
        restoreFocus();
        return;
    }
    if (m_phase != Phase::selecting) {
        restoreFocus();
        return;
    }
    const std::optional<Region> chosen = region(*result, content);
    if (!chosen) {
        setPhase(Phase::idle);
        restoreFocus();
        return;
    }
    // The user scrolls the other application, so it gets the focus back first.
    restoreFocus();
    startCapturing(content, *chosen);
}

void ScrollingCaptureController::restoreFocus()
{
    // The application the picker reports wins over the one noted in begin(). Both are used up
    // here, so neither carries over into a later capture.
    std::optional<RunningApplication> target = m_picker->takeLastActivatedApp();
    if (!target)
        target = m_returnTo;
    m_returnTo.reset();
    // Focus is yielded even without a target. The name is recorded only when that succeeds for a
    // known application; otherwise the source stays unset and afterSettle() asks for the frontmost
    // one.
    if (m_desktop.yieldFocus(target) && target)
        m_sourceApp = target->name.isEmpty() ? std::nullopt : std::optional<QString>(target->name);
}

void ScrollingCaptureController::startCapturing(const ShareableContent& content, const Region& area)
{
    // This lookup only places the panel and the outline. If it fails, the capture still goes on to
    // afterSettle(), which looks the display up again in a fresh list.
    const std::optional<ScreenDisplay> display = CaptureDesktop::displayWithID(content, area.displayID);
    // Each capture gets its own frames object, so a grab left over from an earlier capture can't
    // add to this one.
    m_frames = std::make_shared<Frames>(m_frameCap, m_pixelBudget);
    m_capture.reset();
    m_failedGrabs = 0;
    // The count is cleared before the phase changes, so listeners told of the new capture don't
    // read the old count.
    setFrameCount(0);
    setPhase(Phase::capturing);
    const std::uint64_t run = ++m_run;
    QPointer<ScrollingCaptureController> self(this);
    // finish() dismisses the panel, which clears the very function the button is running. Queuing
    // the call lets that function return first.
    m_hud.show(display ? m_desktop.screenOf(*display) : nullptr, [self] {
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->finish();
        });
    });
    if (display)
        m_outline.show(*display, area.rect);
    m_scheduler.after(settleDelay, this, [self, run, area] {
        if (self)
            self->afterSettle(run, area);
    });
}

void ScrollingCaptureController::afterSettle(std::uint64_t run, const Region& area)
{
    if (!current(run))
        return;
    if (!m_sourceApp)
        m_sourceApp = m_desktop.frontmostApp();
    runInBackground(
        this, [engine = m_engine] { return engine->currentContent(); },
        [this, run, area](Outcome<ShareableContent>& outcome) {
            // Stitch may have been pressed while the content was being fetched; finish() has then
            // done the cleaning up already.
            if (!current(run))
                return;
            if (!outcome.succeeded()) {
                endCapture();
                m_desktop.presentPermissionGuidance(CaptureDesktop::ScreenUse::capture);
                return;
            }
            const std::optional<ScreenDisplay> display = CaptureDesktop::displayWithID(outcome.value(), area.displayID);
            if (!display) {
                // The display went away: the capture ends without a word.
                endCapture();
                return;
            }
            auto capture = std::make_shared<Capture>();
            capture->content = std::move(outcome.value());
            capture->display = *display;
            capture->rect = area.rect;
            // The cursor and interval settings are read once per capture, so changing them midway
            // has no effect until the next one.
            capture->showsCursor = storedSwitch(m_defaults, stored::settingCaptureShowsCursor, false);
            capture->interval = interval(m_defaults.value(stored::settingScrollingIntervalMS));
            // Must be set before grabNext(), which gives up when there is no capture data.
            m_capture = std::move(capture);
            grabNext(run);
        });
}

// Takes one grab and, from its result callback, schedules the next, so grabs never overlap. With a
// 350 ms interval and grabs that take 200 ms, one starts about every 550 ms.
void ScrollingCaptureController::grabNext(std::uint64_t run)
{
    if (!current(run) || !m_frames || !m_capture)
        return;
    std::shared_ptr<const Capture> capture = m_capture;
    runInBackground(
        this,
        [engine = m_engine, frames = m_frames, capture]() noexcept {
            QImage image;
            try {
                image = engine->captureRect(capture->rect, capture->display, capture->content, capture->showsCursor);
            } catch (const std::exception&) {
                // An exception can't leave this noexcept task, so it becomes a null image and is
                // counted as a failed grab.
                image = QImage();
            }
            GrabOutcome grabbed;
            grabbed.failed = image.isNull();
            // Locked only after the slow screen grab, so a GUI thread closing the frames waits for
            // accept() at most. The count and fullness are read under the same hold and belong
            // together.
            const std::lock_guard held(frames->lock);
            if (!frames->closed && !image.isNull())
                frames->accumulator.accept(image);
            grabbed.count = frames->accumulator.count();
            grabbed.full = frames->accumulator.isFull();
            return grabbed;
        },
        [this, run](const GrabOutcome& grabbed) {
            if (!current(run))
                return;
            // A single failed grab is skipped without a word; the next
            // interval tries again.
            if (grabbed.failed)
                ++m_failedGrabs;
            setFrameCount(grabbed.count);
            m_hud.update(m_frameCount, grabbed.full);
            if (grabbed.full)
                return; // no more frames are kept; the capture waits for Stitch
            QPointer<ScrollingCaptureController> self(this);
            // m_capture can be dereferenced because current() held above: wherever it is reset,
            // m_run advances too.
            m_scheduler.after(m_capture->interval, this, [self, run] {
                if (self)
                    self->grabNext(run);
            });
        });
}

void ScrollingCaptureController::finish()
{
    if (m_phase != Phase::capturing)
        return;
    setPhase(Phase::finishing);
    // Makes the scheduled grab and any result still on its way stale.
    ++m_run;
    m_hud.dismiss();
    m_outline.hide();
    std::vector<QImage> frames;
    if (m_frames) {
        // Closing and copying under one hold draws a clean line: a frame accepted before it is
        // stitched, a later one is refused.
        const std::lock_guard held(m_frames->lock);
        m_frames->closed = true;
        frames = m_frames->accumulator.frames();
    }
    m_frames.reset();
    const bool grabsFailed = m_failedGrabs > 0;
    m_capture.reset();
    if (frames.empty()) {
        setPhase(Phase::idle);
        // Stopped before the first grab: nothing to say. Every grab failed:
        // the user would otherwise be left wondering where the capture went.
        if (grabsFailed)
            m_desktop.alert(failureTitle, noFramesText());
        return;
    }
    runInBackground(
        this,
        [frames = std::move(frames)]() mutable {
            ScrollingStitcher::Result result = ScrollingStitcher::stitchFrames(frames);
            // The unredacted frames go as soon as they are joined.
            frames.clear();
            frames.shrink_to_fit();
            return result;
        },
        [this](Outcome<ScrollingStitcher::Result>& outcome) {
            if (!outcome.succeeded() || !outcome.value().image) {
                setPhase(Phase::idle);
                // Only a stitcher that reports its size limit gets the too-tall text; a failed
                // task or any other failure gets the general one. The outcome's value is read only
                // after success.
                const bool tooTall
                    = outcome.succeeded() && outcome.value().failure == ScrollingStitcher::Failure::tooLarge;
                m_desktop.alert(failureTitle, tooTall ? tooTallText() : stitchFailedText());
                return;
            }
            // Moved out and reset, so the outcome doesn't keep a second hold on the picture during
            // the hand-over.
            const QImage image = std::move(*outcome.value().image);
            outcome.value().image.reset();
            if (!m_handOver) {
                setPhase(Phase::idle);
                return;
            }
            QPointer<ScrollingCaptureController> self(this);
            // The phase stays at finishing until the hand-over calls back, and toggle() is ignored
            // until then. A repeated callback finds the phase idle and does nothing.
            m_handOver(image, m_sourceApp, [self] {
                if (self && self->m_phase == Phase::finishing)
                    self->setPhase(Phase::idle);
            });
        });
}

// Abandons a capture that can't start grabbing: like finish(), but the frames are dropped and
// nothing is stitched. Any message is up to the caller.
void ScrollingCaptureController::endCapture()
{
    ++m_run;
    m_hud.dismiss();
    m_outline.hide();
    if (m_frames) {
        const std::lock_guard held(m_frames->lock);
        m_frames->closed = true;
    }
    m_frames.reset();
    m_capture.reset();
    // Comes last, so a slot that reacts to the idle phase finds the panel, frames and capture data
    // already gone.
    setPhase(Phase::idle);
}

} // namespace veilbrook
