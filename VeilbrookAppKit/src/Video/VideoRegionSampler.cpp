#include "VeilbrookAppKit/VideoRegionSampler.h"

#include "Video/FrameChangeMap.h"
#include "VeilbrookAppKit/FrameContentComparator.h"
#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>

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

// One piece of reading: a whole kept frame, or the changed bands of several
// kept frames stacked into one picture. The recogniser's cost is mostly per
// picture, so the small changes of a screen recording are read together.
struct ReadingJob {
    struct Part {
        std::size_t index = 0; // the kept frame's place in reading order
        double time = 0;
        QRect band; // in the kept frame's pixels; the whole frame for a whole read
        int top = 0; // where the band lies in the stacked picture
    };
    std::vector<Part> parts; // several only for stacked bands
    QImage picture;
    // Parts of frames with nothing to read: counted done at once.
    bool nothingToRead() const { return picture.isNull(); }
};

// Rows of plain ground between stacked bands, so that their lines stay apart.
constexpr int stackGap = 24;
// Bands are stacked up to a frame's height, and at least this high.
constexpr int minimumStackHeight = 1080;

// Bands of kept frames waiting to be read together, up to a frame's height.
class BandStack {
public:
    explicit BandStack(int limit)
        : m_limit(limit)
    {
    }

    bool empty() const { return m_bands.empty(); }
    bool fits(int height) const { return m_bands.empty() || m_height + stackGap + height <= m_limit; }

    void add(std::size_t index, double time, const QImage& frame, const QRect& band)
    {
        if (!m_bands.empty())
            m_height += stackGap;
        m_parts.push_back({ index, time, band, m_height });
        m_bands.push_back(frame.copy(band));
        m_height += band.height();
        m_width = std::max(m_width, band.width());
    }

    ReadingJob take()
    {
        ReadingJob job;
        job.parts = std::move(m_parts);
        QImage picture(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
        // The gaps take the ground of the band above them: its last row's
        // first pixel.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        for (std::size_t i = 0; i < m_bands.size(); ++i) {
            const QImage& band = m_bands[i];
            const int top = job.parts[i].top;
            if (i + 1 < m_bands.size())
                painter.fillRect(
                    QRect(0, top + band.height(), m_width, stackGap), QColor(band.pixel(0, band.height() - 1)));
            painter.drawImage(QPoint(0, top), band);
        }
        painter.end();
        job.picture = std::move(picture);
        m_bands.clear();
        m_parts.clear();
        m_height = 0;
        m_width = 0;
        return job;
    }

private:
    int m_limit;
    int m_height = 0;
    int m_width = 0;
    std::vector<ReadingJob::Part> m_parts;
    std::vector<QImage> m_bands;
};

// Detections run on `width` worker threads; the reading thread hands them
// reading jobs and waits while `width` are in flight, so at most that many
// decoded frames are held at once.
class DetectionPool {
public:
    struct Result {
        std::size_t index; // the kept frame's place in reading order
        VideoRegionTrack::Sample sample;
    };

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
    bool submit(ReadingJob job)
    {
        std::unique_lock lock(m_mutex);
        if (job.nothingToRead()) {
            // Counted at once; its findings all come from the frame before.
            for (const ReadingJob::Part& part : job.parts)
                record(part, {});
            return !m_error;
        }
        m_changed.wait(lock, [&] { return m_inFlight < m_width || m_error; });
        if (m_error)
            return false;
        m_queue.push_back(std::move(job));
        ++m_inFlight;
        m_changed.notify_all();
        return true;
    }

    // Waits for every detection; rethrows the first failure.
    std::vector<Result> finish()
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
    // Called with the mutex held.
    void record(const ReadingJob::Part& part, VideoRegionTrack::Sample sample)
    {
        sample.time = part.time;
        m_results.push_back({ part.index, std::move(sample) });
        ++m_done;
        if (m_onProgress && !m_error)
            m_onProgress(std::min(m_done / m_expected, 1.0));
    }

