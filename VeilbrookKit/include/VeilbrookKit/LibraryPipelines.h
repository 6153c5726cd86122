#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/UserRule.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"

#include <vector>

namespace veilbrook {

// The detection library's own fixed detector list, for users of the library
// without a detection stack of their own (the command-line tool):
//   data detectors, the rules resource, delimited fields, JSON fields, the
//   name tagger, given names, and the user's rules when one of them compiles.
// Throws VeilbrookError::rulesetMissing, the resource's read or decode error,
// or VeilbrookError::invalidPattern when the rules resource cannot be used. A
// user rule that does not compile does not fail it.
// The ready-made pipelines over this list are RedactionPipeline::makeDefault,
// RedactionPipeline::makeWithModel and ImageRedactionPipeline::makeDefault.
std::vector<EntityDetectorPtr> deterministicDetectors(
    const std::vector<UserRule>& userRules, const UserRuleDiagnosticsPtr& diagnostics);
// The same over user rules compiled already (UserRuleDetector::compile).
std::vector<EntityDetectorPtr> deterministicDetectors(const std::shared_ptr<const UserRuleDetector>& userRules);

// The list without user rules.
std::vector<EntityDetectorPtr> libraryDetectors();

} // namespace veilbrook
