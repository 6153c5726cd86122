/*
 * Pins how colours turn into hex text and back, and into fractional components, then checks one
 * fixed height and the texts of two small widgets. Every accepted spelling in the table is the
 * same colour and must come back as the same upper-case text, so parsing and writing are tested
 * against each other.
 */
#include "DesignSystem/Color.h"

#include "DesignSystem/PaneHeaderBar.h"
#include "DesignSystem/TrustBadge.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(Color, HexTextsAcceptedAndRefused)
{
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        { "#1A2B3C", true },
        { "1a2b3c", true },
        { " \t#1A2b3C \t", true },
        { "", false },
        { "#", false },
        { "#FFF", false },
        { "#1A2B3C4D", false },
        { "##1A2B3C", false },
        { "#GG0000", false },
        { "#1A2B3C\n", false },
        { "0x1A2B", false },
        { "#1A2B3", false },
    };
    for (const auto& c : cases) {
        const auto color = Color::fromHex(QString::fromUtf8(c.text));
        EXPECT_EQ(color.has_value(), c.accepted) << c.text;
        if (color) {
            EXPECT_EQ(Color::hex(*color), "#1A2B3C") << c.text;
            EXPECT_EQ(color->alphaF(), 1.0f);
        }
    }
}

TEST(Color, RoundTripsAndComponents)
{
    EXPECT_EQ(Color::hex(*Color::fromHex("#C67B2A")), "#C67B2A");
    EXPECT_EQ(Color::hex(*Color::fromHex("ff0000")), "#FF0000");
    // 0.5 of 255 is 127.5, which must come out as 128, hex 80, not 127.
    EXPECT_EQ(Color::hex(QColor::fromRgbF(0.5f, 0.5f, 0.5f)), "#808080");

    const RGBA red = Color::rgba(*Color::fromHex("#FF0000"));
    EXPECT_DOUBLE_EQ(red.red, 1.0);
    EXPECT_DOUBLE_EQ(red.green, 0.0);
    EXPECT_DOUBLE_EQ(red.alpha, 1.0);

    // Opacity survives in RGBA, not in the hex text.
    const QColor translucent = QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f);
    // QColor keeps each channel in 16 bits, so 0.5 comes back only nearly exact, hence the
    // tolerance.
    EXPECT_NEAR(Color::rgba(translucent).alpha, 0.5, 1e-4);
    EXPECT_EQ(Color::hex(translucent), "#336699");

    // A default-built QColor is invalid; it must give opaque mid-grey rather than black.
    const RGBA grey = Color::rgba(QColor());
    EXPECT_EQ(grey, RGBA(0.5, 0.5, 0.5, 1));
}

TEST(DesignSystem, HeaderKeepsItsHeightAndBadgeNamesTheTier)
{
    PaneHeaderBar header("A title");
    QFont big = header.titleLabel()->font();
    // At 96 dots per inch 40 points are about 53 pixels, so a bar that grew with its title would
    // exceed 38.
    big.setPointSize(40);
    header.titleLabel()->setFont(big);
    header.show();
    EXPECT_EQ(header.height(), 38);

    TrustBadge badge("On-device rules");
    EXPECT_TRUE(badge.toolTip().endsWith("Detection tier: On-device rules."));
    EXPECT_EQ(badge.accessibleName(), "Local-only AI. Nothing leaves your device.");
}
