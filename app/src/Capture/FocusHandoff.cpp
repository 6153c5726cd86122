#include "Capture/FocusHandoff.h"

#include "Foundation/BackgroundWork.h"
#include "VeilbrookPlatform/ActiveWindow.h"

#include <QCoreApplication>
#include <QTimer>

namespace veilbrook::FocusHandoff {

namespace {

// How often the active window is read. X11 has no activation notice of its
// own: following _NET_ACTIVE_WINDOW's changes would mean selecting property
// changes on the root through Qt's own connection, whose event mask Qt owns,
// and reading the new value on the GUI thread. A light poll instead reads it
// on a worker over a connection of its own, and a quarter second is well
// under the time a person takes to switch to an application and start a
// capture.
constexpr int pollIntervalMs = 250;

struct Tracking {
    QObject* context = nullptr;
    bool reading = false;
    std::optional<RunningApplication> active; // as last read
    std::optional<RunningApplication> previous; // the last other application seen active
};

Tracking& tracking()
{
    static Tracking state;
    return state;
}

void apply(const std::optional<ActiveWindow>& window)
{
    Tracking& state = tracking();
    state.active.reset();
    if (!window)
        return;
    state.active = RunningApplication { window->windowID, window->pid, window->wmClass };
    if (!isThisApplication(*state.active))
        state.previous = state.active;
}

void readActiveWindow()
{
    Tracking& state = tracking();
    if (state.reading || !state.context)
        return;
    state.reading = true;
    runInBackground(
        state.context, [] { return activeWindow(); },
        [](Outcome<std::optional<ActiveWindow>>& outcome) {
            tracking().reading = false;
            if (outcome.succeeded())
                apply(outcome.value());
        });
}

} // namespace

bool isThisApplication(const RunningApplication& app)
{
    return app.pid != 0 && app.pid == static_cast<std::uint32_t>(QCoreApplication::applicationPid());
}

void beginTrackingPreviousApp()
{
    Tracking& state = tracking();
    if (state.context)
        return;
    state.context = new QObject(QCoreApplication::instance());
    auto* timer = new QTimer(state.context);
    timer->setInterval(pollIntervalMs);
    QObject::connect(timer, &QTimer::timeout, state.context, &readActiveWindow);
    timer->start();
    readActiveWindow();
}

std::optional<RunningApplication> handBackTarget()
{
    beginTrackingPreviousApp();
    const Tracking& state = tracking();
    if (state.active && !isThisApplication(*state.active))
        return state.active;
    return state.previous;
}

std::optional<RunningApplication> frontmost()
{
    beginTrackingPreviousApp();
    const Tracking& state = tracking();
    if (state.active)
        return state.active;
    return handBackTarget();
}

bool yield(const std::optional<RunningApplication>& app)
{
    if (!app || app->windowID == 0 || isThisApplication(*app))
        return false;
    if (!windowExists(app->windowID))
        return false;
    return requestActivation(app->windowID);
}

} // namespace veilbrook::FocusHandoff
