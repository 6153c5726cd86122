/*
 * Stands in for the desktop and the scheduler in capture tests. Desktop calls append to one shared
 * log, so a test can check their order across kinds, while callbacks and scheduled steps are kept
 * until the test runs them.
 */
#include "Support/FakeCaptureDesktopSupport.h"

namespace veilbrook::test {

bool FakeCaptureDesktop::yieldFocus(const std::optional<RunningApplication>& app)
{
    log << QStringLiteral("yield %1").arg(app ? app->name : QStringLiteral("none"));
    return app.has_value();
}

std::optional<ScreenDisplay> FakeCaptureDesktop::displayUnderPointer(const ShareableContent& content)
{
    return displayNamed(content, pointerScreen);
}

void FakeCaptureDesktop::countdown(int seconds, std::function<void(bool completed)> done)
{
    log << QStringLiteral("countdown %1").arg(seconds);
    countdowns.push_back(std::move(done));
}

void FakeCaptureDesktop::presentPermissionGuidance(ScreenUse use)
{
    log << QStringLiteral("permission alert");
    permissionGuidance.push_back(use);
}

void FakeCaptureDesktop::alert(const QString& title, const QString& text)
{
    log << QStringLiteral("alert ") + title;
    alerts << title + u'|' + text;
}

void FakeCaptureDesktop::notice(const QString& title, const QString& text)
{
    log << QStringLiteral("notice ") + title;
    notices << title + u'|' + text;
}

void FakeCaptureDesktop::raiseMainWindow()
{
    log << QStringLiteral("raise main window");
    ++raised;
}

ScheduledTaskHandle StepScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> action)
{
    auto task = std::make_shared<ScheduledTask>(std::move(action));
    // The step and the returned handle share one task, so cancelling through the handle also
    // disarms the queued step.
    Step step { delay, [task] { task->fire(); } };
    if (onSchedule)
        onSchedule(std::move(step));
    else
        steps.push_back(std::move(step));
    return task;
}

bool StepScheduler::fireNext()
{
    if (steps.empty())
        return false;
    // The step leaves the queue before it runs, so an action may schedule further steps without
    // disturbing the one being fired.
    Step step = std::move(steps.front());
    steps.pop_front();
    step.fire();
    return true;
}

} // namespace veilbrook::test
