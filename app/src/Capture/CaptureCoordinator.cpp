#include "Capture/CaptureCoordinator.h"

#include "Capture/CaptureCountdownHUD.h"
#include "Capture/CaptureEngine.h"
#include "Capture/CaptureScanner.h"
#include "Capture/CaptureSound.h"
#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/CaptureGeometry.h"
#include "VeilbrookKit/StoredNames.h"
#include "VeilbrookPlatform/UserDefaults.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace veilbrook {

Q_LOGGING_CATEGORY(lcCapture, "com.quorvat.veilbrook.capture", QtInfoMsg)

namespace {

// The settle time before a fresh screenshot, so that the picker's own
// windows have left the screen.
constexpr int settleMs = 80;
constexpr int longestCountdown = 60;

// A stored boolean, anything else reading as `fallback`.
bool storedBool(const UserDefaults& defaults, const QString& key, bool fallback)
{
    const QJsonValue value = defaults.value(key);
    return value.isBool() ? value.toBool() : fallback;
}

std::optional<ScreenDisplay> displayWithID(const ShareableContent& content, std::uint32_t displayID)
{
    for (const ScreenDisplay& display : content.displays)
        if (display.displayID == displayID)
            return display;
    return std::nullopt;
}

std::optional<ScreenWindow> windowWithID(const ShareableContent& content, std::uint32_t windowID)
{
    for (const ScreenWindow& window : content.windows)
        if (window.windowID == windowID)
            return window;
    return std::nullopt;
}

void showAlert(const QString& title, const QString& text, QMessageBox::StandardButton button)
{
    // Modal over the whole application and brought forward, but not waited
    // for: the flow has ended by the time it shows.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, button);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

// The local values of one capture between its continuations.
struct CaptureCoordinator::Run {
    Mode mode = Mode::fullscreen;
    double delaySeconds = 0;
    ShareableContent content;
    bool showsCursor = false;
    std::optional<QString> frontApp;
    std::optional<RunningApplication> returnTo;
};

CaptureCoordinator::CaptureCoordinator(Dependencies dependencies, Environment environment, QObject* parent)
    : QObject(parent)
    , m_store(dependencies.store)
    , m_defaults(dependencies.defaults)
    , m_engine(std::move(dependencies.engine))
    , m_picker(std::move(dependencies.picker))
    , m_scanner(dependencies.scanner)
    , m_followUp(std::move(dependencies.followUp))
    , m_env(std::move(environment))
{
}

CaptureCoordinator::~CaptureCoordinator() = default;

CaptureCoordinator::Environment CaptureCoordinator::systemEnvironment(UserDefaults& defaults)
{
    Environment env;
    env.pause = [](std::function<void()> then) {
        // Qt's timers run on the monotonic clock.
        QTimer::singleShot(settleMs, Qt::PreciseTimer, qApp, std::move(then));
    };
    env.countdown = [](int seconds, std::function<void(bool)> done) {
        CaptureCountdownHUD::shared().run(seconds, std::move(done));
    };
    env.frontmostApp = [] { return RedactionSource::frontmostApp(); };
    env.handBackTarget = [] { return FocusHandoff::handBackTarget(); };
    env.yieldFocus = [](const std::optional<RunningApplication>& app) { FocusHandoff::yield(app); };
    env.displayUnderMouse = [](const ShareableContent& content) { return displayUnderMouse(content); };
    env.playShutter = [&defaults] { CaptureSound::playShutter(defaults); };
    env.presentPermissionGuidance = [] {
        // Nothing to grant on this system: the screen can be read only in an
        // X11 session (XWayland under Wayland), so there is no settings page
        // to open and only the way out is offered.
        showAlert(QStringLiteral("VeilBrook needs Screen Recording permission"),
            QStringLiteral("VeilBrook could not read the screen. Run it in an X11 session (or with XWayland), "
                           "then relaunch VeilBrook. Captures never leave this computer \u2014 VeilBrook has no "
                           "network access."),
            QMessageBox::Cancel);
    };
    env.presentFailure = [] {
        showAlert(QStringLiteral("Capture failed"),
            QStringLiteral("Something went wrong taking that capture. Try again."), QMessageBox::Ok);
    };
    env.showCopiedPanel = [](int) {};
    env.showFailedPanel = [] {};
    env.now = [] { return QDateTime::currentDateTime(); };
    return env;
}

void CaptureCoordinator::beginCapture(Mode mode, double delaySeconds)
{
    QTimer::singleShot(0, this, [this, mode, delaySeconds] { run(mode, delaySeconds); });
}

void CaptureCoordinator::run(Mode mode, double delaySeconds)
{
    const bool picks = mode != Mode::fullscreen;
    if (picks) {
        // One pick at a time: a second request is answered as a cancelled
        // one would be, without touching the focus the running pick holds.
        if (m_picking) {
            qCInfo(lcCapture) << "a selection is already running; the new request ends";
            return;
        }
        m_picking = true;
    }
    auto state = std::make_shared<Run>();
    state->mode = mode;
    state->delaySeconds = delaySeconds;
    listContent([this, state, picks](std::optional<ShareableContent> content) {
        if (!content) {
            if (picks)
                m_picking = false;
            m_env.presentPermissionGuidance();
            return;
        }
        state->content = std::move(*content);
        state->showsCursor = storedBool(m_defaults, stored::settingCaptureShowsCursor, false);
        state->frontApp = m_env.frontmostApp();
        if (picks)
            pick(state);
        else
            shootFullScreen(state);
    });
}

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

void CaptureCoordinator::grab(std::function<QImage()> work, std::function<void(QImage)> then)
{
    runInBackground(this, std::move(work), [this, then = std::move(then)](Outcome<QImage>& outcome) {
        if (!outcome.succeeded() || outcome.value().isNull()) {
            m_env.presentFailure();
            return;
        }
        then(std::move(outcome.value()));
    });
}

void CaptureCoordinator::pick(const std::shared_ptr<Run>& run)
{
    run->returnTo = m_env.handBackTarget();
    const SelectionMode mode = run->mode == Mode::window ? SelectionMode::window : SelectionMode::area;
    QPointer<CaptureCoordinator> self(this);
    m_picker->select(mode, run->content, [self, run](std::optional<SelectionResult> result) {
        if (self)
            self->picked(run, result);
    });
}

void CaptureCoordinator::picked(const std::shared_ptr<Run>& run, const std::optional<SelectionResult>& result)
{
    m_picking = false;
    if (!result) {
        handFocusBack(*run);
        return;
    }
    if (result->kind == SelectionResult::Kind::area) {
        // The preview frame of the display the drag ended on is taken (and
        // so dropped) whatever happens next.
        const std::optional<QImage> frame = m_picker->takeAreaFrame();
        const std::optional<ScreenDisplay> display = displayWithID(run->content, result->displayID);
        if (frame && !frame->isNull() && display) {
            const auto crop = CaptureGeometry::cropRect(result->rect, QSizeF(frame->size()), display->bounds);
            const QRect cut = crop ? crop->toAlignedRect().intersected(frame->rect()) : QRect();
            QImage image = cut.isEmpty() ? QImage() : frame->copy(cut);
            if (!image.isNull()) {
                handFocusBack(*run);
                ingest(image, CaptureKind::area, run->frontApp, exclusionListUnreadable());
                return;
            }
        }
    }
    QPointer<CaptureCoordinator> self(this);
    const SelectionResult chosen = *result;
    m_env.pause([self, run, chosen] {
        if (self)
            self->captureAfterPause(run, chosen);
    });
}

void CaptureCoordinator::captureAfterPause(const std::shared_ptr<Run>& run, const SelectionResult& result)
{
    listContent([this, run, result](std::optional<ShareableContent> content) {
        if (!content) {
            m_env.presentFailure();
            return;
        }
        auto fresh = std::make_shared<ShareableContent>(std::move(*content));
        if (result.kind == SelectionResult::Kind::window) {
            const std::optional<ScreenWindow> window = windowWithID(*fresh, result.windowID);
            if (!window) {
                // The window closed meanwhile.
                m_env.presentFailure();
                return;
            }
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
        const std::optional<ScreenDisplay> display = displayWithID(*fresh, result.displayID);
        if (!display) {
            m_env.presentFailure();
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
    const auto shoot = [this, run](const ShareableContent& content) {
        const std::optional<ScreenDisplay> display = m_env.displayUnderMouse(content);
        if (!display) {
            m_env.presentFailure();
            return;
        }
        auto listed = std::make_shared<ShareableContent>(content);
        // Read each on its own; this application's windows are filled.
        std::vector<QRect> windows;
        for (const ScreenWindow& window : content.windows)
            if (!(window.owner && window.owner->isThisProcess))
                windows.push_back(window.pixelFrame.translated(-display->pixelBounds.topLeft()));
        grab([engine = m_engine, display = *display, listed,
                 cursor = run->showsCursor] { return engine->captureDisplay(display, *listed, cursor); },
            [this, windows](QImage image) {
                ingest(image, CaptureKind::fullscreen, m_env.frontmostApp(), exclusionListUnreadable(), windows);
            });
    };
    const std::optional<int> seconds = countdownSeconds(run->delaySeconds);
    if (!seconds) {
        shoot(run->content);
        return;
    }
    QPointer<CaptureCoordinator> self(this);
    m_env.countdown(*seconds, [self, shoot](bool completed) {
        if (!self || !completed)
            return; // replaced by a newer countdown: this capture stops silently
        self->m_env.pause([self, shoot] {
            if (!self)
                return;
            // Listed again: windows opened during the countdown are masked
            // too, which the listing from before it does not know.
            self->listContent([self, shoot](std::optional<ShareableContent> content) {
                if (!self)
                    return;
                if (!content) {
                    self->m_env.presentFailure();
                    return;
                }
                shoot(*content);
            });
        });
    });
}

void CaptureCoordinator::handFocusBack(const Run& run)
{
    std::optional<RunningApplication> target = m_picker->takeLastActivatedApp();
    if (!target)
        target = run.returnTo;
    m_env.yieldFocus(target);
}

bool CaptureCoordinator::exclusionListUnreadable() const
{
    return !m_engine->exclusionListReadable();
}

void CaptureCoordinator::ingest(const QImage& image, CaptureKind kind, const std::optional<QString>& app,
    bool exclusionListUnreadable, std::vector<QRect> windowAreas)
{
    m_env.playShutter();
    auto* item = new CaptureItem(kind, image, captureName(kind, m_env.now()), app);
    item->exclusionListUnreadable = exclusionListUnreadable;
    item->windowAreas = std::move(windowAreas);
    const bool cardsOn = storedBool(m_defaults, stored::settingOverlayEnabled, true);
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
    m_env.playShutter();
    auto* item = new CaptureItem(CaptureKind::scrolling, image, captureName(CaptureKind::scrolling, m_env.now()), app);
    item->exclusionListUnreadable = exclusionListUnreadable();
    m_store.add(item);
    scanAndFollowUp(item, true, true, std::move(onScanned));
}

void CaptureCoordinator::scanAndFollowUp(
    CaptureItem* item, bool added, bool openAfterwards, std::function<void()> onScanned)
{
    QPointer<CaptureCoordinator> self(this);
    QPointer<CaptureItem> watched(item);
    const auto followUp = [self, watched, added, openAfterwards] {
        if (!self || !watched)
            return;
        CaptureItem* scanned = watched.data();
        if (openAfterwards) {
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
            if (storedBool(self->m_defaults, stored::settingCaptureAutoCopy, false))
                self->m_env.showCopiedPanel(state.detections);
        } else if (state.phase == ScanState::Phase::failed) {
            self->m_env.showFailedPanel();
        }
        scanned->deleteLater();
    };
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
    for (QChar& c : stamp)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'-';
    return prefix + u' ' + stamp;
}

std::optional<ScreenDisplay> CaptureCoordinator::displayNamed(
    const ShareableContent& content, const std::optional<QString>& screenName)
{
    if (content.displays.empty())
        return std::nullopt;
    if (screenName)
        for (const ScreenDisplay& display : content.displays)
            if (display.name == *screenName)
                return display;
    return content.displays.front();
}

std::optional<ScreenDisplay> CaptureCoordinator::displayUnderMouse(const ShareableContent& content)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return displayNamed(content, std::nullopt);
    const QPoint pointer = QCursor::pos();
    QScreen* under = QGuiApplication::primaryScreen();
    for (QScreen* screen : screens)
        if (screen->geometry().contains(pointer)) {
            under = screen;
            break;
        }
    return displayNamed(content, under ? std::optional<QString>(under->name()) : std::nullopt);
}

std::optional<int> CaptureCoordinator::countdownSeconds(double delaySeconds)
{
    if (!std::isfinite(delaySeconds) || delaySeconds <= 0)
        return std::nullopt;
    const double rounded = std::round(std::min(delaySeconds, double(longestCountdown)));
    return std::clamp(static_cast<int>(rounded), 1, longestCountdown);
}

} // namespace veilbrook
