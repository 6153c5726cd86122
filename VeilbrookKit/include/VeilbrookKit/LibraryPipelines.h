#pragma once

#include "VeilbrookKit/EntityDetector.h"

#include <vector>

namespace veilbrook {

// The detection library's own detector list, in the order the engine runs it.
std::vector<EntityDetectorPtr> libraryDetectors();

} // namespace veilbrook
