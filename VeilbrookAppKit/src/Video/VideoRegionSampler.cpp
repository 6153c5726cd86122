#include "VeilbrookAppKit/VideoRegionSampler.h"

#include "VeilbrookAppKit/ClipCoverageReport.h"
#include "VeilbrookAppKit/FrameContentComparator.h"
#include "VeilbrookKit/CutLines.h"
#include "VeilbrookPlatform/Parallel.h"
#include "VeilbrookPlatform/VideoFrameReader.h"
#include "Video/FrameChangeMap.h"

#include <malloc.h>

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

// The reading of one kept frame: the whole frame, or only its bands that
// changed, each band read as a picture of its own. (Bands of several frames
// read as one picture were read worse: the same line repeated down a page
// lost characters.)
// Pixels added on every side of a box that moved with scrolled content.
constexpr double movedSlack = 4;

struct ReadingJob {
    std::size_t index = 0; // the kept frame's place in reading order
    double time = 0;
    QImage frame; // null when nothing of the frame is read
    std::vector<QRect> bands; // none: the whole frame
};

// Detections run on `width` worker threads; the reading thread hands them
// reading jobs and waits while one more than `width` are in flight, so the
// next kept frame is decoded while the workers detect, and at most that many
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
        if (job.frame.isNull()) {
            // Counted at once; its findings all come from the frame before.
            record(job, {});
            return !m_error;
        }
        m_changed.wait(lock, [&] { return m_inFlight <= m_width || m_error; });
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
    void record(const ReadingJob& job, VideoRegionTrack::Sample sample)
    {
        sample.time = job.time;
        m_results.push_back({ job.index, std::move(sample) });
        ++m_done;
        if (m_onProgress && !m_error)
            m_onProgress(std::min(m_done / m_expected, 1.0));
    }

    // The findings of a job in its frame's pixels.
    VideoRegionTrack::Sample detect(const ReadingJob& job)
    {
        VideoRegionTrack::Sample sample;
        const auto take = [&](ImageRegionScan scan, QPoint offset) {
            for (DetectedEntity& region : scan.regions) {
                if (region.locus.isRegion())
                    region.locus = Locus::region(region.locus.rect().translated(offset));
                sample.regions.push_back(std::move(region));
            }
            for (const SkippedImageCheck& skipped : scan.notChecked)
                if (std::find(sample.notChecked.begin(), sample.notChecked.end(), skipped.name())
                    == sample.notChecked.end())
                    sample.notChecked.push_back(skipped.name());
        };
        if (job.bands.empty())
            take(m_detect(job.frame, job.time, m_stop.get_token()), {});
        for (const QRect& band : job.bands) {
            ImageRegionScan scan = m_detect(job.frame.copy(band), job.time, m_stop.get_token());
            std::erase_if(scan.regions, [&](const DetectedEntity& region) {
                return VideoRegionSampler::cutOnlyByBand(region, band, job.frame.rect());
            });
            take(std::move(scan), band.topLeft());
        }
        return sample;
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
                VideoRegionTrack::Sample sample = detect(job);
                job.frame = QImage();
                std::unique_lock lock(m_mutex);
                record(job, std::move(sample));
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

// Carries the boxes of one sample onto the next where the picture under them
// did not change, both since the sample before and since the box first showed
// there (so a slow change cannot pass one small step at a time).
class StillBoxes {
public:
    StillBoxes(FrameContentComparator& comparator, std::stop_token stop)
        : m_comparator(comparator)
        , m_stop(std::move(stop))
    {
    }

    // Adds to `now` (the findings of the sample at `time`) each box of
    // `before` that `now` does not hold and whose content is unchanged.
    void keep(const VideoRegionTrack::Sample& before, double time, std::vector<DetectedEntity>& now)
    {
        for (const DetectedEntity& region : before.regions) {
            if (!region.locus.isRegion() || ClipCoverageReport::holds(now, region))
                continue;
            throwIfStopped(m_stop);
            const QRectF rect = region.locus.rect();
            const double since = firstShown(region, before.time);
            if (m_comparator.isUnchanged(rect, time, before.time, since))
                now.push_back(region);
        }
    }

    // Notes when each box of a finished sample first showed where it is.
    void noteShown(const VideoRegionTrack::Sample& sample)
    {
        std::vector<Shown> next;
        for (const DetectedEntity& region : sample.regions)
            if (region.locus.isRegion())
                next.push_back({ region.id, region.locus.rect(), firstShown(region, sample.time) });
        m_shown = std::move(next);
    }

private:
    struct Shown {
        QUuid id;
        QRectF rect;
        double since = 0;
    };

    double firstShown(const DetectedEntity& region, double fallback) const
    {
        for (const Shown& s : m_shown)
            if (s.id == region.id && s.rect == region.locus.rect())
                return s.since;
        return fallback;
    }

    FrameContentComparator& m_comparator;
    std::stop_token m_stop;
    std::vector<Shown> m_shown;
};

// Every band of every kept frame is read through buffers of a few megabytes
// (the band's renderings, their thresholded copies, the recogniser's and the
// code readers' working arrays), allocated and freed again for each. The C
// library maps blocks that large afresh, or hands freed memory at the top of
// a thread's heap back, and each of their pages then faults in and is cleared
// again by the system: a fifth of a scan. Once a scan has begun, blocks below
// 32 MB come from the heap, and up to 256 MB freed there is kept for the next
// frame.
void keepScanBuffersInHeap()
{
    static const bool kept = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        return true;
    }();
    Q_UNUSED(kept);
}

