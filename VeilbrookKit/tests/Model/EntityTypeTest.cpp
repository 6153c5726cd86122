/*
 * Pins the naming, parsing, equality and JSON rules of EntityType. A type is either one of the
 * fixed kinds or an "other" type carrying a free label, and many checks guard the border between
 * the two. Identifiers and token prefixes are derived from the kind or label, whereas equality
 * looks at the label itself, so two labels can share an identifier and still be different types.
 */
#include "VeilbrookKit/EntityType.h"

#include "VeilbrookKit/Json.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace veilbrook;
using Kind = EntityType::Kind;

TEST(EntityType, IdentifiersPrefixesAndCaseNamesFollowTheTable)
{
    struct Row {
        Kind kind;
        const char* identifier;
        const char* prefix;
        const char* caseName;
    };
    // Includes the kinds whose identifier differs from the case name, such as "dob" for
    // dateOfBirth; mixing the two up would pass on rows like "name".
    const Row rows[] = {
        { Kind::name, "name", "NAME", "name" },
        { Kind::dateOfBirth, "dob", "DOB", "dateOfBirth" },
        { Kind::ipAddress, "ip", "IP", "ipAddress" },
        { Kind::beneficiary, "beneficiary", "BENEFICIARY", "beneficiary" },
        { Kind::face, "face", "FACE", "face" },
        { Kind::license, "license", "LICENSE", "license" },
    };
    for (const auto& r : rows) {
        EntityType t(r.kind);
        EXPECT_EQ(t.identifier(), r.identifier);
        EXPECT_EQ(t.tokenPrefix(), r.prefix);
        EXPECT_EQ(t.caseName(), r.caseName);
    }
    // Adding or removing a fixed kind must change this count as well.
    EXPECT_EQ(EntityType::fixedKinds().size(), 18u);
}

TEST(EntityType, FromIdentifierIsCaseInsensitiveAndKeepsOtherLabelsAsGiven)
{
    // The case name is accepted as input next to the short identifier, but identifier() gives back
    // the short form "ip".
    EXPECT_EQ(EntityType::fromIdentifier("IPADDRESS"), EntityType(Kind::ipAddress));
    EXPECT_EQ(EntityType::fromIdentifier("IPADDRESS").identifier(), "ip");
    EXPECT_EQ(EntityType::fromIdentifier("DoB"), EntityType(Kind::dateOfBirth));
    EXPECT_EQ(EntityType::fromIdentifier("dateOfBirth"), EntityType(Kind::dateOfBirth));

    const auto custom = EntityType::fromIdentifier("Custom");
    ASSERT_TRUE(custom.isOther());
    // The label keeps its capital; only the derived identifier is lowered and only the prefix is
    // raised.
    EXPECT_EQ(custom.label(), "Custom");
    EXPECT_EQ(custom.identifier(), "custom");
    EXPECT_EQ(custom.tokenPrefix(), "CUSTOM");

    // No trimming: a blank makes it a label.
    EXPECT_TRUE(EntityType::fromIdentifier(" name").isOther());
    EXPECT_EQ(EntityType::fromIdentifier(" name").label(), " name");
    EXPECT_TRUE(EntityType::fromIdentifier("").isOther());
    EXPECT_EQ(EntityType::fromIdentifier("other").label(), "other");
}

TEST(EntityType, OtherLabelsUseFullUnicodeCaseMapping)
{
    const auto t = EntityType::other(QString::fromUtf8("Straße"));
    // Uppercasing turns one letter into two here, so a prefix can be longer than its label and a
    // character-by-character mapping would not do.
    EXPECT_EQ(t.tokenPrefix(), QString::fromUtf8("STRASSE"));
    EXPECT_EQ(t.identifier(), QString::fromUtf8("straße"));
}

TEST(EntityType, EqualityAndHashing)
{
    EXPECT_EQ(EntityType(Kind::name), EntityType(Kind::name));
    // A label spelled like a fixed kind still makes a separate type when built through other().
    EXPECT_NE(EntityType::other("name"), EntityType(Kind::name));
    EXPECT_NE(EntityType::other("Custom"), EntityType::other("custom"));
    // Canonically equivalent labels are equal and hash alike.
    const auto composed = EntityType::other(QString::fromUtf8("caf\u00e9"));
    const auto decomposed = EntityType::other(QString::fromUtf8("cafe\u0301"));
    EXPECT_EQ(composed, decomposed);
    // Equal values must hash alike, or an unordered container could hold both forms as separate
    // entries.
    EXPECT_EQ(composed.hash(), decomposed.hash());

    std::unordered_set<EntityType> set { EntityType(Kind::name), EntityType::other("x"), EntityType::other("X") };
    EXPECT_EQ(set.size(), 3u);
}

TEST(EntityType, JsonRoundTripAndErrors)
{
    EXPECT_EQ(writeJson(nlohmann::json(EntityType(Kind::name))), R"({"name":{}})");
    EXPECT_EQ(writeJson(nlohmann::json(EntityType::other("Badge"))), R"({"other":{"_0":"Badge"}})");

    EXPECT_EQ(nlohmann::json::parse(R"({"other":{"_0":"Badge"}})").get<EntityType>(), EntityType::other("Badge"));
    // Unknown keys are ignored, so only the recognised ones count towards the single key required.
    EXPECT_EQ(nlohmann::json::parse(R"({"name":{},"zzz":1})").get<EntityType>(), EntityType(Kind::name));

    // Two known keys, one unknown key and no key at all end in the same message, since the count
    // of recognised keys is 2, 0 and 0.
    for (const char* bad : { R"({"name":{},"phone":{}})", R"({"nope":{}})", R"({})" }) {
        try {
            (void)nlohmann::json::parse(bad).get<EntityType>();
            FAIL() << bad;
        } catch (const JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.") << bad;
        }
    }
    // With the key recognised, its payload is still checked: a label must be a string, and a fixed
    // kind needs an object, not true.
    EXPECT_THROW((void)nlohmann::json::parse(R"({"other":{"_0":3}})").get<EntityType>(), JsonDecodeError);
    EXPECT_THROW((void)nlohmann::json::parse(R"({"name":true})").get<EntityType>(), JsonDecodeError);
}
