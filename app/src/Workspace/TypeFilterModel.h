#pragma once

#include "VeilbrookKit/EntityType.h"

#include <QObject>

#include <functional>
#include <vector>

namespace veilbrook {

// Findings of one type among the current items.
struct FindingTypeGroup {
    EntityType type;
    int total = 0;
    int enabled = 0;
    friend bool operator==(const FindingTypeGroup&, const FindingTypeGroup&) = default;
};

// What the type filter needs of the workspace: the current items grouped by
// type with their switches, the switches of all items or of one type, and a
// way to hear when the groups may have changed.
class TypeFilterModel {
public:
    virtual ~TypeFilterModel() = default;

    // One group per type among the current items, by token prefix.
    virtual std::vector<FindingTypeGroup> typeGroups() const = 0;
    virtual void setAllEnabled(bool on) = 0;
    virtual void setEnabled(bool on, const EntityType& type) = 0;
    // Calls `changed` on `context` whenever the groups may have changed, for
    // as long as `context` lives.
    virtual void observeTypeGroups(QObject* context, std::function<void()> changed) = 0;
};

} // namespace veilbrook
