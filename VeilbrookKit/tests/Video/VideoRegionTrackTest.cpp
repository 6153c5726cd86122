/*
 * Checks how a track of timed video findings answers for a moment, merges its findings, repairs
 * missed reads and prepares an export. The helpers build findings that differ in box, type or
 * confidence, and results are compared by id, so a test sees which finding survived and in what
 * order. The repair tests share one track with a gap and pass a confirm callback that records or
 * counts the questions put to it. Repair and export return a new track, which is checked beside
 * the one it came from.
 */
#include "VeilbrookKit/VideoRegionTrack.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace veilbrook;
using Sample = VideoRegionTrack::Sample;

namespace {

// The text is the same for every box, so two findings from here can differ only in rectangle,
// type, confidence and id.
DetectedEntity box(QRectF rect, EntityType type = EntityType::Kind::name, double confidence = 0.9)
{
    return DetectedEntity::make(type, QStringLiteral("Jane"), confidence, DetectionSource::vision, Locus::region(rect));
}

// A finding located by a character range instead of a rectangle, for the cases where box matching
// must pass it by.
DetectedEntity textFinding()
{
    return DetectedEntity::make(
        EntityType::Kind::name, QStringLiteral("Jane"), 0.9, DetectionSource::regex, Locus::text({ 0, 4 }));
}

// Comparing id lists checks count, order and identity at once. A repaired finding keeps the id of
// the read it came from even though its box has grown, so the ids still match there.
std::vector<QUuid> ids(const std::vector<DetectedEntity>& list)
{
    std::vector<QUuid> out;
    for (const auto& e : list)
        out.push_back(e.id);
    return out;
}

// One call of the confirm callback: the box asked about, the time of the gap, and the times of the
// reads before and after it.
struct Question {
    QRectF box;
    double time, earlier, later;
};

} // namespace

TEST(VideoRegionTrack, EmptyTrackAnswersNothing)
{
    const VideoRegionTrack track;
    EXPECT_TRUE(track.regions(1).empty());
    // No sample and no verified answer are reported as an absent value, which differs from a
    // sample that was read and holds no regions.
    EXPECT_FALSE(track.shownSample(1));
    EXPECT_FALSE(track.verifiedRegions(0));
    EXPECT_TRUE(track.unionRegions().empty());
}

TEST(VideoRegionTrack, RegionsAndShownSampleFollowTheLastSampleAtOrBeforeTheTime)
{
    const auto a = box({ 0, 0, 10, 10 });
    const auto b = box({ 50, 0, 10, 10 });
    const VideoRegionTrack track({ Sample { 1.0, { a } }, Sample { 2.0, { b } } });

    // Before the first read, the first read covers the clip but nothing is shown.
    EXPECT_EQ(ids(track.regions(0.5)), ids({ a }));
    EXPECT_FALSE(track.shownSample(0.5));
    EXPECT_EQ(ids(track.regions(1.5)), ids({ a }));
    ASSERT_TRUE(track.shownSample(1.5));
    EXPECT_EQ(track.shownSample(1.5)->time, 1.0);
    // A sample takes over at exactly its own time, so 2.0 already answers with b.
    EXPECT_EQ(ids(track.regions(2.0)), ids({ b }));
    EXPECT_EQ(track.shownSample(2.0)->time, 2.0);
    // The last sample has no end: it goes on answering however late the time is.
    EXPECT_EQ(ids(track.regions(99)), ids({ b }));
}

TEST(VideoRegionTrack, SamplesAreSortedStablyAndLaterOfEqualTimesWins)
{
    const auto x = box({ 0, 0, 10, 10 });
    const auto y = box({ 20, 0, 10, 10 });
    const auto z = box({ 40, 0, 10, 10 });
    // Given out of order on purpose. Sorting by time yields x, y, z, with x before y because equal
    // times keep the order they were passed in. At 1.5 the last sample not after that time is then
    // y.
    const VideoRegionTrack track({ Sample { 2, { z } }, Sample { 1, { x } }, Sample { 1, { y } } });
    ASSERT_EQ(track.samples().size(), 3u);
    EXPECT_EQ(ids(track.samples()[0].regions), ids({ x }));
    EXPECT_EQ(ids(track.samples()[1].regions), ids({ y }));
    EXPECT_EQ(ids(track.samples()[2].regions), ids({ z }));
    EXPECT_EQ(ids(track.regions(1.5)), ids({ y }));
    // The plain constructor leaves the track unverified with a frame duration of 0, unlike
    // verified().
    EXPECT_FALSE(track.verifiedFrames());
    EXPECT_EQ(track.frameDuration(), 0);
}

