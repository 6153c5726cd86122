#include "ToolUserRules.h"

#include "VeilbrookKit/UserRuleStore.h"

#include <cstdio>

namespace veilbrook::cli {

std::vector<UserRule> loadToolUserRules()
{
    const auto loaded = UserRuleStore::loadDetailed(UserRuleStore::directForCLI());
    if (loaded.corrupt)
        std::fprintf(stderr, "veilbrook: the custom rules file could not be read; custom rules were not applied\n");
    return loaded.rules;
}

} // namespace veilbrook::cli
