/*
 * Pins down the exact text and values that the JSON helpers and the RGBA type exchange. The writer
 * tests compare whole strings, so a change in key order, escaping, spacing or number form fails
 * them. The helper tests expect a result that tests false for unreadable text, while a colour that
 * cannot be decoded throws.
 */
#include "VeilbrookKit/Json.h"

#include "VeilbrookKit/RGBA.h"

#include <gtest/gtest.h>

using namespace veilbrook;

TEST(JsonWriter, SortsKeysEscapesSlashesAndWritesShortestNumbers)
{
    nlohmann::json j
        = { { "b", "a/b" }, { "a", { 1, 2.5, 1.0, 0.85 } }, { "c", nlohmann::json::object() }, { "d", "\n\x01" } };
    EXPECT_EQ(writeJson(j), R"({"a":[1,2.5,1,0.85],"b":"a\/b","c":{},"d":"\n\u0001"})");
    EXPECT_NE(writeJson(j, { .escapeSlashes = false }).find("a/b"), std::string::npos);
}

TEST(JsonWriter, PrettyFormUsesSpacedColonsAndTwoSpaceIndent)
{
    // ordered_json keeps the keys as added (version, rules, empty), so the sorted output below has
    // to come from the writer.
    nlohmann::ordered_json j;
    j["version"] = 1;
    j["rules"] = nlohmann::ordered_json::array({ { { "name", "x" } } });
    j["empty"] = nlohmann::ordered_json::array();
    EXPECT_EQ(writeJson(j, { .pretty = true }),
        "{\n  \"empty\" : [],\n  \"rules\" : [\n    {\n      \"name\" : \"x\"\n    }\n  ],\n  \"version\" : 1\n}");
    // Record order when asked.
    EXPECT_EQ(writeJson(j, { .sortedKeys = false }), R"({"version":1,"rules":[{"name":"x"}],"empty":[]})");
}

TEST(JsonWriter, RefusesNonFiniteNumbers)
{
    // JSON has no spelling for infinity, so the writer must throw.
    EXPECT_THROW(writeJson(nlohmann::json(std::numeric_limits<double>::infinity())), std::invalid_argument);
}

TEST(JsonHelpers, DatesAndIdentifiers)
{
    // The 900 ms show that the fraction is cut, not rounded: 8.900 seconds are written as 08, not
    // 09.
    const QDateTime t(QDate(2026, 12, 14), QTime(8, 17, 8, 900), Qt::UTC);
    EXPECT_EQ(isoDateString(t), "2026-12-14T08:17:08Z");
    EXPECT_EQ(parseIsoDate("2026-12-14T08:17:08Z"), QDateTime(QDate(2026, 12, 14), QTime(8, 17, 8), Qt::UTC));
    EXPECT_FALSE(parseIsoDate("yesterday"));
    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(uuidString(id), uuidString(id).toUpper());
    EXPECT_EQ(parseUuid(uuidString(id)), id);
    EXPECT_FALSE(parseUuid("not-a-uuid"));
}

TEST(RGBA, JsonNeedsAllFourComponentsAndKeepsOutOfRangeValues)
{
    const RGBA c(1.5, -0.25, 0.5, 1);
    // Sorted keys would put alpha first; unsorted output shows the order in which the conversion
    // adds the components.
    EXPECT_EQ(writeJson(nlohmann::ordered_json(c), { .sortedKeys = false }),
        R"({"red":1.5,"green":-0.25,"blue":0.5,"alpha":1})");
    EXPECT_EQ(nlohmann::json::parse(R"({"red":1.5,"green":-0.25,"blue":0.5,"alpha":1})").get<RGBA>(), c);
    EXPECT_THROW((void)nlohmann::json::parse(R"({"red":1,"green":1,"blue":1})").get<RGBA>(), JsonDecodeError);
    EXPECT_THROW(
        (void)nlohmann::json::parse(R"({"red":1,"green":1,"blue":1,"alpha":"1"})").get<RGBA>(), JsonDecodeError);
    EXPECT_NE(RGBA(0, 0, 0, 1), RGBA(0, 0, 0, 0.5));
    EXPECT_DOUBLE_EQ(c.cgColor().redF(), 1.5);
    EXPECT_DOUBLE_EQ(c.cgColor().greenF(), -0.25);
}

TEST(RGBA, DeviceColourKeepsEveryComponentExactly)
{
    // Values a 16-bit float cannot hold: the device colour keeps them as stored.
    const RGBA c(0.1, 1.000123, -0.3333333333, 0.7777777777);
    EXPECT_EQ(c.cgColor(), (RGBA::DeviceColor { 0.1, 1.000123, -0.3333333333, 0.7777777777 }));
    const QColor drawn = c.cgColor();
    // QColor holds values outside 0 to 1 as 16-bit floats, whose step near 1 is about 0.001, so
    // 1.000123 needs a tolerance.
    EXPECT_NEAR(drawn.redF(), 0.1, 1e-3);
    EXPECT_NEAR(drawn.greenF(), 1.000123, 1e-3);
}
