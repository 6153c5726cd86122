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

// Runs actions on the GUI thread after a delay on the monotonic clock. The
// workspace's debounced detection and delayed history writes, the capture
// flows' pauses and countdowns and the cards' automatic dismissal go through
// one, so tests can drive time by hand.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // The action runs only while someone holds the handle.
    virtual ScheduledTaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    // Runs the action once the delay has passed, unless `context` is gone by
    // then; nobody needs to hold anything meanwhile.
    void after(std::chrono::milliseconds delay, QObject* context, std::function<void()> action);
};

// The application's scheduler: a precise single-shot timer on the monotonic
// clock of the GUI thread's event loop.
class TimerScheduler : public Scheduler {
public:
    ScheduledTaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) override;
};

} // namespace veilbrook
