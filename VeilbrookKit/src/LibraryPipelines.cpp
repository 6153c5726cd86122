#include "VeilbrookKit/LibraryPipelines.h"

namespace veilbrook {

std::vector<EntityDetectorPtr> libraryDetectors()
{
    std::vector<EntityDetectorPtr> detectors;
    return detectors;
}

} // namespace veilbrook
