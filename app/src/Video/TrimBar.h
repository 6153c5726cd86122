#pragma once

#include <QImage>
#include <QWidget>

#include <memory>
#include <stop_token>
#include <vector>

class QLabel;

namespace veilbrook {

class TrimHandle;
class ClipSession;

// The filmstrip under a loaded clip with a start and an end handle that set
// the kept range: the parts outside it dimmed, an outline around it, and its
// start and end times below. Dragging a handle shows the paused review at the
// handle's time; letting go settles the review.
class TrimBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 46;
    static constexpr int handleWidth = 11;
    static constexpr double minGap = 0.2;
    static constexpr int thumbnailCount = 10;
    static constexpr int thumbnailSide = 160;
    static constexpr double thumbnailTolerance = 0.5;

    explicit TrimBar(ClipSession& clip, QWidget* parent = nullptr);
    ~TrimBar() override;

    // The time a drag at `x` in a strip `width` wide stands for.
    static double dragTime(double x, double width, double duration);
    // Where a dragged handle may go: at least the smaller of minGap and the
    // clip's length from the other handle, and always inside the clip.
    static double startHandleTime(double t, double trimEnd, double duration);
    static double endHandleTime(double t, double trimStart, double duration);
    // The left edge of a handle centred on `x`, kept inside the strip.
    static double handleOffset(double x, double width);
    // The times the filmstrip's frames are read at: the middle of each tenth.
    static std::vector<double> thumbnailTimes(double duration);

    const std::vector<QImage>& thumbnails() const { return m_thumbnails; }
    TrimHandle* startHandle() const { return m_start; }
    TrimHandle* endHandle() const { return m_end; }
    QWidget* strip() const { return m_strip; }
    QLabel* startLabel() const { return m_startLabel; }
    QLabel* endLabel() const { return m_endLabel; }
    // A drag of a handle, at `x` in the strip's pixels; the end of it.
    void dragStart(double x);
    void dragEnd(double x);
    void finishDrag();

signals:
    // The filmstrip of the clip now loaded is in.
    void thumbnailsLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void loadThumbnails();
    void paintStrip();
    double startX() const;
    double endX() const;

    ClipSession& m_clip;
    QWidget* m_strip = nullptr;
    TrimHandle* m_start = nullptr;
    TrimHandle* m_end = nullptr;
    QLabel* m_startLabel = nullptr;
    QLabel* m_endLabel = nullptr;
    std::vector<QImage> m_thumbnails;
    // The clip and length the filmstrip was read for.
    QString m_thumbnailsPath;
    double m_thumbnailsDuration = -1;
    std::shared_ptr<std::stop_source> m_thumbnailTask;
};

// One of the two handles; the bar moves it.
class TrimHandle : public QWidget {
    Q_OBJECT
public:
    TrimHandle(bool isStart, QWidget* parent);
    bool isStart() const { return m_isStart; }

signals:
    // Drag positions in the strip's pixels.
    void dragged(double x);
    void released();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_isStart;
    bool m_dragging = false;
};

} // namespace veilbrook
