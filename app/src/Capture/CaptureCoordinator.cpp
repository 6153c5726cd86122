/*
 * Runs a still capture as a chain of callbacks. A request lists the screen, then goes either
 * through the picker or through an optional countdown; both routes end in ingest, which makes the
 * item and starts its scan, and the scan's end decides what the user sees. Values that must
 * survive between callbacks travel in a shared Run, while m_picking is the one flag that requests
 * share. Grabs and listings run in the background on a shared engine, and their results come back
 * as continuations. Scrolling captures arrive already stitched and join at the item step.
 */
#include "Capture/CaptureCoordinator.h"

#include "Capture/CaptureEngine.h"
#include "Capture/CaptureScanner.h"
#include "Capture/CaptureSettings.h"
#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/CaptureGeometry.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QLocale>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace veilbrook {

// Messages below info level stay off unless logging rules turn them on.
Q_LOGGING_CATEGORY(lcCapture, "com.quorvat.veilbrook.capture", QtInfoMsg)

namespace {

constexpr int longestCountdown = 60;

// Returns a copy, so the result doesn't depend on the listing staying alive; nothing means the
// window is no longer listed.
std::optional<ScreenWindow> windowWithID(const ShareableContent& content, std::uint32_t windowID)
{
    for (const ScreenWindow& window : content.windows)
        if (window.windowID == windowID)
            return window;
    return std::nullopt;
}

} // namespace

// The local values of one capture between its continuations.
struct CaptureCoordinator::Run {
    Mode mode = Mode::fullscreen;
    double delaySeconds = 0;
    // The listing the picker works on, also used by a full-screen shot without a countdown; later
    // shots list the screen again.
    ShareableContent content;
    bool showsCursor = false;
    // Read before the picker opens; area captures are filed under it.
    std::optional<QString> frontApp;
    // Set only by pick(); a full-screen capture never hands focus back, so it stays empty there.
    std::optional<RunningApplication> returnTo;
};