TEST(VideoRegionTrack, VerifiedRegionsAnswerOnlyWithinAFifthOfAFrame)
{
    const auto a = box({ 0, 0, 10, 10 });
    // A fifth of a 1/30 s frame is 1/150 s, about 0.00667 s. An offset of 1/160 s (0.00625) is
    // inside on either side, and 1/140 s (0.00714) is outside.
    const auto thirtyFps = VideoRegionTrack::verified({ Sample { 1.0, { a } } }, 1.0 / 30);
    EXPECT_TRUE(thirtyFps.verifiedFrames());
    EXPECT_TRUE(thirtyFps.verifiedRegions(1.0));
    EXPECT_TRUE(thirtyFps.verifiedRegions(1.0 + 1.0 / 160));
    EXPECT_TRUE(thirtyFps.verifiedRegions(1.0 - 1.0 / 160));
    EXPECT_FALSE(thirtyFps.verifiedRegions(1.0 + 1.0 / 140));

    // Without a frame duration the tolerance is a fixed 0.004 s: 0.0035 s off still answers and
    // 0.0045 s off does not. The track need not be marked as verified to answer.
    const VideoRegionTrack unknown({ Sample { 0.5, { a } } });
    EXPECT_TRUE(unknown.verifiedRegions(0.5035));
    EXPECT_FALSE(unknown.verifiedRegions(0.5045));
    // Exactly at the tolerance is outside.
    const VideoRegionTrack atZero({ Sample { 0.0, { a } } });
    // A sample at 0 makes the offset equal to the queried time, so no subtraction error blurs the
    // comparison at the limit.
    EXPECT_FALSE(atZero.verifiedRegions(0.004));
    // A fifth of 0.05 s is 0.01 s, so this too lies exactly on the limit.
    EXPECT_FALSE(VideoRegionTrack::verified({ Sample { 0.0, { a } } }, 0.05).verifiedRegions(0.01));
}

TEST(VideoRegionTrack, UnionKeepsFirstOfEachRoundedBoxAndNeverMergesTextFindings)
{
    // Both boxes round to x 10, y 21, width 100 and height 30, so the second one is dropped
    // although its raw numbers differ.
    const auto first = box({ 10.4, 20.5, 100, 30 });
    const auto sameRounded = box({ 10.2, 20.6, 99.6, 30.4 });
    const auto otherType = box({ 10.4, 20.5, 100, 30 }, EntityType::Kind::face);
    const auto text1 = textFinding();
    const auto text2 = textFinding();
    const VideoRegionTrack track({ Sample { 0, { first, text1 } }, Sample { 1, { sameRounded, otherType, text2 } } });
    // Order is that of first appearance across the samples. The face stays because type is part of
    // the key, and both text findings stay although their type, text and range are equal.
    EXPECT_EQ(ids(track.unionRegions()), ids({ first, text1, otherType, text2 }));
}

TEST(VideoRegionTrack, OverlapRatioIsOverTheSmallerArea)
{
    // The overlap is 100 x 50 = 5000 and so is the smaller area, giving 1.0: a box lying wholly
    // inside another counts as full overlap.
    EXPECT_EQ(VideoRegionTrack::overlapRatio({ 0, 0, 100, 100 }, { 0, 0, 100, 50 }), 1.0);
    // Here 50 x 100 = 5000 is shared out of 10000, giving 0.5.
    EXPECT_EQ(VideoRegionTrack::overlapRatio({ 0, 0, 100, 100 }, { 50, 0, 100, 100 }), 0.5);
    // No overlap gives an absent value, not a ratio of 0.
    EXPECT_FALSE(VideoRegionTrack::overlapRatio({ 0, 0, 10, 10 }, { 10, 0, 10, 10 })); // edges only touch
    EXPECT_FALSE(VideoRegionTrack::overlapRatio({ 0, 0, 10, 10 }, { 2, 2, 0, 5 })); // no area
    // Negative sides are standardised first.
    EXPECT_EQ(VideoRegionTrack::overlapRatio({ 100, 100, -100, -100 }, { 0, 0, 100, 50 }), 1.0);

    EXPECT_TRUE(VideoRegionTrack::sameRegion(box({ 0, 0, 100, 100 }), box({ 0, 0, 100, 50 })));
    // The ratio here is 0.5, so exactly half is not enough to be the same region.
    EXPECT_FALSE(VideoRegionTrack::sameRegion(box({ 0, 0, 100, 100 }), box({ 50, 0, 100, 100 })));
    // Custom types whose names differ only in case count as one type.
    EXPECT_TRUE(VideoRegionTrack::sameRegion(
        box({ 0, 0, 10, 10 }, EntityType::other("Custom")), box({ 0, 0, 10, 10 }, EntityType::other("custom"))));
    // Identical boxes of different types are still different regions.
    EXPECT_FALSE(VideoRegionTrack::sameRegion(box({ 0, 0, 10, 10 }), box({ 0, 0, 10, 10 }, EntityType::Kind::face)));
}

