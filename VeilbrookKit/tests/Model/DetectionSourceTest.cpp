/*
 * Pins the strings under which the enumerations are stored, through rawValue and fromRawValue as
 * well as through JSON, so that a respelled value fails here.
 */
#include "VeilbrookKit/DetectionSource.h"

#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/OutputMode.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(StoredEnumerations, RawValuesRoundTripExactly)
{
    for (auto s : allDetectionSources())
        EXPECT_EQ(fromRawValue<DetectionSource>(rawValue(s)), s);
    // Pins which values open and close the list, besides their spelling.
    EXPECT_EQ(rawValue(allDetectionSources().front()), "dataDetector");
    EXPECT_EQ(rawValue(allDetectionSources().back()), "userRule");
    // Matching is exact: a different capital or a variant spelling gives no value rather than the
    // nearest one.
    EXPECT_FALSE(fromRawValue<DetectionSource>("Regex"));
    EXPECT_FALSE(fromRawValue<Disposition>("Flag"));
    EXPECT_EQ(fromRawValue<OutputMode>("pseudonymise"), OutputMode::pseudonymise);
    EXPECT_FALSE(fromRawValue<OutputMode>("Pseudonymise"));
    EXPECT_FALSE(fromRawValue<OutputMode>("pseudonymize"));
    EXPECT_EQ(fromRawValue<DetectionTier>("foundationModel"), DetectionTier::foundationModel);
}

TEST(StoredEnumerations, JsonIsTheRawValueAndRejectsOthers)
{
    EXPECT_EQ(nlohmann::json(DetectionSource::structuredField), "structuredField");
    EXPECT_EQ(nlohmann::json("flag").get<Disposition>(), Disposition::flag);
    EXPECT_THROW((void)nlohmann::json("nope").get<DetectionSource>(), JsonDecodeError);
    // A number must raise the same JsonDecodeError as an unknown string.
    EXPECT_THROW((void)nlohmann::json(3).get<Disposition>(), JsonDecodeError);
}
