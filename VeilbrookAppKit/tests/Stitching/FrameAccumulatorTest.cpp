/*
 * Offers small, flat grey frames to a FrameAccumulator and checks which of them it keeps. A frame
 * is kept if it differs enough from the last kept one, in mean grey or in height, and if neither
 * the cap on frames nor the budget of pixels has ended the accumulation. Because the frames are
 * flat, the mean difference equals the step between two grey levels, so a test can land exactly on
 * the threshold.
 */
#include "VeilbrookAppKit/FrameAccumulator.h"

#include "VeilbrookTestSupport/DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace veilbrook;

namespace {

// A frame of one grey level: its signature is that level throughout.
QImage greyFrame(int level, int height = 40, int width = 64)
{
    // At the default size a frame has 64 × 40 = 2560 pixels, the figure the budget test counts
    // with.
    return veilbrook::testing::filledImage(width, height, QColor(level, level, level));
}

} // namespace

TEST(FrameAccumulatorTest, KeepsTheFirstFrameAndOnlyFramesThatMovedFromTheLastKeptOne)
{
    // All offers go to one accumulator in this order, so a verdict depends on the rows kept before
    // it. A row put in between can change those that follow.
    struct Offer {
        QImage frame;
        bool kept;
        const char* why;
    };
    // Levels differ by whole steps, so the mean difference is exactly the step.
    const std::vector<Offer> offers {
        { greyFrame(100), true, "the first frame is always kept" },
        { greyFrame(100), false, "identical to the kept frame" },
        { greyFrame(101), false, "1.0 below the threshold" },
        { greyFrame(102), true, "exactly 2.0 from the kept frame counts as moved" },
        { greyFrame(103), false, "compared with 102, the last kept, not with 101" },
        { greyFrame(103), false, "still 1.0 from the kept frame" },
        { greyFrame(104), true, "the change has built up to 2.0" },
        { greyFrame(104, 41), true, "another height counts as moved whatever its content" },
        { QImage(), false, "a null image is never kept" },
    };
    FrameAccumulator accumulator;
    int expected = 0;
    for (const Offer& offer : offers) {
        EXPECT_EQ(accumulator.accept(offer.frame), offer.kept) << offer.why;
        expected += offer.kept ? 1 : 0;
        EXPECT_EQ(accumulator.count(), expected) << offer.why;
    }
    // Kept are levels 100, 102 and 104 at 40 rows, then 104 again at 41 rows, which is why index 1
    // holds 102 and index 3 the taller frame.
    ASSERT_EQ(accumulator.frames().size(), 4u);
    EXPECT_EQ(accumulator.frames()[1].pixelColor(0, 0), QColor(102, 102, 102));
    EXPECT_EQ(accumulator.frames()[3].height(), 41);
    EXPECT_FALSE(accumulator.isFull());
}

TEST(FrameAccumulatorTest, RefusesEveryFrameOnceTheDefaultCapIsReached)
{
    FrameAccumulator accumulator;
    EXPECT_EQ(accumulator.cap(), FrameAccumulator::defaultCap);
    EXPECT_EQ(accumulator.moveThreshold(), FrameAccumulator::defaultMoveThreshold);
    for (int i = 0; i < FrameAccumulator::defaultCap; ++i) {
        ASSERT_FALSE(accumulator.isFull()) << i;
        // Levels 10 and 200 take turns, so each frame is 190 away from the last and only the cap
        // can refuse one. At 96 pixels each they stay far below the pixel budget. The last index,
        // 119, is odd and leaves 200 as the last level.
        ASSERT_TRUE(accumulator.accept(greyFrame(i % 2 ? 200 : 10, 4, 24))) << i;
    }
    EXPECT_TRUE(accumulator.isFull());
    // Both frames differ enough from level 200 to count as moved, and the second has another
    // height as well, so it is the cap that turns them away.
    EXPECT_FALSE(accumulator.accept(greyFrame(90, 4, 24)));
    EXPECT_FALSE(accumulator.accept(greyFrame(250, 9, 24)));
    EXPECT_EQ(accumulator.count(), 120);
    // The comparison stays with the last kept frame.
    EXPECT_EQ(accumulator.frames().back().pixelColor(0, 0), QColor(200, 200, 200));
}