namespace {

// Samples every 0.25 s from 0 to 1; box A read at 0 s and 0.75 s only.
struct MissedRead {
    // The two reads are shifted by 4 and 2, so they share 96 x 18 = 1728 of 2000, a ratio of
    // 0.864, and count as one region. They are declared before the track because its initialiser
    // copies them, and members are initialised in declaration order.
    DetectedEntity early = box({ 10, 10, 100, 20 }, EntityType::Kind::name, 0.7);
    DetectedEntity late = box({ 14, 12, 100, 20 }, EntityType::Kind::name, 0.95);
    VideoRegionTrack track
        = VideoRegionTrack::verified({ Sample { 0, { early } }, Sample { 0.25, {} }, Sample { 0.5, {} },
                                         Sample { 0.75, { late } }, Sample { 1.0, {} } },
            1.0 / 30);
};

} // namespace

TEST(VideoRegionTrack, RepairPutsBackTheUnionOfBothReadsWhenConfirmed)
{
    const MissedRead m;
    std::vector<Question> asked;
    const auto repaired = m.track.fillingMissedReads(2, [&](const QRectF& r, double t, double before, double after) {
        asked.push_back({ r, t, before, after });
        return true;
    });
    // Repair fills samples that already exist and adds none.
    ASSERT_EQ(repaired.samples().size(), 5u);
    EXPECT_TRUE(repaired.verifiedFrames());
    EXPECT_EQ(repaired.frameDuration(), 1.0 / 30);
    for (int i : { 1, 2 }) {
        const auto& regions = repaired.samples()[i].regions;
        ASSERT_EQ(regions.size(), 1u) << i;
        // The higher-confidence read, its box grown to hold both reads.
        EXPECT_EQ(regions[0].id, m.late.id);
        // Left and top come from the early read (10, 10), right and bottom from the late one (114,
        // 32), which makes 104 x 22.
        EXPECT_EQ(regions[0].locus.rect(), QRectF(10, 10, 104, 22));
    }
    EXPECT_EQ(repaired.samples()[0].regions.size(), 1u);
    EXPECT_EQ(repaired.samples()[3].regions.size(), 1u);
    EXPECT_TRUE(repaired.samples()[4].regions.empty()); // no later read
    ASSERT_EQ(asked.size(), 2u);
    // The question carries the earlier read's own box, not the grown one that is put back.
    EXPECT_EQ(asked[0].box, m.early.locus.rect());
    EXPECT_EQ(std::tie(asked[0].time, asked[0].earlier, asked[0].later), std::make_tuple(0.25, 0.0, 0.75));
    EXPECT_EQ(asked[1].time, 0.5);
    // The receiver is unchanged.
    EXPECT_TRUE(m.track.samples()[1].regions.empty());
}

TEST(VideoRegionTrack, RepairWithConfirmRefusingChangesNothing)
{
    const MissedRead m;
    const auto repaired = m.track.fillingMissedReads(2, [](auto&&...) { return false; });
    // Refusal must leave each sample as it was, the ones holding reads included.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(ids(repaired.samples()[i].regions), ids(m.track.samples()[i].regions));
}

TEST(VideoRegionTrack, RepairSkipsTooFewSamplesNoWindowAndReadsTooFarApart)
{
    const MissedRead m;
    int questions = 0;
    const auto count = [&](auto&&...) {
        ++questions;
        return true;
    };
    // A window of 0 turns the repair off, even with a callback that would agree.
    EXPECT_TRUE(m.track.fillingMissedReads(0, count).samples()[1].regions.empty());
    // With two samples there is none in between that could have missed a read.
    const VideoRegionTrack two({ Sample { 0, { m.early } }, Sample { 1, { m.late } } });
    EXPECT_EQ(two.fillingMissedReads(2, count).samples().size(), 2u);

    // Read at 0 s and 1.5 s, missing at 0.5 s and 1.0 s; window 1 s.
    const VideoRegionTrack apart(
        { Sample { 0, { m.early } }, Sample { 0.5, {} }, Sample { 1.0, {} }, Sample { 1.5, { m.late } } });
    // The matching reads are 1.5 s apart, more than the 1 s window, so neither gap is filled.
    const auto repaired = apart.fillingMissedReads(1, count);
    EXPECT_TRUE(repaired.samples()[1].regions.empty());
    EXPECT_TRUE(repaired.samples()[2].regions.empty());
    // All three cases are ruled out before the callback is asked, so a costly check would not run
    // for them.
    EXPECT_EQ(questions, 0);
}

