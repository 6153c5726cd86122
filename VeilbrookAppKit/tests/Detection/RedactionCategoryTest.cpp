/*
 * Checks how entity types are sorted into categories and how a stored, comma-separated list of
 * category identifiers decides whether a type is redacted. The policy goes through the category,
 * so the spelling of the identifiers matters to both halves. Tables of rows cover the case rules
 * and the malformed lists.
 */
#include "VeilbrookAppKit/RedactionCategory.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using K = EntityType::Kind;

TEST(RedactionCategory, IdentifiersAreExactAndOrdered)
{
    EXPECT_EQ(RedactionCategories::allCases().size(), 13u);
    EXPECT_EQ(rawValue(RedactionCategories::allCases()[11]), "clinicalCodes");
    EXPECT_EQ(fromRawValue<RedactionCategory>("clinicalCodes"), RedactionCategory::clinicalCodes);
    EXPECT_FALSE(fromRawValue<RedactionCategory>("clinicalcodes"));
    EXPECT_EQ(RedactionCategories::title(RedactionCategory::phones), "Phone & fax numbers");
}

TEST(RedactionCategory, EntityTypesMapToTheirCategories)
{
    // Case matters for some free-form identifiers and not for others: "custom" matches only in
    // lower case and "Custom" falls to other, whereas "Domain" here and "DOMAIN" in the policy
    // table below both count as domains. Unknown or empty identifiers also end in other.
    const std::pair<EntityType, RedactionCategory> rows[] = {
        { K::name, RedactionCategory::names },
        { K::fax, RedactionCategory::phones },
        { K::vehicle, RedactionCategory::other },
        { K::biometric, RedactionCategory::other },
        { K::device, RedactionCategory::web },
        { K::dateOfBirth, RedactionCategory::dates },
        { EntityType::other("custom"), RedactionCategory::custom },
        { EntityType::other("Custom"), RedactionCategory::other },
        { EntityType::other("ZIP"), RedactionCategory::locations },
        { EntityType::other("age"), RedactionCategory::quasi },
        { EntityType::other("testid"), RedactionCategory::ids },
        { EntityType::other(""), RedactionCategory::other },
        { EntityType::other("Domain"), RedactionCategory::domains },
    };
    for (const auto& [type, category] : rows)
        EXPECT_EQ(RedactionCategories::of(type), category) << type.identifier().toStdString();
}

TEST(RedactionPolicy, ListedOrdinaryCategoriesAreOffAndListedOptInsOn)
{
    struct Row {
        const char* stored;
        EntityType type;
        bool applies;
    };
    // Being listed reverses the default. Names apply until listed; domains do not apply until
    // listed. Entries are matched exactly, without trimming or case folding: in "names, emails"
    // the second entry starts with a space, so emails stay on, and "clinicalcodes" does not switch
    // the clinical codes on. Empty entries between commas are dropped.
    const Row rows[] = {
        { "", K::name, true },
        { "", EntityType::other("domain"), false },
        { "", EntityType::other("icd10"), false },
        { "names", K::name, false },
        { "names", K::address, true },
        { "domains", EntityType::other("DOMAIN"), true },
        { "custom", EntityType::other("custom"), false },
        { ",names,,emails,", K::email, false },
        { "names, emails", K::email, true },
        { "Names", K::name, true },
        { "clinicalcodes", EntityType::other("cpt"), false },
    };
    for (const auto& r : rows)
        EXPECT_EQ(RedactionPolicy::appliesTo(r.type, r.stored), r.applies) << r.stored;
    EXPECT_EQ(RedactionPolicy::disabledSet(",names,,emails,"), (QSet<QString> { "names", "emails" }));
}
