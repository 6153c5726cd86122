/*
 * Runs one selection from the call to its answer. select takes the application-wide guard and has
 * the stills shot in the background, present builds one overlay per display and grabs the input,
 * and finish tears it all down and calls back. A selection runs while m_done is set; input
 * handlers and grab retries return early once it is empty. m_sessionID is raised at each start and
 * end, so work begun under an older id finds a mismatch and is dropped. Pointer events from the
 * views pass through routePointer, which picks the view that is to act on them.
 */
#include "Capture/SelectionOverlayController.h"

#include "Capture/SelectionOverlayView.h"
#include "Capture/SelectionPreviewStream.h"
#include "Foundation/BackgroundWork.h"
#include "VeilbrookAppKit/CaptureGeometry.h"
#include "VeilbrookAppKit/ExcludedApps.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QWindow>

#include <cmath>

Q_LOGGING_CATEGORY(lcSelection, "com.quorvat.veilbrook.selection", QtInfoMsg)

namespace veilbrook {

namespace {

// One picker at a time in the whole application: a second full-screen
// overlay would fight the first for the keyboard and the pointer.
bool g_selectionRunning = false;

// How often, 25 ms apart, the grabs are tried while the server maps the window.
constexpr int grabAttempts = 40;
constexpr int grabRetryMs = 25;
constexpr int maxStreamSide = 32768;

// The pixel size to ask of a stream: the display's points times its scale. Nothing when a side is
// not finite, goes over maxStreamSide or comes out below one pixel: 1920 points at scale 2 are
// 3840 and pass, 20000 points at scale 2 are 40000 and do not.
std::optional<QSize> streamSize(const ScreenDisplay& display)
{
    const double scale = display.scale > 0 && std::isfinite(display.scale) ? display.scale : 1.0;
    const QRectF points(QPointF(0, 0), display.bounds.size());
    if (!std::isfinite(points.width()) || !std::isfinite(points.height()) || points.width() * scale > maxStreamSide
        || points.height() * scale > maxStreamSide)
        return std::nullopt;
    const auto size = CaptureGeometry::pixelSize(points, scale);
    if (size.width < 1 || size.height < 1)
        return std::nullopt;
    return QSize(static_cast<int>(size.width), static_cast<int>(size.height));
}

} // namespace

SelectionOverlayController::SelectionOverlayController(CaptureEngine& engine, UserDefaults& defaults, LiveGrab liveGrab)
    : m_engine(engine)
    , m_defaults(defaults)
    , m_liveGrab(std::move(liveGrab))
{
}

SelectionOverlayController::~SelectionOverlayController()
{
    // Whoever waited owns this controller and is going away with it; the
    // windows close and nothing is answered.
    if (m_done) {
        // Emptied first, so an event that still comes through a view's handlers during the
        // deletion returns at once in handleKey or routePointer.
        m_done = nullptr;
        ++m_sessionID;
        for (const auto& stream : m_streams)
            if (stream)
                stream->stop();
        // The views were made without a parent, so they are deleted by hand; the previews are
        // children of this object and go with it.
        for (const auto& view : m_views)
            delete view.data();
    }
    // A controller that was refused in select does not own the guard and must not free it while
    // another one's selection runs.
    if (m_ownsGuard)
        g_selectionRunning = false;
}

bool SelectionOverlayController::anySelectionRunning()
{
    return g_selectionRunning;
}

std::vector<SelectionOverlayView*> SelectionOverlayController::views() const
{
    std::vector<SelectionOverlayView*> views;
    for (const auto& view : m_views)
        if (view)
            views.push_back(view);
    return views;
}

int SelectionOverlayController::runningStreams() const
{
    int count = 0;
    for (const auto& stream : m_streams)
        count += stream && stream->isRunning() ? 1 : 0;
    return count;
}

void SelectionOverlayController::select(
    SelectionMode mode, const ShareableContent& content, std::function<void(std::optional<SelectionResult>)> done)
{
    if (g_selectionRunning) {
        // Answered on the next turn, whatever becomes of this controller.
        QTimer::singleShot(0, [done = std::move(done)] { done(std::nullopt); });
        return;
    }
    g_selectionRunning = true;
    m_ownsGuard = true;
    m_done = std::move(done);
    m_areaFrame.reset();
    m_lastActivatedApp.reset();
    const std::int64_t token = ++m_sessionID;
    m_session
        = new SelectionSession(mode, windowTargets(content, ExcludedApps::hiddenWindows(m_defaults, content)), this);

    // The stills are shot before any overlay window exists, so none shows in them.
    runInBackground(
        this,
        [engine = m_engine, content] {
            // The worker uses its own copies of the engine and the content, so it reads no member
            // of the controller off the GUI thread.
            std::vector<Still> stills;
            for (const ScreenDisplay& display : content.displays) {
                Still still { display.displayID, std::nullopt };
                try {
                    still.image = engine.captureDisplay(display, content, false);
                } catch (const std::exception&) {
                    // A display that cannot be shot keeps an entry without an image, and the
                    // others are still tried.
                    still.image.reset();
                }
                stills.push_back(std::move(still));
            }
            return stills;
        },
        [this, token, content](Outcome<std::vector<Still>>& outcome) {
            if (token != m_sessionID || !m_done)
                return;
            if (!outcome.succeeded())
                qCWarning(lcSelection) << "the stills of the selection could not be shot";
            // A failed batch still opens the overlays: present then gives each display an empty
            // preview, and the selection goes on without pictures.
            present(content, outcome.succeeded() ? std::move(outcome.value()) : std::vector<Still> {});
        });
}

void SelectionOverlayController::present(const ShareableContent& content, std::vector<Still> stills)
{
    for (Still& still : stills)
        m_previews[still.displayID] = new DisplayPreview(std::move(still.image), this);
    const QPointF pointer = QCursor::pos();
    const QPointer<SelectionOverlayController> self(this);
    for (const ScreenDisplay& display : content.displays) {
        QPointer<DisplayPreview>& preview = m_previews[display.displayID];
        if (!preview)
            preview = new DisplayPreview(std::nullopt, this);
        auto* view = new SelectionOverlayView(m_session, display.displayID, display.bounds, preview);
        // The window manager neither places nor focuses windows that bypass it, which is why the
        // geometry is set by hand and the keyboard is grabbed below.
        view->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
            | Qt::BypassWindowManagerHint | Qt::NoDropShadowWindowHint);
        view->setAttribute(Qt::WA_TranslucentBackground);
        view->setWindowTitle(QStringLiteral("VeilBrook"));
        for (QScreen* screen : QGuiApplication::screens())
            if (screen->name() == display.name)
                view->setScreen(screen);
        // Grown to whole points, so a fractional size leaves no uncovered strip: a width of 1535.2
        // from 0 becomes 1536.
        view->setGeometry(display.bounds.toAlignedRect());
        connect(view, &SelectionOverlayView::areaChosen, this,
            [this](const QRectF& rect, quint32 displayID) { finish(SelectionResult::area(displayID, rect)); });
        connect(view, &SelectionOverlayView::windowChosen, this,
            [this](quint32 windowID) { finish(SelectionResult::window(windowID)); });
        view->setKeyHandler([self](int key) { return self ? self->handleKey(key) : false; });
        view->setPointerRoute([self](SelectionOverlayView* from, QEvent::Type type, const QPointF& global) {
            if (self)
                self->routePointer(from, type, global);
        });
        view->show();
        view->raise();
        if (!m_keyView && display.bounds.contains(pointer))
            m_keyView = view;
        m_views.emplace_back(view);
    }
    if (!m_keyView && !m_views.empty())
        m_keyView = m_views.front();
    if (m_keyView) {
        m_keyView->activateWindow();
        m_keyView->setFocus(Qt::ActiveWindowFocusReason);
        // From here this one view receives the keys and the pointer even over the other displays,
        // which is why routePointer looks up the view by global position.
        m_keyView->grabKeyboard();
        m_keyView->grabMouse();
        grabInput(grabAttempts);
    }
    emit presented();
    // Put off to the next turn with the present id, so a selection that ends before then starts no
    // streams.
    QTimer::singleShot(0, this, [this, token = m_sessionID] { startPreviewStreams(token); });
}