TEST(VideoRegionTrack, RepairLeavesMatchedReadsOtherTypesAndTextAlone)
{
    const MissedRead m;
    // Overlaps the early read by 98 of 100 in width, so the sample at 0.25 s has nothing missing.
    const auto own = box({ 12, 10, 100, 20 });
    // Same rectangle as the early read, so only its type keeps it from being the later match.
    const auto otherType = box({ 10, 10, 100, 20 }, EntityType::Kind::face);
    const auto text = textFinding();
    const VideoRegionTrack track({ Sample { 0, { m.early, text } }, Sample { 0.25, { own } }, Sample { 0.5, {} },
        Sample { 0.75, { otherType, text } } });
    int questions = 0;
    const auto repaired = track.fillingMissedReads(2, [&](auto&&...) {
        ++questions;
        return true;
    });
    // 0.25 s already holds the box; its own read is put back at 0.5 s only if
    // a later read matches, and the later read is of another type.
    EXPECT_EQ(ids(repaired.samples()[1].regions), ids({ own }));
    EXPECT_TRUE(repaired.samples()[2].regions.empty());
    EXPECT_EQ(questions, 0);
}

TEST(VideoRegionTrack, RefusedNearestEarlierReadFallsBackToAFartherOne)
{
    const auto far = box({ 10, 10, 100, 20 }, EntityType::Kind::name, 0.5);
    const auto near = box({ 11, 10, 100, 20 }, EntityType::Kind::name, 0.6);
    const auto later = box({ 12, 10, 100, 20 }, EntityType::Kind::name, 0.4);
    const VideoRegionTrack track(
        { Sample { 0, { far } }, Sample { 0.25, { near } }, Sample { 0.5, {} }, Sample { 0.75, { later } } });
    std::vector<Question> asked;
    const auto repaired = track.fillingMissedReads(2, [&](const QRectF& r, double t, double before, double after) {
        asked.push_back({ r, t, before, after });
        // The nearer read at 0.25 s is asked about first and refused, which makes the repair go on
        // to the one at 0 s.
        return before == 0; // only the farther read is accepted
    });
    ASSERT_EQ(repaired.samples()[2].regions.size(), 1u);
    EXPECT_EQ(repaired.samples()[2].regions[0].id, far.id);
    // The union of the farther read (10 to 110) and the later one (12 to 112) is 102 wide. The
    // refused read adds nothing to it.
    EXPECT_EQ(repaired.samples()[2].regions[0].locus.rect(), QRectF(10, 10, 102, 20));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].earlier, 0.25);
    EXPECT_EQ(asked[1].earlier, 0.0);
    EXPECT_EQ(asked[1].time, 0.5);
}

TEST(VideoRegionTrack, ExportPutsManualBoxesFirstAndKeepsTheFlags)
{
    const auto manual = box({ 0, 0, 5, 5 });
    // With no samples to attach to, the manual box gets a sample of its own at 0. That track is
    // neither verified nor given a frame duration, although 0.04 was passed in.
    const auto emptyExport = VideoRegionTrack::verified({}, 0.04).forExport(std::vector { manual });
    ASSERT_EQ(emptyExport.samples().size(), 1u);
    EXPECT_EQ(emptyExport.samples()[0].time, 0);
    EXPECT_EQ(ids(emptyExport.samples()[0].regions), ids({ manual }));
    EXPECT_FALSE(emptyExport.verifiedFrames());
    EXPECT_EQ(emptyExport.frameDuration(), 0);

    const auto read = box({ 50, 50, 10, 10 });
    const auto track = VideoRegionTrack::verified({ Sample { 0.5, { read } }, Sample { 1.0, {} } }, 0.04);
    std::vector<double> calls;
    // Manual boxes may also depend on time: the function is called once for each sample, in time
    // order, with that sample's time.
    const auto exported = track.forExport([&](double t) {
        calls.push_back(t);
        return std::vector { manual };
    });
    EXPECT_EQ(calls, (std::vector { 0.5, 1.0 }));
    EXPECT_TRUE(exported.verifiedFrames());
    EXPECT_EQ(exported.frameDuration(), 0.04);
    EXPECT_EQ(ids(exported.samples()[0].regions), ids({ manual, read }));
    // A sample without findings still receives the manual box.
    EXPECT_EQ(ids(exported.samples()[1].regions), ids({ manual }));
}
