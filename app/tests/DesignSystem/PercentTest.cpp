/*
 * Checks the conversion of a fraction to a whole percentage and its text. Values outside 0 to 1
 * are clamped, while NaN and the infinities give no number and a dash.
 */
#include "DesignSystem/Percent.h"

#include <gtest/gtest.h>

#include <limits>

using namespace veilbrook;

TEST(Percent, CutsTowardZeroWithoutLosingAPointToBinaryRounding)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double fraction;
        std::optional<int> whole;
        const char* text;
    };
    // In doubles 0.29 * 100 is 28.999999999999996, so plain cutting would give 28; 0.876 must
    // still give 87, not the rounded 88.
    const Row rows[] = {
        { 0.876, 87, "87%" },
        { 0.999, 99, "99%" },
        { 1.0, 100, "100%" },
        { 0.0, 0, "0%" },
        { 0.29, 29, "29%" },
        { 0.57, 57, "57%" },
        { 0.95, 95, "95%" },
        { 0.0624 / 0.25, 24, "24%" },
        { 0.1 / 0.25, 40, "40%" },
        { 0.02 / 0.08, 25, "25%" },
        { -0.1, 0, "0%" },
        { 1.7, 100, "100%" },
        { nan, std::nullopt, "—" },
        { inf, std::nullopt, "—" },
        { -inf, std::nullopt, "—" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fraction);
        EXPECT_EQ(Percent::whole(row.fraction), row.whole);
        EXPECT_EQ(Percent::text(row.fraction), QString::fromUtf8(row.text));
    }
}