    // The findings of a job, for each of its parts in the part's frame pixels.
    std::vector<VideoRegionTrack::Sample> detect(const ReadingJob& job)
    {
        const double time = job.parts.front().time;
        ImageRegionScan scan = m_detect(job.picture, time, m_stop.get_token());
        std::vector<QString> notChecked;
        for (const SkippedImageCheck& skipped : scan.notChecked)
            if (std::find(notChecked.begin(), notChecked.end(), skipped.name()) == notChecked.end())
                notChecked.push_back(skipped.name());
        std::vector<VideoRegionTrack::Sample> samples(job.parts.size());
        for (std::size_t i = 0; i < job.parts.size(); ++i) {
            const ReadingJob::Part& part = job.parts[i];
            samples[i].notChecked = notChecked;
            const QRectF stacked(0, part.top, part.band.width(), part.band.height());
            for (const DetectedEntity& region : scan.regions) {
                if (!region.locus.isRegion()) {
                    samples[i].regions.push_back(region);
                    continue;
                }
                // A box reaching over a gap covers its part of each band.
                const QRectF mine = region.locus.rect().normalized().intersected(stacked);
                if (mine.isEmpty())
                    continue;
                DetectedEntity placed = region;
                placed.locus = Locus::region(mine.translated(part.band.x(), part.band.y() - part.top));
                samples[i].regions.push_back(std::move(placed));
            }
        }
        return samples;
    }

    void work()
    {
        for (;;) {
            ReadingJob job;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_queue.empty() || m_closing; });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            try {
                std::vector<VideoRegionTrack::Sample> samples = detect(job);
                job.picture = QImage();
                // The bands of one frame make one sample.
                for (std::size_t i = job.parts.size(); i-- > 1;)
                    if (job.parts[i].index == job.parts[i - 1].index) {
                        VideoRegionTrack::Sample& into = samples[i - 1];
                        into.regions.insert(into.regions.end(), std::make_move_iterator(samples[i].regions.begin()),
                            std::make_move_iterator(samples[i].regions.end()));
                        job.parts.erase(job.parts.begin() + std::ptrdiff_t(i));
                        samples.erase(samples.begin() + std::ptrdiff_t(i));
                    }
                std::unique_lock lock(m_mutex);
                for (std::size_t i = 0; i < job.parts.size(); ++i)
                    record(job.parts[i], std::move(samples[i]));
                --m_inFlight;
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
    std::deque<ReadingJob> m_queue;
    std::vector<Result> m_results;
    std::exception_ptr m_error;
    int m_inFlight = 0;
    int m_done = 0;
    bool m_closing = false;
    WorkerThreads m_workers;
};

} // namespace

VideoRegionTrack VideoRegionSampler::spreadToNeighbours(const VideoRegionTrack& track, double window)
{
    const std::vector<VideoRegionTrack::Sample>& read = track.samples();
    std::vector<VideoRegionTrack::Sample> spread = read;
    const auto holds = [](const VideoRegionTrack::Sample& s, const DetectedEntity& region) {
        return std::any_of(s.regions.begin(), s.regions.end(), [&](const DetectedEntity& other) {
            return other.locus.isRegion() && VideoRegionTrack::sameRegion(other, region);
        });
    };
    // Whether a sample on the side of `from` (step −1 or +1) within the
    // window holds the region: then it is a miss between two reads, which
    // the gap repair judges, not an edge.
    const auto heldNearby = [&](std::size_t from, int step, const DetectedEntity& region) {
        for (std::size_t j = from; j < read.size(); j = step < 0 ? j - 1 : j + 1) {
            if (std::abs(read[j].time - read[from].time) > window)
                break;
            if (j != from && holds(read[j], region))
                return true;
            if (j == 0 && step < 0)
                break;
        }
        return false;
    };
    for (std::size_t i = 0; i < read.size(); ++i)
        for (const DetectedEntity& region : read[i].regions) {
            if (!region.locus.isRegion())
                continue;
            for (int step : { -1, 1 }) {
                if ((step < 0 && i == 0) || (step > 0 && i + 1 == read.size()))
                    continue;
                const std::size_t neighbour = step < 0 ? i - 1 : i + 1;
                if (holds(read[neighbour], region) || holds(spread[neighbour], region))
                    continue;
                if (heldNearby(neighbour, step, region))
                    continue;
                spread[neighbour].regions.push_back(region);
            }
        }
    return track.verifiedFrames() ? VideoRegionTrack::verified(std::move(spread), track.frameDuration())
                                  : VideoRegionTrack(std::move(spread));
}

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
    double gapWindowSeconds, const Progress& onProgress, std::stop_token stop, FrameReading reading)
{
    const ImageRedactionPipeline pipeline(engine);
    const FrameDetector detect
        = [&pipeline](const QImage& frame, double, std::stop_token s) { return pipeline.detectRegions(frame, {}, s); };
    return sample(
        path, duration, detect, framesPerSecond, gapWindowSeconds, onProgress, stop, activeProcessorCount(), reading);
}

