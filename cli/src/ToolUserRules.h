#pragma once

#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/UserRuleDetector.h"

#include <memory>

namespace veilbrook::cli {

// Custom rules the tool cannot apply. what() is one sentence naming the file
// or the rule.
class ToolRulesError : public Error {
public:
    using Error::Error;
};

// The user's custom rules as the application saved them in the folder it
// shares with the tool, compiled once for every pipeline of the run. A
// missing file means no rules. Every rule that exists must be applied: a file
// that cannot be read, is damaged or of a newer format, an entry that does not
// decode and an enabled rule whose pattern does not compile each throw
// ToolRulesError, so that nothing leaves the tool with a custom rule's matches
// in clear.
std::shared_ptr<const UserRuleDetector> loadToolUserRules();

// The library's pipelines over those rules, failing a pass in which any
// detector did not complete (DetectionIncompleteError) instead of going on
// without it.
RedactionPipeline toolTextPipeline(const std::shared_ptr<const UserRuleDetector>& rules);

} // namespace veilbrook::cli
