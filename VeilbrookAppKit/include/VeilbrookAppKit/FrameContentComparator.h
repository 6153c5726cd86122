#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <vector>

namespace veilbrook {

class VideoFrameReader;

// Did the picture under a box stay the same at one frame time as at two
// others? Reads frames of one video at exact presentation times, reduces the
// area under the box to a 64 × 64 grey thumbnail and compares thumbnails by
// their mean absolute difference. Keeps the last 8 decoded frames (first read,
// first dropped) and every thumbnail. Calls are served one at a time.
class FrameContentComparator {
public:
    using Thumbnail = std::vector<std::uint8_t>; // 4096 bytes, rows top to bottom
    using FrameSource = std::function<std::optional<QImage>(double seconds)>;

    static constexpr int thumbnailSide = 64;
    static constexpr double maxMeanDifference = 8.0;
    static constexpr std::size_t frameCacheSize = 8;

    // Frames of the video at `path`, read exactly (VideoFrameReader::frameAt).
    explicit FrameContentComparator(const QString& path);
    // Frames from any source (tests).
    explicit FrameContentComparator(FrameSource source);
    ~FrameContentComparator();

    // True when the content under `box` at `time` matches it at both
    // reference times; false when it differs, or when a frame or thumbnail
    // cannot be made. The second reference is not read when the first
    // already differs.
    bool isUnchanged(const QRectF& box, double time, double earlierTime, double laterTime);

    // The thumbnail of `box` (rounded outwards to whole pixels, cut to the
    // frame) in `frame`; nothing when less than a pixel remains.
    static std::optional<Thumbnail> thumbnail(const QImage& frame, const QRectF& box);
    // Mean absolute difference at most 8.0; false for empty or unequal sizes.
    static bool matches(const Thumbnail& a, const Thumbnail& b);

private:
    std::optional<Thumbnail> crop(const QRectF& box, double time);
    std::optional<QImage> frame(double time);

    std::mutex m_mutex;
    FrameSource m_source;
    std::unique_ptr<VideoFrameReader> m_reader;
    QString m_path;
    bool m_readerFailed = false;
    std::map<double, QImage> m_frames;
    std::deque<double> m_frameOrder;
    std::map<std::tuple<double, double, double, double, double>, Thumbnail> m_crops;
};

} // namespace veilbrook
