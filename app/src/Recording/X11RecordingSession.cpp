/*
 * Records through two threads joined by a bounded queue: the grab thread copies the display at
 * frame ticks, masks the picture and queues it, and the writer thread appends the frames to the
 * movie in order. start() opens the writer and the grabber and takes the first frame itself before
 * the grab thread takes over. stop() ends the grabbing, closes the queue and waits for the writer
 * to drain it and finish. The queue and the results live in a run object with its own mutex, so a
 * slow finish can go on after the session has gone.
 */
#include "Recording/X11RecordingSession.h"

#include "VeilbrookAppKit/CaptureGeometry.h"
#include "VeilbrookAppKit/LivePixelMask.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QFile>
#include <QLoggingCategory>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace veilbrook {

namespace {

Q_LOGGING_CATEGORY(lcRecording, "com.quorvat.veilbrook.recording", QtInfoMsg)

using Clock = std::chrono::steady_clock;

// Frame rates and sizes a session accepts.
constexpr int maxFps = 240;
constexpr int maxSide = 8192;

// A picture and its time, counted in frame periods since the session's m_t0: tick 45 at 30 fps
// lies 1.5 s in.
struct QueuedFrame {
    QImage image;
    std::int64_t tick = 0;
};

// The writer's side of a session: the queue it takes frames from and what it
// made of them. It outlives its session when a finish outlasts the time-out.
struct WriterRun {
    std::unique_ptr<LiveMovieWriter> writer;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QueuedFrame> queue;
    bool closed = false; // no frame will come any more
    bool abandon = false; // drop what is queued and keep no file
    // Atomic because the grab loop reads it without taking the mutex.
    std::atomic<bool> failed { false }; // the writer failed: grabbing may end
    std::optional<QString> writeError;
    // Both ticks stay at -1 until a frame has been appended; real ticks start at 0.
    std::int64_t firstTick = -1;
    std::int64_t lastTick = -1;
    int written = 0;
    std::optional<QString> finishFailure;
    bool done = false;
    WorkerThreads thread; // last: joined before the rest goes

    // The body of the writer thread. The loop ends only when the queue is closed and empty, so
    // frames queued before the close are still written.
    void run()
    {
        for (;;) {
            QueuedFrame frame;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || closed; });
                if (queue.empty())
                    break;
                frame = std::move(queue.front());
                queue.pop_front();
                // After an error or an abandon, the rest is still taken off the queue, unwritten,
                // so that the loop reaches its end.
                if (writeError || abandon)
                    continue;
            }
            try {
                // Encoding runs without the mutex, so the grab thread can go on queueing
                // meanwhile. A frame the writer does not append counts neither as written nor
                // towards the duration.
                const bool appended = writer->append(frame.image, frame.tick);
                const std::lock_guard lock(mutex);
                if (appended) {
                    if (firstTick < 0)
                        firstTick = frame.tick;
                    lastTick = frame.tick;
                    ++written;
                }
            } catch (const std::exception& e) {
                const std::lock_guard lock(mutex);
                writeError = QString::fromUtf8(e.what());
                failed = true;
            }
        }
        bool finishing = false;
        {
            const std::lock_guard lock(mutex);
            // With no frame written there is nothing to finish; stop() reports that case from the
            // count.
            finishing = !writeError && written > 0 && !abandon;
        }
        std::optional<QString> failure;
        if (finishing) {
            try {
                writer->finish();
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        // An unfinished movie's file goes with its writer.
        writer.reset();
        {
            const std::lock_guard lock(mutex);
            finishFailure = failure;
            // Set only after the writer is gone and the results are stored, because stop() reads
            // them and may remove the file as soon as it sees this.
            done = true;
        }
        changed.notify_all();
    }
};

// Runs whose finish outlasted their session's time-out, kept until they end.
// Never taken apart: a run still finishing when the program ends is left to
// the end of the process, and its file to the next launch's sweep.
void keepUntilDone(std::unique_ptr<WriterRun> run)
{
    static std::mutex mutex;
    static auto* const runs = new std::vector<std::unique_ptr<WriterRun>>();
    const std::lock_guard lock(mutex);
    // Each call first clears out the runs that have ended. Their threads have at most the final
    // notification left, so joining them here does not hold up the caller.
    std::erase_if(*runs, [](const std::unique_ptr<WriterRun>& r) {
        const std::lock_guard runLock(r->mutex);
        return r->done;
    });
    runs->push_back(std::move(run));
}

