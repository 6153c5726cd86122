/*
 * Tests how a box in one video frame is judged unchanged against the same box in two reference
 * frames. The box is reduced to a 64×64 grey thumbnail, and two thumbnails match while their mean
 * difference is at most 8. The caching tests work by counting: an in-memory frame source records
 * each read, so a second read of the same time shows that its frame had been dropped in between.
 */
#include "VeilbrookAppKit/FrameContentComparator.h"

#include <gtest/gtest.h>

#include <map>

using namespace veilbrook;
using Thumbnail = FrameContentComparator::Thumbnail;

namespace {

QImage solid(QColor colour, QSize size = QSize(64, 48))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

// Frames by time, every read counted.
struct CountingSource {
    std::map<double, QImage> frames;
    std::map<double, int> reads;
    FrameContentComparator::FrameSource source()
    {
        // The lambda keeps a pointer to this struct, so the struct must stay in place and outlive
        // the comparator; the tests declare it first. The count rises before the lookup, so a time
        // without a frame is counted too.
        return [this](double t) -> std::optional<QImage> {
            ++reads[t];
            const auto it = frames.find(t);
            if (it == frames.end())
                return std::nullopt;
            return it->second;
        };
    }
};

} // namespace

TEST(FrameContentComparator, MeanDifferenceOfEightStillCounts)
{
    const Thumbnail zero(4096, 0);
    Thumbnail atLimit(4096, 0);
    for (std::size_t i = 0; i < 2048; ++i)
        atLimit[i] = 16; // 2048 × 16 = 8 × 4096
    EXPECT_TRUE(FrameContentComparator::matches(zero, atLimit));
    Thumbnail oneMore = atLimit;
    // The differences now add up to 32769 against a limit of 32768, so one grey step in one pixel
    // tips the result.
    oneMore[4000] = 1;
    EXPECT_FALSE(FrameContentComparator::matches(zero, oneMore));
    EXPECT_FALSE(FrameContentComparator::matches({}, {}));
    EXPECT_FALSE(FrameContentComparator::matches(zero, Thumbnail(100, 0)));
}

TEST(FrameContentComparator, ThumbnailIsSixtyFourSquareGreyOfTheBoxOnly)
{
    QImage frame = solid(Qt::white);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 30; ++x)
            frame.setPixel(x, y, qRgb(0, 0, 0));
    const auto inside = FrameContentComparator::thumbnail(frame, QRectF(10, 10, 20, 10));
    ASSERT_TRUE(inside);
    ASSERT_EQ(inside->size(), 4096u);
    EXPECT_EQ(*inside, Thumbnail(4096, 0));
    // A box reaching past the frame is cut to it.
    const auto edge = FrameContentComparator::thumbnail(frame, QRectF(60, 40, 30, 30));
    ASSERT_TRUE(edge);
    EXPECT_EQ(*edge, Thumbnail(4096, 255));
    EXPECT_FALSE(FrameContentComparator::thumbnail(frame, QRectF(100, 100, 10, 10))); // wholly outside
    EXPECT_FALSE(FrameContentComparator::thumbnail(frame, QRectF(64, 0, 5, 5))); // nothing left after cutting
    EXPECT_TRUE(FrameContentComparator::thumbnail(frame, QRectF(63.5, 0, 0.2, 0.2))); // outwards: one pixel
}

TEST(FrameContentComparator, ComparesAgainstBothReferencesAndStopsAtTheFirstMismatch)
{
    CountingSource frames;
    frames.frames = { { 1.0, solid(Qt::gray) }, { 0.5, solid(Qt::gray) }, { 1.5, solid(Qt::gray) },
        { 2.0, solid(Qt::black) }, { 3.0, solid(Qt::gray) } };
    FrameContentComparator comparator(frames.source());
    const QRectF box(5, 5, 20, 20);
    EXPECT_TRUE(comparator.isUnchanged(box, 1.0, 0.5, 1.5));
    EXPECT_FALSE(comparator.isUnchanged(box, 1.0, 2.0, 3.0));
    EXPECT_EQ(frames.reads.count(3.0), 0u) << "the second reference is not read after a mismatch";
    EXPECT_FALSE(comparator.isUnchanged(box, 1.0, 0.5, 9.0)) << "a time past the end";
    EXPECT_FALSE(comparator.isUnchanged(QRectF(500, 500, 4, 4), 1.0, 0.5, 1.5)) << "a box outside the frame";
    // Thumbnails are kept: asking again reads no frame.
    EXPECT_EQ(frames.reads[1.0], 1);
}

TEST(FrameContentComparator, NinthFrameEvictsTheFirstReadEvenWhenJustUsed)
{
    CountingSource frames;
    for (int i = 0; i <= 9; ++i)
        frames.frames[i] = solid(Qt::gray);
    FrameContentComparator comparator(frames.source());
    // Separate boxes are needed because thumbnails are kept as well: asking again with the same
    // box and time would be answered without showing whether the frame is still held.
    const QRectF a(0, 0, 8, 8), b(8, 8, 8, 8), c(16, 16, 8, 8);
    for (int i = 1; i <= 8; i += 2)
        comparator.isUnchanged(a, i, i + 1, i + 1); // reads 1 … 8
    comparator.isUnchanged(b, 1, 1, 1); // frame 1 from the cache
    EXPECT_EQ(frames.reads[1], 1);
    comparator.isUnchanged(a, 9, 9, 9); // a ninth time: frame 1 goes
    // Frame 1 has to be read again, and with eight frames held it pushes out frame 2, by now the
    // oldest. Had its use through box b renewed frame 1, frame 9 would have evicted frame 2
    // instead and the count below would still be 1.
    comparator.isUnchanged(c, 1, 1, 1);
    EXPECT_EQ(frames.reads[1], 2);
    comparator.isUnchanged(c, 2, 2, 2); // frame 2 went when frame 1 came back
    EXPECT_EQ(frames.reads[2], 2);
}
