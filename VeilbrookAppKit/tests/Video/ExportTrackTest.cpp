/*
 * Checks the two steps that put hand-drawn boxes into the track used for an export. placed looks a
 * box up in the tracked paths by its id and then by time, and leaves it where it was drawn if
 * there is no entry. forExport does this for each drawn box at each sample and puts the results
 * ahead of the scanned regions.
 */
#include "VeilbrookAppKit/ExportTrack.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using Sample = VideoRegionTrack::Sample;

namespace {

// The manual source is what makes forExport treat an entity as a drawn box.
DetectedEntity drawn(QRectF rect, bool enabled = true)
{
    DetectedEntity e
        = DetectedEntity::make(EntityType::Kind::name, QString(), 1.0, DetectionSource::manual, Locus::region(rect));
    e.isEnabled = enabled;
    return e;
}

} // namespace

TEST(ExportTrack, PlacedUsesOnlyAnExactTimeKey)
{
    const DetectedEntity box = drawn(QRectF(0, 0, 10, 10));
    const BoxPathSet paths { { box.id, { { 1.0, QRectF(50, 60, 12, 12) } } } };
    EXPECT_EQ(placed(box, 1.0, paths).locus.rect(), QRectF(50, 60, 12, 12));
    // The lookup has no tolerance: a time off by 0.0000001 s finds no entry, so callers have to
    // pass the very double the path was keyed with.
    EXPECT_EQ(placed(box, 1.0000001, paths).locus.rect(), QRectF(0, 0, 10, 10));
    const DetectedEntity other = drawn(QRectF(1, 1, 2, 2));
    EXPECT_EQ(placed(other, 1.0, paths).locus.rect(), QRectF(1, 1, 2, 2));

    // A text locus with a path entry becomes that rectangle; nothing else changes.
    DetectedEntity text = DetectedEntity::make(
        EntityType::Kind::mrn, QStringLiteral("4471"), 0.7, DetectionSource::manual, Locus::text({ 2, 6 }));
    text.isEnabled = false;
    const DetectedEntity moved = placed(text, 2.0, { { text.id, { { 2.0, QRectF(3, 4, 5, 6) } } } });
    EXPECT_EQ(moved.locus.rect(), QRectF(3, 4, 5, 6));
    EXPECT_EQ(moved.id, text.id);
    EXPECT_FALSE(moved.isEnabled);
    EXPECT_EQ(moved.value, text.value);
}

TEST(ExportTrack, EverySampleLedByTheDrawnBoxesAtTheirTrackedPlaces)
{
    const DetectedEntity a = drawn(QRectF(0, 0, 10, 10));
    const DetectedEntity off = drawn(QRectF(20, 20, 5, 5), false);
    const DetectedEntity scanned = DetectedEntity::make(
        EntityType::Kind::face, QString(), 0.9, DetectionSource::face, Locus::region(QRectF(70, 70, 9, 9)));
    // The path has an entry at 0.5 s only, so the box keeps its drawn place on the sample at 0.0 s
    // and moves to (4, 4) on the next.
    const BoxPathSet paths { { a.id, { { 0.5, QRectF(4, 4, 10, 10) } } } };
    const auto track
        = VideoRegionTrack::verified({ Sample { 0.0, {}, {} }, Sample { 0.5, { scanned }, {} } }, 1.0 / 30);

    // The scanned face passed as "hand placed" is not a drawn box: left out.
    const VideoRegionTrack out = forExport(track, { a, scanned, off }, paths);
    ASSERT_EQ(out.samples().size(), 2u);
    EXPECT_TRUE(out.verifiedFrames());
    EXPECT_DOUBLE_EQ(out.frameDuration(), 1.0 / 30);
    const auto& first = out.samples()[0].regions;
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0].locus.rect(), QRectF(0, 0, 10, 10));
    EXPECT_EQ(first[1].id, off.id); // switched off, still carried
    const auto& second = out.samples()[1].regions;
    // Two drawn boxes come first, then the face the sample already held. It appears once, although
    // it was also passed in the list of drawn boxes.
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0].locus.rect(), QRectF(4, 4, 10, 10));
    EXPECT_EQ(second[2].id, scanned.id);
}

TEST(ExportTrack, EmptyTrackBecomesOneSampleAtZero)
{
    const DetectedEntity a = drawn(QRectF(0, 0, 10, 10));
    const DetectedEntity b = drawn(QRectF(30, 0, 10, 10));
    const BoxPathSet paths { { b.id, { { 0.0, QRectF(31, 1, 10, 10) } } } };
    // Without samples there would be nothing to carry the drawn boxes, so one is made at time 0,
    // and path entries for 0.0 apply to it.
    const VideoRegionTrack out = forExport(VideoRegionTrack(), { a, b }, paths);
    ASSERT_EQ(out.samples().size(), 1u);
    EXPECT_EQ(out.samples()[0].time, 0.0);
    ASSERT_EQ(out.samples()[0].regions.size(), 2u);
    EXPECT_EQ(out.samples()[0].regions[0].locus.rect(), QRectF(0, 0, 10, 10));
    EXPECT_EQ(out.samples()[0].regions[1].locus.rect(), QRectF(31, 1, 10, 10));

    // The sample is made even when there is no box to carry, and a path whose id matches no box in
    // the list adds nothing.
    const VideoRegionTrack none = forExport(VideoRegionTrack(), {}, paths);
    ASSERT_EQ(none.samples().size(), 1u);
    EXPECT_TRUE(none.samples()[0].regions.empty());
}
