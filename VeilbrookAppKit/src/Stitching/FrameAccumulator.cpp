/*
 * Collects the frames of a scrolling capture, turning away null images, frames that hardly differ
 * from the last one kept, and those that would exceed the frame cap or the pixel budget.
 */
#include "VeilbrookAppKit/FrameAccumulator.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace veilbrook {

FrameAccumulator::FrameAccumulator(int cap, double moveThreshold, std::int64_t pixelBudget)
    : m_cap(std::max(cap, 1))
    , m_moveThreshold(moveThreshold)
    , m_pixelBudget(std::max<std::int64_t>(pixelBudget, 0))
{
}

double FrameAccumulator::meanDifference(
    const ScrollingStitcher::GreySignature& previous, const ScrollingStitcher::GreySignature& next)
{
    // Signatures that cannot be compared count as entirely different, so a frame of another height
    // passes the movement test.
    if (previous.empty() || previous.size() != next.size())
        return std::numeric_limits<double>::max();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < previous.size(); ++i)
        total += std::uint64_t(std::abs(int(previous[i]) - int(next[i])));
    return double(total) / double(previous.size());
}

bool FrameAccumulator::accept(const QImage& image)
{
    if (image.isNull())
        return false;
    ScrollingStitcher::GreySignature signature = ScrollingStitcher::greySignature(image);
    // The comparison is with the last frame kept, not the last one offered, so slow movement adds
    // up until it reaches the threshold.
    if (m_lastSignature && meanDifference(*m_lastSignature, signature) < m_moveThreshold)
        return false;
    if (isFull())
        return false;
    const std::int64_t pixels = std::int64_t(image.width()) * image.height();
    if (pixels > m_pixelBudget - m_keptPixels) {
        m_budgetReached = true;
        return false;
    }
    m_lastSignature = std::move(signature);
    m_frames.push_back(image);
    m_keptPixels += pixels;
    return true;
}

} // namespace veilbrook
