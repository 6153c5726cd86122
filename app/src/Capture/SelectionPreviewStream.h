#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace veilbrook {

// One display's frames while the selection overlay is up: grabs through a
// blocking `Grab` on the background pool, one grab at a time and at most 30
// a second, and hands each frame it gets to `onFrame` on the GUI thread. A
// grab that gives a null image is a frame dropped; a grab that throws ends
// the stream by itself and `onStopped` is told once. GUI thread only.
class SelectionPreviewStream : public QObject {
    Q_OBJECT
public:
    // Takes the output size in pixels; blocking, runs off the GUI thread.
    using Grab = std::function<QImage(const QSize&)>;

    static constexpr std::chrono::milliseconds minimumFrameInterval { 1000 / 30 };

    SelectionPreviewStream(
        std::function<void(const QImage&)> onFrame, std::function<void()> onStopped, QObject* parent = nullptr);
    ~SelectionPreviewStream() override;

    // Starts grabbing at `pixelSize`; false (and nothing kept) when the size
    // is empty or beyond any screen, or there is nothing to grab with.
    bool start(Grab grab, const QSize& pixelSize);
    // Ends the stream; a grab under way is let finish and its frame dropped.
    // Does nothing when the stream is not running.
    void stop();
    bool isRunning() const { return m_running; }

private:
    void grabNext();

    std::function<void(const QImage&)> m_onFrame;
    std::function<void()> m_onStopped;
    Grab m_grab;
    QSize m_pixelSize;
    QTimer m_timer;
    bool m_running = false;
    bool m_grabbing = false;
    // Advanced by every start and stop, so a grab of an earlier run is dropped.
    std::uint64_t m_run = 0;
};

} // namespace veilbrook