VideoRegionTrack sample(const QString& path, double duration, const FrameDetector& detect, double framesPerSecond,
    double gapWindowSeconds, const Progress& onProgress, std::stop_token stop, int processors, FrameReading reading)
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

    FrameChangeMap changes;
    std::vector<FrameDelta> deltas;
    std::optional<BandStack> stack;
    std::vector<DetectionPool::Result> detected;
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
                const std::size_t index = deltas.size();
                const FrameDelta& delta
                    = deltas.emplace_back(reading == FrameReading::wholeFrames ? FrameDelta {} : changes.next(frame));
                bool submitted = true;
                if (delta.whole) {
                    ReadingJob job;
                    job.parts.push_back({ index, t, frame.rect(), 0 });
                    job.picture = std::move(frame);
                    submitted = pool.submit(std::move(job));
                } else if (delta.bands.empty()) {
                    ReadingJob job;
                    job.parts.push_back({ index, t, {}, 0 });
                    submitted = pool.submit(std::move(job));
                } else {
                    if (!stack)
                        stack.emplace(std::max(frame.height(), minimumStackHeight));
                    // A frame's bands are read together, so that its findings
                    // are complete when its reading is counted done.
                    int height = 0;
                    for (const QRect& band : delta.bands)
                        height += band.height() + stackGap;
                    if (!stack->fits(height - stackGap))
                        submitted = pool.submit(stack->take());
                    for (const QRect& band : delta.bands)
                        stack->add(index, t, frame, band);
                }
                if (!submitted)
                    break; // the failure comes out of finish()
                // Repeated addition: the next kept frame is the first at or
                // after the first step that lies strictly after t. A jump of
                // more than an hour in the time stamps is crossed in one go.
                if (t - nextSampleTime > 3600)
                    nextSampleTime += std::floor((t - nextSampleTime) / step) * step;
                while (nextSampleTime <= t)
                    nextSampleTime += step;
            }
            if (stack && !stack->empty())
                pool.submit(stack->take());
        } catch (...) {
            pool.abandon();
            throw;
        }
        detected = pool.finish();
    }
    throwIfStopped(stop);
    // Each frame's findings where it was not read come from the frame before.
    std::sort(detected.begin(), detected.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    std::vector<VideoRegionTrack::Sample> results;
    results.reserve(detected.size());
    for (DetectionPool::Result& r : detected) {
        const FrameDelta& delta = deltas.at(r.index);
        if (!delta.whole && !results.empty()) {
            const VideoRegionTrack::Sample& before = results.back();
            r.sample.regions = FrameChangeMap::carried(before.regions, delta, std::move(r.sample.regions));
            for (const QString& name : before.notChecked)
                if (std::find(r.sample.notChecked.begin(), r.sample.notChecked.end(), name)
                    == r.sample.notChecked.end())
                    r.sample.notChecked.push_back(name);
        }
        results.push_back(std::move(r.sample));
    }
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
    return spreadToNeighbours(repaired, gapWindowSeconds);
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
