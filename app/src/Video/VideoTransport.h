#pragma once

#include <QWidget>

class QLabel;
class QSlider;
class QToolButton;

namespace veilbrook {

class ProgressRing;
class ClipSession;

// The row under a loaded clip: play and pause (Space), the playhead's time, a
// slider to scrub through the clip, its length, and while the clip is being
// scanned, how far the scan is and the time it has left.
class VideoTransport : public QWidget {
    Q_OBJECT
public:
    explicit VideoTransport(ClipSession& clip, QWidget* parent = nullptr);

    QToolButton* playButton() const { return m_play; }
    QSlider* slider() const { return m_slider; }
    QLabel* playheadLabel() const { return m_playhead; }
    QLabel* durationLabel() const { return m_duration; }
    QLabel* remainingLabel() const { return m_remaining; }
    ProgressRing* scanRing() const { return m_ring; }
    // The slider's position in seconds, and whether the user drags it.
    double scrub() const;
    bool isScrubbing() const { return m_isScrubbing; }
    // The slider counts in steps of this many seconds.
    static constexpr double secondsPerStep = 0.001;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshPlaying();
    void refreshTimes();
    void refreshScan();
    void setScrub(double seconds);

    ClipSession& m_clip;
    QToolButton* m_play = nullptr;
    QLabel* m_playhead = nullptr;
    QSlider* m_slider = nullptr;
    QLabel* m_duration = nullptr;
    ProgressRing* m_ring = nullptr;
    QLabel* m_remaining = nullptr;
    bool m_isScrubbing = false;
};

// A small circular indicator of a fraction done.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);
    void setValue(double fraction);
    double value() const { return m_value; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
};

} // namespace veilbrook