class PipelineSession final : public RecordingSession {
public:
    PipelineSession(Configuration configuration, RecordingSessionParts parts)
        : m_config(std::move(configuration))
        , m_parts(std::move(parts))
    {
    }

    // A session destroyed while recording throws its movie away. One that was stopped still has a
    // run only if the finish timed out, and that run is handed on instead of being waited for.
    ~PipelineSession() override
    {
        if (m_started && !m_stopped) {
            endGrabbing();
            abandonWriter();
        } else if (m_run) {
            keepUntilDone(std::move(m_run));
        }
    }

    PipelineSession(const PipelineSession&) = delete;
    PipelineSession& operator=(const PipelineSession&) = delete;

    void start() override
    {
        // This check comes before anything that removes the output, so a repeated start() cannot
        // delete the movie of the running recording.
        if (m_started)
            throw Failure(FailureKind::startFailed, QStringLiteral("the recording was started already"));
        m_started = true;
        m_stopped = true; // until capture runs, there is nothing to stop
        if (m_config.fps < 1 || m_config.fps > maxFps || m_config.pixelWidth < 1 || m_config.pixelHeight < 1
            || m_config.pixelWidth > maxSide || m_config.pixelHeight > maxSide || m_config.outputPath.isEmpty()) {
            removeOutput();
            throw Failure(FailureKind::startFailed, QStringLiteral("the recording's size or frame rate is not usable"));
        }
        m_period = std::chrono::duration<double>(1.0 / m_config.fps);

        std::unique_ptr<LiveMovieWriter> writer;
        try {
            LiveMovieWriter::Settings settings;
            settings.frameSize = QSize(m_config.pixelWidth, m_config.pixelHeight);
            settings.fps = m_config.fps;
            writer = m_parts.openWriter(m_config.outputPath, settings);
        } catch (const std::exception& e) {
            removeOutput();
            throw Failure(FailureKind::startFailed, QString::fromUtf8(e.what()));
        }
        if (!writer) {
            removeOutput();
            throw Failure(FailureKind::startFailed, QStringLiteral("unknown"));
        }
        m_run = std::make_unique<WriterRun>();
        m_run->writer = std::move(writer);

        try {
            m_grabber = m_parts.openGrabber();
            if (!m_grabber)
                throw Error("the display cannot be recorded");
            // Time zero is taken before the first grab, which becomes tick 0; later deadlines are
            // measured from here.
            m_t0 = Clock::now();
            // Grabbing once on the caller's thread makes a display that is already gone a failure
            // of start() instead of an interruption.
            DisplayGrab first = m_grabber->grab(m_config.windowsToMask);
            if (const auto ended = endingReason(first.status))
                throw Error(ended->toStdString());
            // The thread is given the run and not the session, because the run may outlive the
            // session.
            WriterRun* run = m_run.get();
            m_run->thread.start(1, [run] { run->run(); });
            handle(std::move(first), 0, m_t0);
            m_stopped = false;
            m_grabThread.start(1, [this] { grabLoop(); });
        } catch (...) {
            // The grab thread must be stopped before the run is destroyed, since it puts its
            // frames into the run's queue.
            endGrabbing();
            abandonWriter();
            throw;
        }
    }

