#include "VeilbrookKit/LibraryPipelines.h"

#include "VeilbrookKit/DataDetectorDetector.h"

namespace veilbrook {

std::vector<EntityDetectorPtr> libraryDetectors()
{
    std::vector<EntityDetectorPtr> detectors;
    detectors.push_back(std::make_shared<DataDetectorDetector>());
    return detectors;
}

} // namespace veilbrook
