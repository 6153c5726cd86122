#pragma once

#include "VeilbrookKit/EntityType.h"
#include "VeilbrookKit/RawValue.h"

#include <QSet>
#include <QString>

#include <array>
#include <optional>

namespace veilbrook {

// The thirteen user-facing groups of entity types that are switched on or off
// together. Stored by identifier in "veilbrook.disabledCategories".
enum class RedactionCategory {
    names,
    emails,
    phones,
    ids,
    locations,
    dates,
    web,
    faces,
    quasi,
    other,
    domains,
    clinicalCodes,
    custom
};

QString rawValue(RedactionCategory category);
template <> std::optional<RedactionCategory> fromRawValue<RedactionCategory>(const QString& raw);

namespace RedactionCategories {

const std::array<RedactionCategory, 13>& allCases();
QString title(RedactionCategory category);
// The opt-in categories: off unless listed.
bool isOffByDefault(RedactionCategory category);
// The category of an entity type; the user's own rules' label "custom" is matched exactly.
RedactionCategory of(const EntityType& type);
// Lower-case `other` labels that belong to a category other than `other`.
std::optional<RedactionCategory> otherSubtypeCategory(const QString& lowercaseLabel);

} // namespace RedactionCategories

namespace RedactionPolicy {

// The identifiers a stored value lists: split at ",", empty items dropped,
// nothing trimmed or case-folded.
QSet<QString> disabledSet(const QString& stored);
// Whether findings of the category are switched on under the stored value.
bool applies(RedactionCategory category, const QString& stored);
// Whether a finding of `type` comes in switched on under the stored value.
bool appliesTo(const EntityType& type, const QString& stored);

} // namespace RedactionPolicy
} // namespace veilbrook
