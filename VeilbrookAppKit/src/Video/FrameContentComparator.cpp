/*
 * Decides whether the picture under a box looks the same at three moments by comparing small grey
 * thumbnails. isUnchanged() asks crop() for each one; crop() gets the frame from a supplied source
 * or from a video reader opened on first need, and thumbnail() cuts and shrinks it. Frames and
 * thumbnails are cached between calls, and the mutex held throughout isUnchanged() guards both
 * caches and the reader. A picture that cannot be had counts as changed.
 */
#include "VeilbrookAppKit/FrameContentComparator.h"

#include "VeilbrookPlatform/Error.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace veilbrook {

FrameContentComparator::FrameContentComparator(const QString& path)
    : m_path(path)
{
}

FrameContentComparator::FrameContentComparator(FrameSource source)
    : m_source(std::move(source))
{
}

FrameContentComparator::~FrameContentComparator() = default;

bool FrameContentComparator::isUnchanged(const QRectF& box, double time, double earlierTime, double laterTime)
{
    std::lock_guard lock(m_mutex);
    const std::optional<Thumbnail> base = crop(box, time);
    if (!base)
        return false;
    // Both references are compared with the frame at `time`, not with each other, and the first
    // mismatch spares reading the second.
    for (double reference : { earlierTime, laterTime }) {
        const std::optional<Thumbnail> other = crop(box, reference);
        if (!other || !matches(*base, *other))
            return false;
    }
    return true;
}

bool FrameContentComparator::matches(const Thumbnail& a, const Thumbnail& b)
{
    // An empty thumbnail matches nothing, which also keeps the mean below from dividing by zero.
    if (a.empty() || a.size() != b.size())
        return false;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::uint64_t(std::abs(int(a[i]) - int(b[i])));
    return double(sum) / double(a.size()) <= maxMeanDifference;
}

std::optional<FrameContentComparator::Thumbnail> FrameContentComparator::thumbnail(
    const QImage& frame, const QRectF& box)
{
    const QRectF r = box.normalized();
    if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.right()) || !std::isfinite(r.bottom()))
        return std::nullopt;
    // Outwards to whole pixels, then cut to the frame.
    const double left = std::max(std::floor(r.left()), 0.0);
    const double top = std::max(std::floor(r.top()), 0.0);
    const double right = std::min(std::ceil(r.right()), double(frame.width()));
    const double bottom = std::min(std::ceil(r.bottom()), double(frame.height()));
    // Edges at 10.2 and 20.5 become 10 and 21, so 11 pixels wide; a box wholly outside the frame
    // ends up with no positive extent here.
    if (!(right - left >= 1) || !(bottom - top >= 1))
        return std::nullopt;
    const QImage cut = frame.copy(QRect(int(left), int(top), int(right - left), int(bottom - top)));
    if (cut.isNull())
        return std::nullopt;
    const QImage grey = cut.scaled(thumbnailSide, thumbnailSide, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    Thumbnail bytes(std::size_t(thumbnailSide) * thumbnailSide);
    // QImage pads its rows to four bytes, so they are copied one by one into the tightly packed
    // thumbnail.
    for (int y = 0; y < thumbnailSide; ++y)
        std::memcpy(bytes.data() + std::size_t(y) * thumbnailSide, grey.constScanLine(y), thumbnailSide);
    return bytes;
}

std::optional<FrameContentComparator::Thumbnail> FrameContentComparator::crop(const QRectF& box, double time)
{
    const QRectF r = box.normalized();
    if (!std::isfinite(time) || !std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width())
        || !std::isfinite(r.height()))
        return std::nullopt;
    const auto key = std::make_tuple(r.x(), r.y(), r.width(), r.height(), time);
    if (auto hit = m_crops.find(key); hit != m_crops.end())
        return hit->second;
    const std::optional<QImage> image = frame(time);
    if (!image)
        return std::nullopt;
    std::optional<Thumbnail> made = thumbnail(*image, r);
    // Only a success is remembered, so a crop that failed is tried again at the next call.
    if (made)
        m_crops.emplace(key, *made);
    return made;
}

std::optional<QImage> FrameContentComparator::frame(double time)
{
    if (auto hit = m_frames.find(time); hit != m_frames.end())
        return hit->second;
    std::optional<QImage> image;
    if (m_source) {
        image = m_source(time);
    } else if (!m_readerFailed) {
        try {
            if (!m_reader)
                m_reader = std::make_unique<VideoFrameReader>(m_path, 1);
            image = m_reader->frameAt(time);
        } catch (const Cancelled&) {
            // Caught ahead of the general handler, so that a cancellation reaches the caller
            // without marking the reader as failed.
            throw;
        } catch (const std::exception&) {
            // A reader that failed once is not trusted again.
            m_reader.reset();
            m_readerFailed = true;
        }
    }
    if (!image || image->isNull())
        return std::nullopt;
    m_frames.emplace(time, *image);
    m_frameOrder.push_back(time);
    // The frame stored first is dropped first; a cache hit does not renew its place.
    while (m_frameOrder.size() > frameCacheSize) {
        m_frames.erase(m_frameOrder.front());
        m_frameOrder.pop_front();
    }
    return image;
}

} // namespace veilbrook
