/*
 * Runs a chain of single steps: the timer calls `grabNext`, which sends one grab to the
 * background, and the grab's completion arms the timer for the next. `m_run` tells that completion
 * whether the run it began in still stands, and `m_grabbing` keeps `start` from sending a second
 * grab beside one still out. In that case the old grab's completion drops its own result and sets
 * the new run going.
 */
#include "Capture/SelectionPreviewStream.h"

#include "Foundation/BackgroundWork.h"

namespace veilbrook {

namespace {

// Larger than any screen; a bigger stream is refused rather than allocated.
constexpr int maxSide = 32768;

} // namespace

SelectionPreviewStream::SelectionPreviewStream(
    std::function<void(const QImage&)> onFrame, std::function<void()> onStopped, QObject* parent)
    : QObject(parent)
    , m_onFrame(std::move(onFrame))
    , m_onStopped(std::move(onStopped))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SelectionPreviewStream::grabNext);
}

SelectionPreviewStream::~SelectionPreviewStream() = default;

bool SelectionPreviewStream::start(Grab grab, const QSize& pixelSize)
{
    if (!grab || pixelSize.width() < 1 || pixelSize.height() < 1 || pixelSize.width() > maxSide
        || pixelSize.height() > maxSide)
        return false;
    m_grab = std::move(grab);
    m_pixelSize = pixelSize;
    m_running = true;
    ++m_run;
    if (!m_grabbing)
        m_timer.start(0);
    return true;
}

void SelectionPreviewStream::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_run;
    m_timer.stop();
    m_grab = nullptr;
}

void SelectionPreviewStream::grabNext()
{
    if (!m_running || m_grabbing)
        return;
    m_grabbing = true;
    const std::uint64_t run = m_run;
    const auto started = std::chrono::steady_clock::now();
    runInBackground(
        this, [grab = m_grab, size = m_pixelSize] { return grab(size); },
        [this, run, started](Outcome<QImage>& outcome) {
            m_grabbing = false;
            if (run != m_run || !m_running) {
                // A newer run may have been started while this grab was out.
                if (m_running && !m_timer.isActive())
                    m_timer.start(0);
                return;
            }
            if (!outcome.succeeded()) {
                // Stopping first leaves the stream idle when `m_onStopped` runs, so the callback
                // may call `start` again.
                stop();
                if (m_onStopped)
                    m_onStopped();
                return;
            }
            if (!outcome.value().isNull() && m_onFrame)
                m_onFrame(outcome.value());
            // `m_onFrame` may have stopped or restarted the stream, and a restart has already
            // armed the timer.
            if (!m_running || run != m_run)
                return;
            const auto elapsed
                = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // The interval is 33 ms, counted from the start of the grab: after 12 ms the wait is
            // 21, after 50 it is 0.
            m_timer.start(std::max(minimumFrameInterval - elapsed, std::chrono::milliseconds(0)));
        });
}

} // namespace veilbrook
