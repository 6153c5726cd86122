#pragma once

#include "VeilbrookAppKit/UserRuleStorageLocation.h"
#include "VeilbrookKit/UserRule.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"

#include <vector>

namespace veilbrook {

// The user's rules as a detection stack read them, and their problems.
struct UserRuleState {
    // Every rule of the rules file, enabled or not, in file order.
    std::vector<UserRule> rules;
    // The enabled rules whose pattern did not compile.
    std::vector<UserRuleDetector::Rejected> rejected;
    // Where the rules file lives.
    UserRuleStorageLocation location;
    // The collector of rules that ran out of time; always present. Pipelines
    // built on the stack's engine are given this one.
    UserRuleDiagnosticsPtr diagnostics;
};

} // namespace veilbrook
