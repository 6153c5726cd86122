#pragma once

#include "Capture/CaptureDesktop.h"
#include "Foundation/Scheduler.h"

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace veilbrook::test {

// The desktop of the capture flows' tests: answers as set, and writes down
// what was asked of it.
class FakeCaptureDesktop final : public CaptureDesktop {
public:
    std::optional<QString> frontmostApp() override { return frontmost; }
    std::optional<RunningApplication> handBackTarget() override { return handBack; }
    std::optional<RunningApplication> frontmostApplication() override { return frontApplication; }
    // Logs "yield <name>" or "yield none"; answers whether there was an application.
    bool yieldFocus(const std::optional<RunningApplication>& app) override;
    // The display named `pointerScreen`, else the first.
    std::optional<ScreenDisplay> displayUnderPointer(const ShareableContent& content) override;
    QScreen* screenOf(const ScreenDisplay&) override { return screen; }
    // Logs "countdown <seconds>" and keeps `done` in `countdowns`.
    void countdown(int seconds, std::function<void(bool completed)> done) override;
    void playShutter() override { log << QStringLiteral("shutter"); }
    void presentPermissionGuidance(ScreenUse use) override;
    // Log "alert <title>" and "notice <title>"; `alerts` and `notices` keep "<title>|<text>".
    void alert(const QString& title, const QString& text) override;
    void notice(const QString& title, const QString& text) override;
    void raiseMainWindow() override;
    QDateTime now() override { return clock; }

    std::optional<QString> frontmost = QStringLiteral("Gedit");
    std::optional<RunningApplication> handBack;
    std::optional<RunningApplication> frontApplication;
    std::optional<QString> pointerScreen;
    QScreen* screen = nullptr;
    QDateTime clock = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9));

    QStringList log;
    QStringList alerts;
    QStringList notices;
    std::vector<std::function<void(bool)>> countdowns;
    std::vector<ScreenUse> permissionGuidance;
    int raised = 0;
};

// A scheduler whose clock is the test's: nothing runs until the test fires it.
class StepScheduler final : public Scheduler {
public:
    struct Step {
        std::chrono::milliseconds delay;
        // Runs the action unless it was cancelled or already ran.
        std::function<void()> fire;
    };

    ScheduledTaskHandle schedule(std::chrono::milliseconds delay, std::function<void()> action) override;
    // Fires and drops the oldest step; false when none is pending.
    bool fireNext();

    // Steps in the order they were scheduled, unless `onSchedule` takes them.
    std::deque<Step> steps;
    std::function<void(Step)> onSchedule;
};

} // namespace veilbrook::test
