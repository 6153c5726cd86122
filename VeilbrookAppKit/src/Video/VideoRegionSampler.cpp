#include "VeilbrookAppKit/VideoRegionSampler.h"

#include "VeilbrookAppKit/FrameContentComparator.h"
#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace veilbrook {

namespace {

const char* describeCode(VideoRegionSamplerError::Code code)
{
    switch (code) {
    case VideoRegionSamplerError::Code::noVideoTrack:
        return "the file has no video track";
    case VideoRegionSamplerError::Code::frameUnreadable:
        return "a frame of the video could not be read";
    case VideoRegionSamplerError::Code::readEndedEarly:
        return "reading the video ended early";
    }
    return "video scan failed";
}

// Detections run on `width` worker threads; the reading thread hands them
// frames and waits while `width` are in flight, so at most that many decoded
// frames are held at once.
class DetectionPool {
public:
    DetectionPool(int width, const VideoRegionSampler::FrameDetector& detect, std::stop_token outer, double expected,
        const VideoRegionSampler::Progress& onProgress)
        : m_width(width)
        , m_detect(detect)
        , m_expected(expected)
        , m_onProgress(onProgress)
        , m_outerStop(outer, [this] { m_stop.request_stop(); })
    {
        try {
            m_workers.start(static_cast<std::size_t>(width), [this] { work(); });
        } catch (...) {
            // The workers that did start are told to end before the failure
            // leaves.
            shutDown();
            throw;
        }
    }

    ~DetectionPool() { shutDown(); }

    // Waits for a free slot; false when a detection has failed.
    bool submit(double time, QImage frame)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_inFlight < m_width || m_error; });
        if (m_error)
            return false;
        m_queue.push_back({ time, std::move(frame) });
        ++m_inFlight;
        m_changed.notify_all();
        return true;
    }

    // Waits for every detection; rethrows the first failure.
    std::vector<VideoRegionTrack::Sample> finish()
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_inFlight == 0; });
        }
        shutDown();
        if (m_error)
            std::rethrow_exception(m_error);
        return std::move(m_results);
    }

    void abandon()
    {
        m_stop.request_stop();
        {
            std::unique_lock lock(m_mutex);
            m_queue.clear();
            m_inFlight = 0;
        }
        shutDown();
    }

private:
    struct Job {
        double time;
        QImage frame;
    };

    void work()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing; });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            try {
                ImageRegionScan scan = m_detect(job.frame, job.time, m_stop.get_token());
                job.frame = QImage();
                VideoRegionTrack::Sample sample { job.time, std::move(scan.regions), {} };
                for (const SkippedImageCheck& skipped : scan.notChecked)
                    if (std::find(sample.notChecked.begin(), sample.notChecked.end(), skipped.name())
                        == sample.notChecked.end())
                        sample.notChecked.push_back(skipped.name());
                std::unique_lock lock(m_mutex);
                m_results.push_back(std::move(sample));
                ++m_done;
                --m_inFlight;
                if (m_onProgress && !m_error)
                    m_onProgress(std::min(m_done / m_expected, 1.0));
            } catch (...) {
                std::unique_lock lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
                --m_inFlight;
                m_stop.request_stop();
            }
            m_changed.notify_all();
        }
    }

    void shutDown()
    {
        {
            std::unique_lock lock(m_mutex);
            m_closing = true;
        }
        m_changed.notify_all();
        m_workers.join();
    }

    const int m_width;
    const VideoRegionSampler::FrameDetector& m_detect;
    const double m_expected;
    const VideoRegionSampler::Progress& m_onProgress;
    std::stop_source m_stop;
    std::stop_callback<std::function<void()>> m_outerStop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    std::vector<VideoRegionTrack::Sample> m_results;
    std::exception_ptr m_error;
    int m_inFlight = 0;
    int m_done = 0;
    bool m_closing = false;
    WorkerThreads m_workers;
};

} // namespace

VideoRegionSamplerError::VideoRegionSamplerError(Code code)
    : Error(describeCode(code))
    , m_code(code)
{
}

