/*
 * Sorts entity types into the categories a user can switch on and off, and decides from a stored
 * setting whether a category is redacted. One table gives each category its stored identifier and
 * its title. The policy functions read the setting as a comma-separated list of identifiers that
 * differ from their default, so the same list can turn one category off and another on.
 * appliesTo() joins the two halves: type to category, category to decision.
 */
#include "VeilbrookAppKit/RedactionCategory.h"

#include <QHash>

namespace veilbrook {

namespace {

struct CategoryInfo {
    RedactionCategory category;
    const char* identifier;
    const char* title;
};

// Rows must stand in the order of the enumerators, because rawValue() and title() use the
// enumerator's value as the index. The identifiers are what the stored setting is compared with,
// so renaming one makes existing settings miss it.
constexpr CategoryInfo kCategories[] = {
    { RedactionCategory::names, "names", "Names" },
    { RedactionCategory::emails, "emails", "Email addresses" },
    { RedactionCategory::phones, "phones", "Phone & fax numbers" },
    { RedactionCategory::ids, "ids", "Government & account IDs" },
    { RedactionCategory::locations, "locations", "Addresses & locations" },
    { RedactionCategory::dates, "dates", "Dates" },
    { RedactionCategory::web, "web", "URLs, IPs & devices" },
    { RedactionCategory::faces, "faces", "Faces" },
    { RedactionCategory::quasi, "quasi", "Age, sex & other quasi-identifiers" },
    { RedactionCategory::other, "other", "Other identifiers" },
    { RedactionCategory::domains, "domains", "Domain names (opt-in)" },
    { RedactionCategory::clinicalCodes, "clinicalCodes", "Procedure & diagnosis codes (opt-in)" },
    { RedactionCategory::custom, "custom", "Your custom rules" },
};

// The label the user's own rules put on their findings.
const QString kCustomRuleLabel = QStringLiteral("custom");

} // namespace

QString rawValue(RedactionCategory category)
{
    return QString::fromLatin1(kCategories[static_cast<int>(category)].identifier);
}

template <> std::optional<RedactionCategory> fromRawValue<RedactionCategory>(const QString& raw)
{
    // The comparison is exact and case-sensitive: "names" is found, "Names" is not.
    for (const auto& c : kCategories)
        if (raw == QLatin1String(c.identifier))
            return c.category;
    return std::nullopt;
}

namespace RedactionCategories {

const std::array<RedactionCategory, 13>& allCases()
{
    static const std::array<RedactionCategory, 13> all = [] {
        std::array<RedactionCategory, 13> a {};
        // The 13 here and in the array type has to follow the number of table rows; a category
        // added to the table alone would be left out.
        for (int i = 0; i < 13; ++i)
            a[i] = kCategories[i].category;
        return a;
    }();
    return all;
}

QString title(RedactionCategory category)
{
    return QString::fromUtf8(kCategories[static_cast<int>(category)].title);
}

bool isOffByDefault(RedactionCategory category)
{
    return category == RedactionCategory::domains || category == RedactionCategory::clinicalCodes;
}

std::optional<RedactionCategory> otherSubtypeCategory(const QString& lowercaseLabel)
{
    static const QHash<QString, RedactionCategory> table = {
        { "age", RedactionCategory::quasi },
        { "sex", RedactionCategory::quasi },
        { "gender", RedactionCategory::quasi },
        { "race", RedactionCategory::quasi },
        { "marital", RedactionCategory::quasi },
        { "zip", RedactionCategory::locations },
        { "group", RedactionCategory::ids },
        { "testid", RedactionCategory::ids },
        { "domain", RedactionCategory::domains },
        { "cpt", RedactionCategory::clinicalCodes },
        { "icd10", RedactionCategory::clinicalCodes },
    };
    // The lookup is exact, so the caller has to pass the label in lower case: "zip" gives
    // locations, while "ZIP" gives no value.
    auto it = table.find(lowercaseLabel);
    if (it == table.end())
        return std::nullopt;
    return *it;
}

RedactionCategory of(const EntityType& type)
{
    using K = EntityType::Kind;
    switch (type.kind()) {
    case K::name:
        return RedactionCategory::names;
    case K::address:
        return RedactionCategory::locations;
    case K::dateOfBirth:
    case K::date:
        return RedactionCategory::dates;
    case K::phone:
    case K::fax:
        return RedactionCategory::phones;
    case K::email:
        return RedactionCategory::emails;
    case K::ssn:
    case K::mrn:
    case K::beneficiary:
    case K::account:
    case K::license:
        return RedactionCategory::ids;
    case K::vehicle:
    case K::biometric:
        return RedactionCategory::other;
    case K::device:
    case K::url:
    case K::ipAddress:
        return RedactionCategory::web;
    case K::face:
        return RedactionCategory::faces;
    case K::other:
        // Not decided by kind alone: the label and the subtype are looked at after the switch.
        break;
    }
    // Tested before the subtype table, which has no row for this label; without the test the
    // user's own findings would end up under other.
    if (type.label() == kCustomRuleLabel)
        return RedactionCategory::custom;
    return otherSubtypeCategory(type.identifier()).value_or(RedactionCategory::other);
}

} // namespace RedactionCategories

namespace RedactionPolicy {

QSet<QString> disabledSet(const QString& stored)
{
    QSet<QString> set;
    // Items aren't trimmed, so "names, dates" contains " dates", which matches no identifier.
    // Empty items are skipped and duplicates merge.
    for (const QString& item : stored.split(QLatin1Char(','), Qt::SkipEmptyParts))
        set.insert(item);
    return set;
}

bool applies(RedactionCategory category, const QString& stored)
{
    const bool listed = disabledSet(stored).contains(rawValue(category));
    // Being listed reverses the default. With "names,domains" stored, names is listed and on by
    // default, so it doesn't apply; domains is listed and off by default, so it does. Unlisted,
    // emails applies and clinicalCodes does not.
    return listed == RedactionCategories::isOffByDefault(category);
}

bool appliesTo(const EntityType& type, const QString& stored)
{
    return applies(RedactionCategories::of(type), stored);
}

} // namespace RedactionPolicy
} // namespace veilbrook