CaptureCoordinator::CaptureCoordinator(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_store(dependencies.store)
    , m_defaults(dependencies.defaults)
    , m_engine(std::move(dependencies.engine))
    , m_picker(std::move(dependencies.picker))
    , m_scanner(dependencies.scanner)
    , m_desktop(dependencies.desktop)
    , m_scheduler(dependencies.scheduler)
    , m_followUp(std::move(dependencies.followUp))
{
}

CaptureCoordinator::~CaptureCoordinator() = default;

void CaptureCoordinator::beginCapture(Mode mode, double delaySeconds)
{
    // With this object as the timer's context, the request is dropped if the coordinator is
    // destroyed before the next turn.
    QTimer::singleShot(0, this, [this, mode, delaySeconds] { run(mode, delaySeconds); });
}

void CaptureCoordinator::run(Mode mode, double delaySeconds)
{
    // A full-screen request neither checks nor sets m_picking, so it can run while a pick is open.
    const bool picks = mode != Mode::fullscreen;
    if (picks) {
        // One pick at a time: a second request is answered as a cancelled
        // one would be, without touching the focus the running pick holds.
        if (m_picking) {
            qCInfo(lcCapture) << "a selection is already running; the new request ends";
            return;
        }
        // Set before the listing starts, not when the picker opens, so a second request arriving
        // during the listing is refused too. From here on, each way the pick can end must clear
        // it: a failed listing below, or picked().
        m_picking = true;
    }
    auto state = std::make_shared<Run>();
    state->mode = mode;
    state->delaySeconds = delaySeconds;
    listContent([this, state, picks](std::optional<ShareableContent> content) {
        if (!content) {
            if (picks)
                m_picking = false;
            m_desktop.presentPermissionGuidance(CaptureDesktop::ScreenUse::capture);
            return;
        }
        state->content = std::move(*content);
        state->showsCursor = storedSwitch(m_defaults, stored::settingCaptureShowsCursor, false);
        state->frontApp = m_desktop.frontmostApp();
        if (picks)
            pick(state);
        else
            shootFullScreen(state);
    });
}

// Turns a failed listing into an empty optional, so callers have one case to test. The worker
// holds its own reference to the engine and can finish even if the coordinator is gone.
void CaptureCoordinator::listContent(std::function<void(std::optional<ShareableContent>)> then)
{
    runInBackground(
        this, [engine = m_engine] { return engine->currentContent(); },
        [then = std::move(then)](Outcome<ShareableContent>& outcome) {
            if (outcome.succeeded())
                then(std::move(outcome.value()));
            else
                then(std::nullopt);
        });
}

// Calls `then` only with a non-null image. A failed outcome and a null image both end the capture
// here with the alert, so continuations need no check of their own.
void CaptureCoordinator::grab(std::function<QImage()> work, std::function<void(QImage)> then)
{
    runInBackground(this, std::move(work), [this, then = std::move(then)](Outcome<QImage>& outcome) {
        if (!outcome.succeeded() || outcome.value().isNull()) {
            m_desktop.alert(failureTitle, failureText);
            return;
        }
        then(std::move(outcome.value()));
    });
}

void CaptureCoordinator::pick(const std::shared_ptr<Run>& run)
{
    // The application in front when the capture was asked for, this one
    // too when it was asked for from its own menu.
    run->returnTo = m_desktop.frontmostApplication();
    const SelectionMode mode = run->mode == Mode::window ? SelectionMode::window : SelectionMode::area;
    // An answer that comes after the coordinator is destroyed is ignored.
    QPointer<CaptureCoordinator> self(this);
    m_picker->select(mode, run->content, [self, run](std::optional<SelectionResult> result) {
        if (self)
            self->picked(run, result);
    });
}

// Ends a pick in one of three ways: a cancel only returns the focus, an area is cut from the
// picker's preview frame if that works, and anything else goes on to a new screenshot after the
// settle pause.
void CaptureCoordinator::picked(const std::shared_ptr<Run>& run, const std::optional<SelectionResult>& result)
{
    // Cleared before any branch, so a new pick can start whatever this result leads to.
    m_picking = false;
    if (!result) {
        handFocusBack(*run);
        return;
    }
    if (result->kind == SelectionResult::Kind::area) {
        // The preview frame of the display the drag ended on is taken (and
        // so dropped) whatever happens next.
        const std::optional<QImage> frame = m_picker->takeAreaFrame();
        const std::optional<ScreenDisplay> display = CaptureDesktop::displayWithID(run->content, result->displayID);
        if (frame && !frame->isNull() && display) {
            const auto crop = CaptureGeometry::cropRect(result->rect, QSizeF(frame->size()), display->bounds);
            // toAlignedRect rounds outward to whole pixels: a span from 10.4 to 20.6 becomes 10 to
            // 21. The intersection is needed because QImage::copy fills anything beyond the image
            // with blank pixels instead of failing.
            const QRect cut = crop ? crop->toAlignedRect().intersected(frame->rect()) : QRect();
            QImage image = cut.isEmpty() ? QImage() : frame->copy(cut);
            // Without a usable cut, control falls through to the fresh screenshot below, so a
            // missing frame or display isn't an error yet.
            if (!image.isNull()) {
                handFocusBack(*run);
                ingest(image, CaptureKind::area, run->frontApp, exclusionListUnreadable());
                return;
            }
        }
    }
    QPointer<CaptureCoordinator> self(this);
    // Copied because `result` refers to the picker callback's argument, which is gone by the time
    // the delay ends.
    const SelectionResult chosen = *result;
    m_scheduler.after(settleDelay, this, [self, run, chosen] {
        if (self)
            self->captureAfterPause(run, chosen);
    });
}

// Takes the picked window or area from a new listing. The ID is looked up again because the window
// or display may have vanished since the pick; that ends in the alert.
void CaptureCoordinator::captureAfterPause(const std::shared_ptr<Run>& run, const SelectionResult& result)
{
    listContent([this, run, result](std::optional<ShareableContent> content) {
        if (!content) {
            m_desktop.alert(failureTitle, failureText);
            return;
        }
        // Shared so that the background work can hold the listing after this callback returns,
        // without copying it each time the closure is copied.
        auto fresh = std::make_shared<ShareableContent>(std::move(*content));
        if (result.kind == SelectionResult::Kind::window) {
            const std::optional<ScreenWindow> window = windowWithID(*fresh, result.windowID);
            if (!window) {
                // The window closed meanwhile.
                m_desktop.alert(failureTitle, failureText);
                return;
            }
            // A window capture is filed under the window's owner, not the application that was in
            // front; an empty class name counts as no owner.
            std::optional<QString> owner;
            if (window->owner && !window->owner->wmClass.isEmpty())
                owner = window->owner->wmClass;
            grab([engine = m_engine, window = *window, fresh,
                     cursor = run->showsCursor] { return engine->captureWindow(window, *fresh, cursor); },
                [this, run, owner](QImage image) {
                    handFocusBack(*run);
                    ingest(image, CaptureKind::window, owner);
                });
            return;
        }
        const std::optional<ScreenDisplay> display = CaptureDesktop::displayWithID(*fresh, result.displayID);
        if (!display) {
            m_desktop.alert(failureTitle, failureText);
            return;
        }
        // Area captures never show the pointer.
        grab([engine = m_engine, display = *display, fresh,
                 rect = result.rect] { return engine->captureRect(rect, display, *fresh, false); },
            [this, run](QImage image) {
                handFocusBack(*run);
                ingest(image, CaptureKind::area, run->frontApp, exclusionListUnreadable());
            });
    });
}

void CaptureCoordinator::shootFullScreen(const std::shared_ptr<Run>& run)
{
    // Used by both routes below. The display is looked up inside, at the moment of the shot, so
    // moving the pointer to another screen during a countdown changes what is captured.
    const auto shoot = [this, run](const ShareableContent& content) {
        const std::optional<ScreenDisplay> display = m_desktop.displayUnderPointer(content);
        if (!display) {
            m_desktop.alert(failureTitle, failureText);
            return;
        }
        // The argument may be a listing that ends with its callback, so the background work gets
        // its own copy.
        auto listed = std::make_shared<ShareableContent>(content);
        grab([engine = m_engine, display = *display, listed,
                 cursor = run->showsCursor] { return engine->captureDisplay(display, *listed, cursor); },
            [this](QImage image) {
                // The front application is read again once the image is there, not taken from the
                // Run, since it may have changed during a countdown.
                ingest(image, CaptureKind::fullscreen, m_desktop.frontmostApp(), exclusionListUnreadable());
            });
    };
    const std::optional<int> seconds = countdownSeconds(run->delaySeconds);
    if (!seconds) {
        shoot(run->content);
        return;
    }
    // `shoot` holds a bare `this`, so each step leading to it must check `self` first.
    QPointer<CaptureCoordinator> self(this);
    m_desktop.countdown(*seconds, [self, shoot](bool completed) {
        if (!self || !completed)
            return; // replaced by a newer countdown: this capture stops silently
        self->m_scheduler.after(settleDelay, self, [self, shoot] {
            if (!self)
                return;
            // Listed again: windows opened during the countdown are masked
            // too, which the listing from before it does not know.
            self->listContent([self, shoot](std::optional<ShareableContent> content) {
                if (!self)
                    return;
                if (!content) {
                    self->m_desktop.alert(failureTitle, failureText);
                    return;
                }
                shoot(*content);
            });
        });
    });
}

// An application activated through the picker wins over the one that was in front before the pick.
// With neither, yieldFocus still runs and is given no target.
void CaptureCoordinator::handFocusBack(const Run& run)
{
    std::optional<RunningApplication> target = m_picker->takeLastActivatedApp();
    if (!target)
        target = run.returnTo;
    m_desktop.yieldFocus(target);
}

// Asks the engine each time, so the flag reflects the moment the item is made, not the start of
// the capture.
bool CaptureCoordinator::exclusionListUnreadable() const
{
    return !m_engine->exclusionListReadable();
}

// Turns a finished image into an item and starts its scan. With cards on the item goes to the
// store; with cards off the coordinator becomes its parent, and the follow-up deletes it.
void CaptureCoordinator::ingest(
    const QImage& image, CaptureKind kind, const std::optional<QString>& app, bool exclusionListUnreadable)
{
    m_desktop.playShutter();
    auto* item = new CaptureItem(kind, image, captureName(kind, m_desktop.now()), app);
    // Set before the item is stored or scanned, so whoever meets it there already finds the flag.
    item->exclusionListUnreadable = exclusionListUnreadable;
    const bool cardsOn = storedSwitch(m_defaults, stored::settingOverlayEnabled, true);
    if (cardsOn) {
        m_store.add(item);
    } else {
        // Kept only until its scan has run.
        item->setParent(this);
    }
    scanAndFollowUp(item, cardsOn, false);
}

void CaptureCoordinator::ingestScrollingAndOpen(
    const QImage& image, const std::optional<QString>& app, std::function<void()> onScanned)
{
    m_desktop.playShutter();
    auto* item
        = new CaptureItem(CaptureKind::scrolling, image, captureName(CaptureKind::scrolling, m_desktop.now()), app);
    item->exclusionListUnreadable = exclusionListUnreadable();
    // The setting that turns cards off isn't consulted here, since the workspace needs an item
    // that lives on after the scan.
    m_store.add(item);
    scanAndFollowUp(item, true, true, std::move(onScanned));
}

// Scans the item, then takes one of three follow-ups: open it in the workspace, schedule its
// card's dismissal, or, for an item kept out of the store, show a panel and delete it.
// `openAfterwards` is tested first, so a scrolling capture, which passes true for both flags, is
// opened and not scheduled.
void CaptureCoordinator::scanAndFollowUp(
    CaptureItem* item, bool added, bool openAfterwards, std::function<void()> onScanned)
{
    QPointer<CaptureCoordinator> self(this);
    // The item can be deleted while its scan runs; the pointer then turns null and the follow-up
    // does nothing.
    QPointer<CaptureItem> watched(item);
    const auto followUp = [self, watched, added, openAfterwards] {
        if (!self || !watched)
            return;
        CaptureItem* scanned = watched.data();
        if (openAfterwards) {
            // Calling an empty std::function throws, so each follow-up is tested before use.
            if (self->m_followUp.openInWorkspace)
                self->m_followUp.openInWorkspace(scanned);
            return;
        }
        if (added) {
            if (self->m_followUp.scheduleAutoDismiss)
                self->m_followUp.scheduleAutoDismiss(scanned);
            return;
        }
        // Cards are off: the result panel is the only word the user gets.
        const ScanState state = scanned->scanState();
        if (state.phase == ScanState::Phase::done) {
            // With automatic copying off, a finished scan shows no panel at all.
            if (storedSwitch(self->m_defaults, stored::settingCaptureAutoCopy, false))
                if (self->m_followUp.showCopiedPanel)
                    self->m_followUp.showCopiedPanel(state.detections);
        } else if (state.phase == ScanState::Phase::failed) {
            if (self->m_followUp.showFailedPanel)
                self->m_followUp.showFailedPanel();
        }
        // Deferred because the scan's completion callback is still running; the item goes once
        // control is back in the event loop.
        scanned->deleteLater();
    };
    // `onScanned` comes after the follow-up and doesn't depend on the item, so a caller hears of
    // the end even if the card was removed, but not once the coordinator is gone.
    m_scanner.scan(item, [self, followUp, onScanned = std::move(onScanned)] {
        followUp();
        if (self && onScanned)
            onScanned();
    });
}

QString CaptureCoordinator::captureName(CaptureKind kind, const QDateTime& at)
{
    const QString prefix
        = kind == CaptureKind::scrolling ? QStringLiteral("Scrolling Capture") : QStringLiteral("Capture");
    QString stamp = QLocale().toString(at, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
    // The locale formats the stamp, so its characters are checked one by one; the prefix is fixed
    // text and needs no check. A time of 14:07:09 comes out as 14.07.09 in an English locale.
    for (QChar& c : stamp)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'-';
    return prefix + u' ' + stamp;
}

std::optional<int> CaptureCoordinator::countdownSeconds(double delaySeconds)
{
    // NaN fails every comparison, so `<= 0` alone would let it through. Infinity is refused here
    // as well, not cut to 60.
    if (!std::isfinite(delaySeconds) || delaySeconds <= 0)
        return std::nullopt;
    // Limited before the cast, because converting a double too large for int is undefined. So 2.5
    // gives 3 and 90 gives 60.
    const double rounded = std::round(std::min(delaySeconds, double(longestCountdown)));
    // The lower bound matters for short delays: 0.3 rounds to 0 and is raised to 1, so any
    // positive finite delay still counts down.
    return std::clamp(static_cast<int>(rounded), 1, longestCountdown);
}

} // namespace veilbrook