namespace VideoRegionSampler {

int detectionWidth(int processors)
{
    return std::clamp(processors - 2, 1, 4);
}

VideoRegionTrack sample(const QString& path, double duration, const DetectionEngine& engine, double framesPerSecond,
    double gapWindowSeconds, const Progress& onProgress, std::stop_token stop)
{
    const ImageRedactionPipeline pipeline(engine);
    const FrameDetector detect
        = [&pipeline](const QImage& frame, double, std::stop_token s) { return pipeline.detectRegions(frame, {}, s); };
    return sample(path, duration, detect, framesPerSecond, gapWindowSeconds, onProgress, stop, activeProcessorCount());
}

VideoRegionTrack sample(const QString& path, double duration, const FrameDetector& detect, double framesPerSecond,
    double gapWindowSeconds, const Progress& onProgress, std::stop_token stop, int processors)
{
    using Code = VideoRegionSamplerError::Code;
    if (!(duration > 0) || !(framesPerSecond > 0) || !std::isfinite(duration) || !std::isfinite(framesPerSecond))
        throw VideoRegionSamplerError(Code::frameUnreadable);

    std::unique_ptr<VideoFrameReader> reader;
    try {
        reader = std::make_unique<VideoFrameReader>(path);
    } catch (const MediaError& e) {
        if (e.code() == MediaError::Code::noVideoStream)
            throw VideoRegionSamplerError(Code::noVideoTrack);
        throw;
    }
    const double frameDuration = reader->info().frameDuration();
    // Only a cap on an absurd stated length: a longer clip still has every
    // frame read, and progress simply stays at 1.
    const double expected = std::max(1.0, std::ceil(std::min(duration * framesPerSecond, 1e9)));
    const double step = 1.0 / framesPerSecond;
    double nextSampleTime = 0.0;

    std::vector<VideoRegionTrack::Sample> results;
    {
        DetectionPool pool(detectionWidth(processors), detect, stop, expected, onProgress);
        try {
            while (reader->readNext()) {
                const double t = reader->frameSeconds();
                if (!std::isfinite(t))
                    throw VideoRegionSamplerError(Code::frameUnreadable);
                if (t < nextSampleTime)
                    continue;
                throwIfStopped(stop);
                QImage frame;
                try {
                    frame = reader->frameImage();
                } catch (const MediaError&) {
                    throw VideoRegionSamplerError(Code::frameUnreadable);
                }
                if (frame.isNull())
                    throw VideoRegionSamplerError(Code::frameUnreadable);
                if (!pool.submit(t, std::move(frame)))
                    break; // the failure comes out of finish()
                // Repeated addition: the next kept frame is the first at or
                // after the first step that lies strictly after t. A jump of
                // more than an hour in the time stamps is crossed in one go.
                if (t - nextSampleTime > 3600)
                    nextSampleTime += std::floor((t - nextSampleTime) / step) * step;
                while (nextSampleTime <= t)
                    nextSampleTime += step;
            }
        } catch (...) {
            pool.abandon();
            throw;
        }
        results = pool.finish();
    }
    throwIfStopped(stop);
    if (results.empty())
        throw VideoRegionSamplerError(Code::frameUnreadable);
    if (onProgress)
        onProgress(1.0);

    FrameContentComparator comparator(path);
    const VideoRegionTrack read = VideoRegionTrack::verified(std::move(results), frameDuration);
    VideoRegionTrack repaired
        = read.fillingMissedReads(gapWindowSeconds, [&](const QRectF& box, double time, double earlier, double later) {
              return !stop.stop_requested() && comparator.isUnchanged(box, time, earlier, later);
          });
    throwIfStopped(stop);
    return repaired;
}

double estimatedScanSeconds(double duration, double framesPerSecond)
{
    const double seconds = duration * framesPerSecond * 0.65;
    if (std::isnan(seconds))
        return 1;
    return std::max(1.0, seconds);
}

QString estimatedScanDescription(double duration)
{
    return describe(estimatedScanSeconds(duration, 4.0));
}

QString describe(double seconds)
{
    if (std::isnan(seconds) || seconds < 15)
        return QStringLiteral("a few seconds");
    if (seconds < 90) {
        const long n = 15 * std::lround(seconds / 15);
        return QStringLiteral("about %1 seconds").arg(n);
    }
    // Beyond any real clip the wording stays in minutes, capped.
    const double minutes = std::ceil(std::min(seconds, 1e12) / 60);
    return QStringLiteral("about %1 min").arg(static_cast<qint64>(minutes));
}

} // namespace VideoRegionSampler

} // namespace veilbrook