    Outcome stop() override
    {
        if (!m_started || m_stopped)
            throw Failure(FailureKind::writeFailed, QStringLiteral("the recording is not running"));
        // Set before anything below can throw, so a second stop() is refused and the destructor
        // does not delete a finished movie.
        m_stopped = true;
        // Once the grab thread is joined, no frame can arrive after the close, and its counters
        // and m_interruption can be read without a lock.
        endGrabbing();
        WriterRun& run = *m_run;
        bool done = false;
        {
            std::unique_lock lock(run.mutex);
            run.closed = true;
            run.changed.notify_all();
            // The time-out covers both writing the frames still queued and finishing the file.
            done = run.changed.wait_for(lock, m_parts.finishTimeout, [&] { return run.done; });
        }
        if (m_droppedByMask > 0)
            qCInfo(lcRecording,
                "mask dropped %ld frames — the display geometry moved, or a rect would not fit the frame",
                static_cast<long>(m_droppedByMask));
        // The run stays in m_run for the destructor to hand on, and the file is left in place
        // because the writer is still working on it.
        if (!done) {
            qCWarning(lcRecording) << "the movie did not finish writing in time";
            throw Failure(FailureKind::finishTimedOut);
        }
        const std::optional<QString> writeError = run.writeError;
        const std::optional<QString> finishFailure = run.finishFailure;
        const int written = run.written;
        const std::int64_t first = run.firstTick;
        const std::int64_t last = run.lastTick;
        // Joins the writer thread; the results were copied out first because they go with the run.
        m_run.reset();
        if (writeError) {
            removeOutput();
            throw Failure(FailureKind::writeFailed, *writeError);
        }
        if (written < 1) {
            removeOutput();
            throw Failure(FailureKind::noFramesCaptured);
        }
        if (finishFailure) {
            removeOutput();
            throw Failure(FailureKind::writeFailed, *finishFailure);
        }
        // At 30 fps, a first tick of 0 and a last one of 90 give 3 s. A single frame has a
        // difference of 0, which is raised to 1 and gives 1/30 s.
        Outcome outcome;
        // From the first frame's time to the last one's; a single frame shows
        // for one frame interval.
        outcome.duration = double(std::max<std::int64_t>(last - first, 1)) / m_config.fps;
        outcome.interruption = m_interruption;
        outcome.droppedFrames = m_droppedFull;
        return outcome;
    }

private:
    // Tells the states that end a capture from those it can go on after. An unreadable grab gives
    // no reason here, because handle() tolerates it for a while.
    static std::optional<QString> endingReason(DisplayGrab::Status status)
    {
        switch (status) {
        case DisplayGrab::Status::frame:
        case DisplayGrab::Status::unreadable:
            return std::nullopt;
        case DisplayGrab::Status::displayGone:
            return QStringLiteral("The display was disconnected.");
        case DisplayGrab::Status::displayResized:
            return QStringLiteral("The display changed its size.");
        case DisplayGrab::Status::connectionLost:
            return QStringLiteral("The connection to the display was lost.");
        }
        return QStringLiteral("The display could not be read.");
    }

    // Each deadline is worked out from m_t0 and not from the previous frame, so small delays do
    // not add up. Waiting on the condition lets endGrabbing() wake the loop before the deadline.
    void grabLoop()
    {
        for (std::int64_t tick = 1;; ++tick) {
            const auto deadline = m_t0 + std::chrono::duration_cast<Clock::duration>(m_period * double(tick));
            {
                std::unique_lock lock(m_stopMutex);
                if (m_stopChanged.wait_until(lock, deadline, [&] { return m_stopRequested; }))
                    return;
            }
            // The error itself is kept in the run, and stop() throws it as writeFailed.
            if (m_run->failed)
                return; // nothing more can be written
            const auto now = Clock::now();
            // A late grab takes the tick of the moment it is made.
            const auto due = static_cast<std::int64_t>(std::floor((now - m_t0) / m_period));
            // At 30 fps, a grab meant for tick 2 but made at 120 ms gets tick 3, and the next
            // deadline is that of tick 4. Ticks that were missed are skipped, not caught up, and
            // the numbers keep rising.
            tick = std::max(tick, due);
            if (!handle(m_grabber->grab(m_config.windowsToMask), tick, now))
                return;
        }
    }

    // False when capture has ended by itself.
    bool handle(DisplayGrab grab, std::int64_t tick, Clock::time_point at)
    {
        if (const auto ended = endingReason(grab.status)) {
            interrupt(*ended);
            return false;
        }
        if (grab.status == DisplayGrab::Status::unreadable || grab.image.isNull()) {
            // Never written unmasked: the frame is left out.
            if (!m_failingSince)
                m_failingSince = at;
            else if (at - *m_failingSince >= m_parts.failingLimit) {
                interrupt(QStringLiteral("The screen could not be read."));
                return false;
            }
            return true;
        }
        // Any readable picture ends the failing spell, even if the masking below then drops it;
        // the limit applies to an unbroken run of failures.
        m_failingSince.reset();
        if (!m_config.maskDisplayLocalRects.empty() && !masked(grab.image, grab.display)) {
            ++m_droppedByMask;
            return true;
        }
        {
            const std::lock_guard lock(m_run->mutex);
            // Dropping the new frame bounds the memory in use and keeps a slow writer from
            // stalling the grabs. Later frames keep their own ticks, so the timing of the movie
            // does not shift.
            if (int(m_run->queue.size()) >= recordingQueueDepth) {
                ++m_droppedFull;
                return true;
            }
            m_run->queue.push_back(QueuedFrame { std::move(grab.image), tick });
        }
        m_run->changed.notify_all();
        return true;
    }

