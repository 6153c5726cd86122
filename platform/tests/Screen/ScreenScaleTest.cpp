/*
 * Checks how a screen's scale factor is derived: one function reads Xft.dpi out of resource
 * database text, the other combines that dpi with the screen's name, index and environment
 * settings. Both take plain values, so no display is needed.
 */
#include "Screen/ScreenScale.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(ScreenScaleTest, FollowsQtsRuleForTheScreensFactor)
{
    // In ScaleEnvironment's braces the rows set, in order, the global factor, the per-screen
    // factors, the scaling switch and the rounding policy.
    struct Case {
        const char* what;
        QString name;
        int index;
        std::optional<int> dpi;
        ScaleEnvironment environment;
        double expected;
    };
    // The dpi is divided by 96: 160 gives 1.67, whose fraction is below .75, so it drops to 1; 48
    // floors to 0 and is raised to 1.
    const Case cases[] = {
        { "no Xft.dpi", "HDMI-1", 0, std::nullopt, {}, 1.0 },
        { "Xft.dpi 144, passed through", "HDMI-1", 0, 144, {}, 1.5 },
        { "Xft.dpi 120 rounded", "HDMI-1", 0, 120, { {}, {}, {}, "Round" }, 1.0 },
        { "Xft.dpi 144 ceiled", "HDMI-1", 0, 144, { {}, {}, {}, "Ceil" }, 2.0 },
        { "prefer floor below .75", "HDMI-1", 0, 160, { {}, {}, {}, "RoundPreferFloor" }, 1.0 },
        { "rounding never below 1", "HDMI-1", 0, 48, { {}, {}, {}, "Floor" }, 1.0 },
        { "scaling switched off", "HDMI-1", 0, 192, { {}, {}, "0", {} }, 1.0 },
        { "global factor multiplies", "HDMI-1", 0, 144, { "2", {}, {}, {} }, 3.0 },
        { "named screen factor wins over the dpi", "HDMI-1", 0, 144, { {}, "DP-1=3;HDMI-1=1.25", {}, {} }, 1.25 },
        { "positional factor", "DP-2", 1, 144, { {}, "2;1.75", {}, {} }, 1.75 },
        { "another screen's name leaves the dpi", "DP-2", 0, 192, { {}, "HDMI-1=3", {}, {} }, 2.0 },
        { "unusable entries are ignored", "HDMI-1", 0, std::nullopt, { "abc", "HDMI-1=-2;x", {}, {} }, 1.0 },
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(qtScreenFactor(c.name, c.index, c.dpi, c.environment), c.expected) << c.what;
}

TEST(ScreenScaleTest, ReadsXftDpiFromTheResourceDatabase)
{
    // The value follows a tab or a space.
    EXPECT_EQ(xftDpi("Xft.antialias:\t1\nXft.dpi:\t144\n"), 144);
    EXPECT_EQ(xftDpi("Xft.dpi: 0\n"), std::nullopt);
    EXPECT_EQ(xftDpi("*.dpi: 120\n"), std::nullopt);
    EXPECT_EQ(xftDpi(""), std::nullopt);
}
