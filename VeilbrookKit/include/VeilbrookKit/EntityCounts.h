#pragma once

#include "VeilbrookKit/DetectedEntity.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace veilbrook {

// The number of findings per type identifier; types without findings have
// no key. Every finding of the list counts: callers pass the enabled ones.
std::map<QString, std::int64_t> entityCounts(const std::vector<DetectedEntity>& findings);

} // namespace veilbrook