    // Fills the configured rectangles in `image` itself. One rectangle that cannot be converted to
    // pixels fails the whole frame, because a partly masked picture must not reach the queue.
    bool masked(QImage& image, const ScreenDisplay& display) const
    {
        // A display that moved or changed size since the rectangles were
        // given: they no longer say where to mask.
        if (display.bounds != m_config.maskDisplayBounds)
            return false;
        std::vector<QRectF> pixelRects;
        pixelRects.reserve(m_config.maskDisplayLocalRects.size());
        for (const QRectF& local : m_config.maskDisplayLocalRects) {
            const auto rect = CaptureGeometry::pixelRect(local, QSizeF(image.size()), m_config.maskDisplayBounds);
            if (!rect)
                return false;
            pixelRects.push_back(*rect);
        }
        return LivePixelMask::fill(FramePixels::of(image), pixelRects);
    }

    // Runs on the grab thread, so the callback must not call stop() directly: that joins this very
    // thread. The reason is stored first, for stop() to return with the outcome.
    void interrupt(const QString& reason)
    {
        m_interruption = reason;
        qCInfo(lcRecording) << "capture stopped by itself:" << reason;
        if (onInterruption)
            onInterruption(reason);
    }

    void endGrabbing()
    {
        {
            const std::lock_guard lock(m_stopMutex);
            // Set under the mutex so that the loop cannot miss it between its check and its wait.
            m_stopRequested = true;
        }
        m_stopChanged.notify_all();
        m_grabThread.join();
        // Released only after the join, because the loop grabs through it.
        m_grabber.reset();
    }

    // Drops the writer and everything it wrote.
    void abandonWriter()
    {
        if (m_run) {
            {
                const std::lock_guard lock(m_run->mutex);
                m_run->abandon = true;
                m_run->closed = true;
            }
            m_run->changed.notify_all();
            // Waits for the writer thread if it was started. The file is unlinked only after that,
            // when no writer can still be using it.
            m_run.reset();
        }
        removeOutput();
    }

    void removeOutput() const
    {
        if (!m_config.outputPath.isEmpty())
            ::unlink(QFile::encodeName(m_config.outputPath).constData());
    }

    Configuration m_config;
    RecordingSessionParts m_parts;
    bool m_started = false;
    // Also true during start() and after a failed one, so stop() then refuses and the destructor
    // has nothing to tear down.
    bool m_stopped = false;
    std::chrono::duration<double> m_period { 1.0 / 30 };
    Clock::time_point m_t0;
    std::unique_ptr<WriterRun> m_run;
    std::unique_ptr<DisplayFrameGrabber> m_grabber;
    // Touched by the grab thread only while it runs, read after it ended.
    std::optional<Clock::time_point> m_failingSince;
    std::optional<QString> m_interruption;
    int m_droppedByMask = 0;
    int m_droppedFull = 0;
    std::mutex m_stopMutex;
    std::condition_variable m_stopChanged;
    bool m_stopRequested = false;
    WorkerThreads m_grabThread; // last: joined before what it uses goes
};

} // namespace

std::unique_ptr<RecordingSession> makeRecordingSession(
    const RecordingSession::Configuration& configuration, RecordingSessionParts parts)
{
    return std::make_unique<PipelineSession>(configuration, std::move(parts));
}

std::unique_ptr<RecordingSession> makeX11RecordingSession(const RecordingSession::Configuration& configuration)
{
    RecordingSessionParts parts;
    // The display and the cursor setting are captured by value, because the grabber is opened
    // later, in start(), when the caller's configuration may be gone.
    parts.openGrabber = [display = configuration.display, showsCursor = configuration.showsCursor] {
        DisplayGrabberOptions options;
        options.showsCursor = showsCursor;
        return openX11DisplayGrabber(display, options);
    };
    parts.openWriter = [](const QString& path, const LiveMovieWriter::Settings& settings) {
        return openLiveMovieWriter(path, settings);
    };
    return makeRecordingSession(configuration, std::move(parts));
}

} // namespace veilbrook
