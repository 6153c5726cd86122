#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace veilbrook {

// One deferred action on the GUI thread. The handle outlives the action: it
// can still be asked whether it ran or was cancelled.
class ScheduledTask {
public:
    // Stops the action if it has not run yet; a no-op afterwards.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }
    bool hasRun() const { return m_ran; }
    bool isPending() const { return !m_cancelled && !m_ran; }

    // Called by the scheduler when the delay is over: runs the action unless
    // the task was cancelled.
    void fire();

    explicit ScheduledTask(std::function<void()> action)
        : m_action(std::move(action))
    {
    }

private:
    std::function<void()> m_action;
    bool m_cancelled = false;
    bool m_ran = false;
};

using ScheduledTaskHandle = std::shared_ptr<ScheduledTask>;

// Runs actions on the GUI thread after a delay of quiet. The workspace's
// debounced detection and delayed history writes go through it, so tests can
// drive time by hand.
class WorkspaceScheduler {
public:
    virtual ~WorkspaceScheduler() = default;
    virtual ScheduledTaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) = 0;
};

// The application's scheduler: a precise single-shot timer on the monotonic
// clock of the GUI thread's event loop.
class TimerScheduler : public WorkspaceScheduler {
public:
    ScheduledTaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) override;
};

} // namespace veilbrook