// What a scan kept in the heap goes back to the system when it ends, however
// it ends: a window that scanned one clip need not hold its buffers after.
struct ScanBuffersGivenBack {
    ScanBuffersGivenBack() { keepScanBuffersInHeap(); }
    ~ScanBuffersGivenBack() { malloc_trim(0); }
    ScanBuffersGivenBack(const ScanBuffersGivenBack&) = delete;
    ScanBuffersGivenBack& operator=(const ScanBuffersGivenBack&) = delete;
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

bool cutOnlyByBand(const DetectedEntity& region, const QRect& band, const QRect& frame)
{
    if (!region.locus.isRegion() || region.type != EntityType::other(CutLines::typeLabel))
        return false;
    // A cover reaches this far past the edge's last row of ink.
    constexpr double reach = 6;
    const QRectF r = region.locus.rect();
    const bool atTop = r.top() <= reach;
    const bool atBottom = r.bottom() >= band.height() - reach;
    const bool atLeft = r.left() <= reach;
    const bool atRight = r.right() >= band.width() - reach;
    const bool realTop = atTop && band.top() == frame.top();
    const bool realBottom = atBottom && band.bottom() == frame.bottom();
    const bool realLeft = atLeft && band.left() == frame.left();
    const bool realRight = atRight && band.right() == frame.right();
    const bool falseEdge = (atTop && band.top() != frame.top()) || (atBottom && band.bottom() != frame.bottom())
        || (atLeft && band.left() != frame.left()) || (atRight && band.right() != frame.right());
    return falseEdge && !(realTop || realBottom || realLeft || realRight);
}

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
    const ScanBuffersGivenBack buffers;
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
                ReadingJob job { index, t, {}, delta.bands };
                if (delta.whole || !delta.bands.empty())
                    job.frame = std::move(frame);
                const bool submitted = pool.submit(std::move(job));
                if (!submitted)
                    break; // the failure comes out of finish()
                // Repeated addition: the next kept frame is the first at or
                // after the first step that lies strictly after t. A jump of
                // more than an hour in the time stamps is crossed in one go.
                if (t - nextSampleTime > 3600)
                    nextSampleTime += std::floor((t - nextSampleTime) / step) * step;
                while (nextSampleTime <= t)
                    nextSampleTime += step;
                // No frame before the next step is kept: those that no other
                // frame is decoded from need not be decoded at all.
                reader->skipUnreferencedBefore(nextSampleTime);
            }
        } catch (...) {
            pool.abandon();
            throw;
        }
        detected = pool.finish();
    }
    throwIfStopped(stop);
    // Each frame's findings where it was not read come from the frame before.
    std::sort(detected.begin(), detected.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    // Boxes carried along with scrolled content sit where the shift put them,
    // which may be a row or two off the text's own place: they are shown with
    // a little slack, while the next sample carries them on from where the
    // shift put them, so the slack does not add up.
    std::vector<VideoRegionTrack::Sample> results;
    results.reserve(detected.size());
    std::vector<DetectedEntity> carriedBefore;
    FrameContentComparator comparator(path);
    StillBoxes still(comparator, stop);
    for (DetectionPool::Result& r : detected) {
        const FrameDelta& delta = deltas.at(r.index);
        std::vector<DetectedEntity> carriedNow;
        if (!delta.whole && !results.empty()) {
            carriedNow = FrameChangeMap::carried(carriedBefore, delta, std::move(r.sample.regions));
            for (const QString& name : results.back().notChecked)
                if (std::find(r.sample.notChecked.begin(), r.sample.notChecked.end(), name)
                    == r.sample.notChecked.end())
                    r.sample.notChecked.push_back(name);
        } else {
            carriedNow = std::move(r.sample.regions);
        }
        // A box ends only where its content changed: what the reading of a
        // changed band or a whole frame missed, or what the change map let
        // go, still shows where the picture under it is as it was.
        if (!results.empty())
            still.keep(results.back(), r.sample.time, carriedNow);
        r.sample.regions = carriedNow;
        if (!delta.moved.isEmpty())
            for (DetectedEntity& region : r.sample.regions) {
                if (!region.locus.isRegion())
                    continue;
                const bool moved
                    = std::any_of(carriedBefore.begin(), carriedBefore.end(), [&](const DetectedEntity& b) {
                          return b.id == region.id && b.locus.isRegion() && b.locus.rect() != region.locus.rect();
                      });
                if (moved)
                    region.locus
                        = Locus::region(region.locus.rect().adjusted(-movedSlack, -movedSlack, movedSlack, movedSlack));
            }
        // A line cut by the edge content comes in from is covered at this
        // sample only: the next one finds it again, further in, or read.
        for (const QRect& cut : delta.cutAtEdge)
            r.sample.regions.push_back(DetectedEntity::make(EntityType::other(CutLines::typeLabel), QString(), 1.0,
                DetectionSource::vision, Locus::region(QRectF(cut))));
        carriedBefore = std::move(carriedNow);
        still.noteShown(r.sample);
        results.push_back(std::move(r.sample));
    }
    if (results.empty())
        throw VideoRegionSamplerError(Code::frameUnreadable);
    if (onProgress)
        onProgress(1.0);

    const VideoRegionTrack read = VideoRegionTrack::verified(std::move(results), frameDuration);
    VideoRegionTrack repaired
        = read.fillingMissedReads(gapWindowSeconds, [&](const QRectF& box, double time, double earlier, double later) {
              return !stop.stop_requested() && comparator.isUnchanged(box, time, earlier, later);
          });
    throwIfStopped(stop);
    // Boxes spread to the samples around a reading end only where their
    // content changed, as every other box does: what the export would find
    // still showing without a box is carried on.
    const VideoRegionTrack spread = spreadToNeighbours(repaired, gapWindowSeconds);
    VideoRegionTrack kept = ClipCoverageReport::keptWhileStill(
        spread,
        [&](const QRectF& box, double time, double earlier, double later) {
            return !stop.stop_requested() && comparator.isUnchanged(box, time, earlier, later);
        },
        stop);
    throwIfStopped(stop);
    return kept;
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
