#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>

namespace veilbrook {

// The number shown in the countdown panel above "Capturing in…".
class CaptureCountdownView : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 220;
    static constexpr int height = 96;

    explicit CaptureCountdownView(QWidget* parent = nullptr);

    int remaining() const { return m_remaining; }
    void setRemaining(int remaining);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_remaining = 0;
};

// The shared panel that counts down the seconds before a timed capture, at
// the bottom-left of the screen under the pointer. It never takes the focus
// or a click: clicks go to the windows beneath. A countdown that starts while
// another runs replaces it: the earlier one ends as not completed and the
// panel goes on with the new numbers. GUI thread only.
class CaptureCountdownHUD : public QObject {
    Q_OBJECT
public:
    // `second` is how long each number shows (shorter in tests).
    explicit CaptureCountdownHUD(std::chrono::milliseconds second = std::chrono::seconds(1), QObject* parent = nullptr);
    ~CaptureCountdownHUD() override;

    static CaptureCountdownHUD& shared();

    // Shows `seconds`, `seconds` − 1, … 1, each for one second (at least one
    // number); then removes the panel and answers true. `done` is called
    // once, on the GUI thread: false when a later countdown or dismiss()
    // interrupted this one.
    void run(int seconds, std::function<void(bool completed)> done);
    // Stops the countdown (it answers false) and removes the panel.
    void dismiss();

    bool running() const { return static_cast<bool>(m_done); }
    // The number shown; 0 with no countdown.
    int remaining() const;
    // The panel, present while a countdown shows.
    QWidget* panel() const { return m_panel; }

signals:
    void remainingChanged(int remaining);

private:
    void tick();
    void interrupt();

    std::chrono::milliseconds m_second;
    QTimer m_timer;
    QPointer<QWidget> m_panel;
    CaptureCountdownView* m_view = nullptr;
    std::function<void(bool)> m_done;
};

} // namespace veilbrook
