#include "VeilbrookKit/LibraryPipelines.h"

#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/DataDetectorDetector.h"
#include "VeilbrookKit/NameEntityDetector.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"

namespace veilbrook {

std::vector<EntityDetectorPtr> libraryDetectors()
{
    std::vector<EntityDetectorPtr> detectors;
    detectors.push_back(std::make_shared<DataDetectorDetector>());
    // The rules resource; a missing or broken resource fails the whole list.
    detectors.push_back(std::make_shared<RegexRulesetDetector>(Ruleset::bundled()));
    // The name tagger stands after the field detectors, the given names after the tagger.
    detectors.push_back(std::make_shared<NameEntityDetector>());
    detectors.push_back(std::make_shared<CommonNameDetector>());
    return detectors;
}

} // namespace veilbrook
