#pragma once

#include "VeilbrookKit/UserRule.h"

#include <vector>

namespace veilbrook::cli {

// The user's custom rules as the application saved them in the folder it
// shares with the tool. A missing file means no rules; a damaged one also
// gives none, and standard error says that the rules were not applied.
std::vector<UserRule> loadToolUserRules();

} // namespace veilbrook::cli
