/*
 * Tests how the results of a new detection run are merged with the boxes already there. Hand-drawn
 * boxes are kept in their order and with their own switch, earlier machine findings are dropped,
 * and fresh findings follow with their switch set by a policy function. The last test covers when
 * switching a box changes the output at all.
 */
#include "VeilbrookAppKit/RedetectMerge.h"

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

DetectedEntity region(EntityType type, DetectionSource source, bool enabled)
{
    DetectedEntity e
        = DetectedEntity::make(type, QStringLiteral("v"), 0.8, source, Locus::region(QRectF(5, 5, 30, 10)));
    // Set after construction so that the tests do not depend on the state that make() chooses.
    e.isEnabled = enabled;
    return e;
}

std::vector<QUuid> ids(const std::vector<DetectedEntity>& list)
{
    std::vector<QUuid> out;
    for (const auto& e : list)
        out.push_back(e.id);
    return out;
}

bool allowAllButFaces(const EntityType& type)
{
    return type.kind() != EntityType::Kind::face;
}

} // namespace

TEST(RedetectMerge, HandDrawnBoxesStayInFrontAndFreshFindingsFollowThePolicy)
{
    const DetectedEntity drawnOff = region(EntityType::Kind::name, DetectionSource::manual, false);
    const DetectedEntity machineSwitchedOff = region(EntityType::Kind::phone, DetectionSource::vision, false);
    const DetectedEntity drawnOn = region(EntityType::Kind::face, DetectionSource::manual, true);
    // The same finding again, switched off by the user before: it comes back on.
    DetectedEntity freshPhone = machineSwitchedOff;
    // The copy shares its id with the old finding, so the id list alone cannot tell them apart.
    // Its place behind the drawn boxes and its switch, now on, show that the fresh one was used.
    freshPhone.isEnabled = false;
    const DetectedEntity freshFace = region(EntityType::Kind::face, DetectionSource::face, true);

    const auto merged
        = mergedAfterRedetect({ drawnOff, machineSwitchedOff, drawnOn }, { freshPhone, freshFace }, allowAllButFaces);
    EXPECT_EQ(ids(merged), (std::vector<QUuid> { drawnOff.id, drawnOn.id, freshPhone.id, freshFace.id }));
    EXPECT_FALSE(merged[0].isEnabled); // the user's own switch
    // This is a drawn face, and the policy rejects faces; it stays on because the policy is not
    // applied to hand-drawn boxes.
    EXPECT_TRUE(merged[1].isEnabled);
    EXPECT_TRUE(merged[2].isEnabled); // policy allows phones
    EXPECT_FALSE(merged[3].isEnabled); // policy rejects faces
}

TEST(RedetectMerge, EmptySides)
{
    const DetectedEntity drawn = region(EntityType::Kind::name, DetectionSource::manual, true);
    const DetectedEntity fresh = region(EntityType::Kind::face, DetectionSource::face, true);
    EXPECT_EQ(ids(mergedAfterRedetect({}, { fresh }, allowAllButFaces)), std::vector<QUuid> { fresh.id });
    // The finding arrives switched on and leaves switched off, so the policy also applies when
    // there was nothing to merge with.
    EXPECT_FALSE(mergedAfterRedetect({}, { fresh }, allowAllButFaces)[0].isEnabled);
    EXPECT_EQ(ids(mergedAfterRedetect({ drawn }, {}, allowAllButFaces)), std::vector<QUuid> { drawn.id });
}

TEST(RedetectMerge, ToggleReachesOutputOnStillsAndOnlyForDrawnBoxesInClips)
{
    const DetectedEntity face = region(EntityType::Kind::face, DetectionSource::face, true);
    const DetectedEntity drawn = region(EntityType::Kind::name, DetectionSource::manual, true);
    // The second argument says whether the medium is a clip. For a still, the switch counts for
    // both boxes; for a clip, only for the drawn one.
    EXPECT_TRUE(toggleAffectsOutput(face, false));
    EXPECT_FALSE(toggleAffectsOutput(face, true));
    EXPECT_TRUE(toggleAffectsOutput(drawn, true));
    EXPECT_TRUE(toggleAffectsOutput(drawn, false));
}
