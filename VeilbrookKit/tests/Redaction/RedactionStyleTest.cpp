/*
 * Pins the raw names and order of the four redaction styles, their strict parsing, and which of
 * them count as reversible.
 */
#include "VeilbrookKit/RedactionStyle.h"

#include "VeilbrookKit/Json.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(RedactionStyle, RawValuesParseExactlyAndRoundTripThroughJson)
{
    // The order matters: names[i] is compared with allRedactionStyles()[i].
    const char* names[] = { "solid", "gradient", "blur", "pixelate" };
    ASSERT_EQ(allRedactionStyles().size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const RedactionStyle style = allRedactionStyles()[i];
        EXPECT_EQ(rawValue(style), names[i]);
        EXPECT_EQ(fromRawValue<RedactionStyle>(names[i]), style);
        EXPECT_EQ(nlohmann::json(style).get<RedactionStyle>(), style);
    }
    // Parsing is case-sensitive, and an unknown name gives an empty result, not a default style.
    for (const char* other : { "Solid", "SOLID", "", "box" })
        EXPECT_FALSE(fromRawValue<RedactionStyle>(other)) << other;
    // Through JSON the same mismatch throws, and a number is refused even where it could be an
    // index.
    EXPECT_THROW(nlohmann::json("Solid").get<RedactionStyle>(), JsonDecodeError);
    EXPECT_THROW(nlohmann::json(0).get<RedactionStyle>(), JsonDecodeError);
}

TEST(RedactionStyle, LabelsAndReversibility)
{
    EXPECT_EQ(label(RedactionStyle::solid), "Colored box");
    EXPECT_EQ(label(RedactionStyle::pixelate), "Pixelate");
    EXPECT_FALSE(isReversible(RedactionStyle::solid));
    EXPECT_FALSE(isReversible(RedactionStyle::gradient));
    EXPECT_TRUE(isReversible(RedactionStyle::blur));
    EXPECT_TRUE(isReversible(RedactionStyle::pixelate));
}