// Asks for both grabs and tries again every 25 ms until both are held. The first call passes 40,
// so it gives up after 40 retries, about one second; a selection that ends meanwhile stops them
// too.
void SelectionOverlayController::grabInput(int attemptsLeft)
{
    if (!m_done || !m_keyView)
        return;
    QWindow* window = m_keyView->windowHandle();
    const bool keyboard = window && window->setKeyboardGrabEnabled(true);
    const bool pointer = window && window->setMouseGrabEnabled(true);
    if (keyboard && pointer)
        return;
    if (attemptsLeft > 0) {
        QTimer::singleShot(grabRetryMs, this, [this, attemptsLeft] { grabInput(attemptsLeft - 1); });
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        qCWarning(lcSelection) << "the selection could not grab" << (keyboard ? "the pointer" : "the keyboard");
}

bool SelectionOverlayController::handleKey(int key)
{
    if (!m_done || !m_session)
        return false;
    switch (key) {
    case Qt::Key_Space:
        m_session->setMode(m_session->mode() == SelectionMode::area ? SelectionMode::window : SelectionMode::area);
        // The rectangle of an unfinished drag has no meaning in window mode, so a switch in either
        // direction drops it.
        m_session->setPending(std::nullopt, std::nullopt);
        return true;
    case Qt::Key_Escape:
        finish(std::nullopt);
        return true;
    default:
        return false;
    }
}

// A rectangle's edges count as inside, so a point on a border shared by two displays goes to the
// one listed first: with displays from 0 to 1920 and from 1920 to 3840, x = 1920 belongs to the
// first.
SelectionOverlayView* SelectionOverlayController::viewAt(const QPointF& global) const
{
    for (const auto& view : m_views)
        if (view && view->displayBounds().contains(global))
            return view;
    return nullptr;
}

void SelectionOverlayController::routePointer(SelectionOverlayView* from, QEvent::Type type, const QPointF& global)
{
    if (!m_done)
        return;
    const auto local = [&global](const SelectionOverlayView* view) { return global - view->displayBounds().topLeft(); };
    switch (type) {
    case QEvent::MouseButtonPress: {
        SelectionOverlayView* view = viewAt(global);
        m_pressView = view ? view : from;
        m_pressView->pressAt(local(m_pressView));
        break;
    }
    case QEvent::MouseMove: {
        // A drag stays with the view it began in, even when the pointer crosses to another
        // display, so the local point may be negative or beyond that view's size.
        if (m_pressView) {
            m_pressView->dragTo(local(m_pressView));
            break;
        }
        SelectionOverlayView* view = viewAt(global);
        if (m_hoverView && m_hoverView != view)
            m_hoverView->hoverEnded();
        m_hoverView = view;
        if (view)
            view->hoverAt(local(view));
        break;
    }
    case QEvent::MouseButtonRelease: {
        // Taken out and cleared before the call: releaseAt may emit a choice, and finish then
        // drops the views and these pointers.
        const QPointer<SelectionOverlayView> view = m_pressView;
        m_pressView = nullptr;
        if (view)
            view->releaseAt(local(view));
        break;
    }
    default:
        if (!m_pressView && m_hoverView == from) {
            from->hoverEnded();
            m_hoverView = nullptr;
        }
        break;
    }
}

void SelectionOverlayController::startPreviewStreams(std::int64_t token)
{
    // Without a live source the stills stay on screen for the whole selection.
    if (token != m_sessionID || !m_liveGrab)
        return;
    runInBackground(
        this, [engine = m_engine] { return engine.currentContent(); },
        [this, token](Outcome<ShareableContent>& fresh) {
            if (token != m_sessionID || !fresh.succeeded())
                return;
            const auto content = std::make_shared<const ShareableContent>(std::move(fresh.value()));
            for (const ScreenDisplay& display : content->displays) {
                if (token != m_sessionID)
                    break;
                // A display that joined after the selection began has no preview and gets no
                // stream.
                const auto found = m_previews.find(display.displayID);
                if (found == m_previews.end() || !found->second)
                    continue;
                const QPointer<DisplayPreview> preview = found->second;
                auto* stream = new SelectionPreviewStream(
                    [preview](const QImage& image) {
                        if (preview)
                            preview->setFrame(image);
                    },
                    [preview] {
                        if (preview && preview->frame())
                            preview->setFrame(std::nullopt);
                    },
                    this);
                m_streams.emplace_back(stream);
                // Without a usable size the stream is not started, and the display keeps its
                // still.
                if (const auto size = streamSize(display))
                    stream->start([grab = m_liveGrab, display, content](
                                      const QSize& pixels) { return grab(display, *content, pixels); },
                        *size);
                if (token != m_sessionID)
                    stream->stop();
            }
        });
}

// Ends the selection with `result`, none for a cancel. A repeated call returns at once because
// m_done is empty by then, so the caller is answered once. The order matters: the area's frame is
// saved before the previews go, and the grabs are released before the windows are hidden.
void SelectionOverlayController::finish(std::optional<SelectionResult> result)
{
    if (!m_done)
        return;
    auto done = std::move(m_done);
    m_done = nullptr;
    ++m_sessionID;
    if (result && result->kind == SelectionResult::Kind::area) {
        const auto found = m_previews.find(result->displayID);
        if (found != m_previews.end() && found->second)
            m_areaFrame = found->second->frame();
    }
    for (const auto& stream : m_streams)
        if (stream) {
            stream->stop();
            // Deleted later, as are the previews, views and session below, because finish may be
            // running inside a signal or handler of one of them.
            stream->deleteLater();
        }
    m_streams.clear();
    for (const auto& [id, preview] : m_previews)
        if (preview)
            preview->deleteLater();
    m_previews.clear();
    if (m_keyView) {
        m_keyView->releaseKeyboard();
        m_keyView->releaseMouse();
        if (QWindow* window = m_keyView->windowHandle()) {
            window->setKeyboardGrabEnabled(false);
            window->setMouseGrabEnabled(false);
        }
    }
    for (const auto& view : m_views)
        if (view) {
            // A hidden view lives on until the event loop deletes it; without its handlers, late
            // events no longer reach this controller.
            view->setKeyHandler({});
            view->setPointerRoute({});
            view->hide();
            view->deleteLater();
        }
    m_views.clear();
    m_keyView = nullptr;
    m_pressView = nullptr;
    m_hoverView = nullptr;
    // The windows are gone from the server before the caller shoots anything.
    QGuiApplication::sync();
    if (m_session)
        m_session->deleteLater();
    m_session = nullptr;
    // Freed before the answer, so the caller can start another selection from inside `done`.
    g_selectionRunning = false;
    m_ownsGuard = false;
    done(result);
}

std::optional<QImage> SelectionOverlayController::takeAreaFrame()
{
    std::optional<QImage> frame = std::move(m_areaFrame);
    // Moving from an optional leaves it holding a value, so this reset is what makes a second call
    // answer none.
    m_areaFrame.reset();
    return frame;
}

std::optional<RunningApplication> SelectionOverlayController::takeLastActivatedApp()
{
    std::optional<RunningApplication> app = std::move(m_lastActivatedApp);
    m_lastActivatedApp.reset();
    return app;
}

} // namespace veilbrook