TEST(FrameAccumulatorTest, ACapBelowOneKeepsOneFrame)
{
    FrameAccumulator accumulator(0, 2.0);
    // A cap of 0 is raised to 1, so the first frame can still be kept.
    EXPECT_EQ(accumulator.cap(), 1);
    EXPECT_TRUE(accumulator.accept(greyFrame(10)));
    EXPECT_TRUE(accumulator.isFull());
    EXPECT_FALSE(accumulator.accept(greyFrame(200)));
    EXPECT_EQ(accumulator.count(), 1);
}

TEST(FrameAccumulatorTest, ThePixelBudgetEndsAccumulationLikeTheCap)
{
    // Room for two 64 × 40 frames, not three.
    FrameAccumulator accumulator(120, 2.0, 3 * 64 * 40 - 1);
    // The budget is 3 × 2560 - 1 = 7679 pixels. Two frames use 5120, and a third would need 7680,
    // one too many.
    EXPECT_TRUE(accumulator.accept(greyFrame(10)));
    EXPECT_TRUE(accumulator.accept(greyFrame(200)));
    // Too little room for another such frame does not make it full yet; that takes a moved frame
    // that is refused for its size.
    EXPECT_FALSE(accumulator.isFull());
    EXPECT_EQ(accumulator.keptPixels(), 2 * 64 * 40);

    // A frame that has not moved does not touch the budget.
    EXPECT_FALSE(accumulator.accept(greyFrame(200)));
    EXPECT_FALSE(accumulator.isFull());

    // The first moved frame that does not fit fills the accumulator; after
    // that not even a frame small enough for what is left is kept.
    EXPECT_FALSE(accumulator.accept(greyFrame(10)));
    EXPECT_TRUE(accumulator.isFull());
    // These 4 pixels would fit into the 2559 left, but the accumulator stays full once it has been
    // filled.
    EXPECT_FALSE(accumulator.accept(greyFrame(90, 2, 2)));
    EXPECT_EQ(accumulator.count(), 2);
}

TEST(FrameAccumulatorTest, TheDefaultBudgetHoldsTheCapOfFullHDFramesButNotOfLargerOnes)
{
    // The two limits are 248,832,000 and 497,664,000 pixels: 120 full HD frames fit, while 60
    // frames of 3840 × 2160 already do not.
    EXPECT_GE(FrameAccumulator::defaultPixelBudget, std::int64_t(FrameAccumulator::defaultCap) * 1920 * 1080);
    EXPECT_LT(FrameAccumulator::defaultPixelBudget, std::int64_t(FrameAccumulator::defaultCap) * 3840 * 2160 / 2);
}

TEST(FrameAccumulatorTest, MeanDifferenceCountsEveryByteAndTreatsUnlikeSignaturesAsMoved)
{
    // No threshold lies above this value, so signatures that cannot be compared count as moved.
    constexpr double largest = std::numeric_limits<double>::max();
    // The differences are taken without sign: (1 + 2 + 0 + 3) / 4 = 1.5.
    EXPECT_EQ(FrameAccumulator::meanDifference({ 0, 10, 20, 30 }, { 1, 8, 20, 33 }), 1.5);
    EXPECT_EQ(FrameAccumulator::meanDifference({ 5, 5 }, { 5, 5 }), 0.0);
    // Two empty signatures are alike but have no bytes to average, so they do not count as equal.
    EXPECT_EQ(FrameAccumulator::meanDifference({}, {}), largest);
    EXPECT_EQ(FrameAccumulator::meanDifference({}, { 1 }), largest);
    EXPECT_EQ(FrameAccumulator::meanDifference({ 1, 2 }, { 1, 2, 3 }), largest);
}
