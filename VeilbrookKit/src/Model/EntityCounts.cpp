/*
 * Tallies findings by type identifier, so custom labels differing only in case share one count.
 */
#include "VeilbrookKit/EntityCounts.h"

namespace veilbrook {

std::map<QString, std::int64_t> entityCounts(const std::vector<DetectedEntity>& findings)
{
    std::map<QString, std::int64_t> counts;
    for (const auto& finding : findings)
        ++counts[finding.type.identifier()];
    return counts;
}

} // namespace veilbrook
