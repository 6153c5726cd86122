#include "Foundation/Scheduler.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace veilbrook {

void ScheduledTask::fire()
{
    if (m_cancelled || m_ran)
        return;
    m_ran = true;
    // The action may drop the last other reference to this task.
    auto action = std::move(m_action);
    m_action = nullptr;
    action();
}

void Scheduler::after(std::chrono::milliseconds delay, QObject* context, std::function<void()> action)
{
    // The task holds itself until it fires: firing drops the action, and
    // with it this last reference.
    auto held = std::make_shared<ScheduledTaskHandle>();
    const QPointer<QObject> guard(context);
    *held = schedule(delay, [held, guard, hasContext = context != nullptr, action = std::move(action)] {
        const ScheduledTaskHandle self = std::exchange(*held, nullptr);
        if (hasContext && !guard)
            return;
        action();
    });
}

ScheduledTaskHandle TimerScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> action)
{
    auto task = std::make_shared<ScheduledTask>(std::move(action));
    std::weak_ptr<ScheduledTask> weak = task;
    // The timer keeps only a weak reference: a task nobody holds is dropped.
    QTimer::singleShot(delay, Qt::PreciseTimer, QCoreApplication::instance(), [weak] {
        if (auto t = weak.lock())
            t->fire();
    });
    return task;
}

} // namespace veilbrook
