/*
 * Pins the exact raw strings and display names of two detection tiers, and checks that parsing a
 * raw string gives back its tier or nothing.
 */
#include "VeilbrookKit/DetectionTier.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(DetectionTier, RawValuesAndDisplayNames)
{
    EXPECT_EQ(rawValue(DetectionTier::deterministic), QStringLiteral("deterministic"));
    EXPECT_EQ(rawValue(DetectionTier::foundationModel), QStringLiteral("foundationModel"));
    EXPECT_EQ(displayName(DetectionTier::deterministic), QStringLiteral("On-device rules"));
    EXPECT_EQ(displayName(DetectionTier::foundationModel), QStringLiteral("On-device rules + Apple Intelligence"));
    EXPECT_EQ(fromRawValue<DetectionTier>(QStringLiteral("foundationModel")), DetectionTier::foundationModel);
    // Matching is case-sensitive: the capital D alone makes this string unknown.
    EXPECT_FALSE(fromRawValue<DetectionTier>(QStringLiteral("Deterministic")).has_value());
    // A null string yields no tier, not a default one.
    EXPECT_FALSE(fromRawValue<DetectionTier>(QString()).has_value());
}
