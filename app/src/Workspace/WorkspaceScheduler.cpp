#include "Workspace/WorkspaceScheduler.h"

#include <QCoreApplication>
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
