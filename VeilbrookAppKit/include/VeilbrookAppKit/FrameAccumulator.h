#pragma once

#include "VeilbrookAppKit/ScrollingStitcher.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// Collects the frames of a scrolling capture: a frame is kept only when its
// grey signature differs enough from the last kept frame's, and no more are
// kept once the frame cap or the pixel budget is reached. Sees only images;
// only grows. Not thread-safe: one owner feeds it.
class FrameAccumulator {
public:
    static constexpr int defaultCap = 120;
    static constexpr double defaultMoveThreshold = 2.0;
    // Pixels of all kept frames together: 1 GiB of RGBA, enough for the cap
    // of full-HD frames, so that larger areas end sooner instead of holding
    // gigabytes of unredacted screen in memory.
    static constexpr std::int64_t defaultPixelBudget = std::int64_t(256) * 1024 * 1024;

    // A cap below 1 is taken as 1; the threshold as given; a budget below 0 as 0.
    explicit FrameAccumulator(int cap = defaultCap, double moveThreshold = defaultMoveThreshold,
        std::int64_t pixelBudget = defaultPixelBudget);

    // Offers a frame; true when it was kept. A frame whose signature differs
    // from the last kept one's by less than the threshold on average has not
    // moved and is refused, the comparison staying with the kept frame. A
    // moved frame is kept while fewer than `cap` are and it fits in what is
    // left of the budget; one that does not fit fills the accumulator. A null
    // image is refused.
    bool accept(const QImage& image);

    // The kept frames in the order they were accepted.
    const std::vector<QImage>& frames() const { return m_frames; }
    int count() const { return int(m_frames.size()); }
    int cap() const { return m_cap; }
    double moveThreshold() const { return m_moveThreshold; }
    std::int64_t pixelBudget() const { return m_pixelBudget; }
    std::int64_t keptPixels() const { return m_keptPixels; }
    // No further frame will be kept: the cap is reached or a moved frame did
    // not fit in the budget.
    bool isFull() const { return count() >= m_cap || m_budgetReached; }

    // The sum of the absolute differences of two signatures' bytes divided by
    // their number; the largest finite double when `previous` is empty or the
    // lengths differ.
    static double meanDifference(
        const ScrollingStitcher::GreySignature& previous, const ScrollingStitcher::GreySignature& next);

private:
    int m_cap;
    double m_moveThreshold;
    std::int64_t m_pixelBudget;
    std::optional<ScrollingStitcher::GreySignature> m_lastSignature;
    std::vector<QImage> m_frames;
    std::int64_t m_keptPixels = 0;
    bool m_budgetReached = false;
};

} // namespace veilbrook
