// The library's ready-made text pipelines and their fixed detector list. The
// image pipeline's is beside the image pipeline, so that a program using only
// text links none of the image libraries.

#include "VeilbrookKit/LibraryPipelines.h"

#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/DataDetectorDetector.h"
#include "VeilbrookKit/DelimitedFieldDetector.h"
#include "VeilbrookKit/FoundationModelDetector.h"
#include "VeilbrookKit/JSONFieldDetector.h"
#include "VeilbrookKit/NameEntityDetector.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"
#include "VeilbrookKit/UserRuleDetector.h"

namespace veilbrook {

std::vector<EntityDetectorPtr> deterministicDetectors(
    const std::vector<UserRule>& userRules, const UserRuleDiagnosticsPtr& diagnostics)
{
    std::vector<EntityDetectorPtr> detectors;
    detectors.push_back(std::make_shared<DataDetectorDetector>());
    // A missing or broken rules resource fails the whole list.
    detectors.push_back(std::make_shared<RegexRulesetDetector>(Ruleset::bundled()));
    detectors.push_back(std::make_shared<DelimitedFieldDetector>());
    detectors.push_back(std::make_shared<JSONFieldDetector>());
    detectors.push_back(std::make_shared<NameEntityDetector>());
    detectors.push_back(std::make_shared<CommonNameDetector>());
    auto userRuleDetector = std::make_shared<UserRuleDetector>(userRules, diagnostics);
    if (!userRuleDetector->isEmpty())
        detectors.push_back(std::move(userRuleDetector));
    return detectors;
}

std::vector<EntityDetectorPtr> libraryDetectors()
{
    return deterministicDetectors({}, nullptr);
}

namespace {

// A collector only when there are rules to report to it.
UserRuleDiagnosticsPtr collectorFor(const std::vector<UserRule>& userRules)
{
    return userRules.empty() ? nullptr : std::make_shared<UserRuleDiagnostics>();
}

} // namespace

RedactionPipeline RedactionPipeline::makeDefault(const std::vector<UserRule>& userRules)
{
    auto diagnostics = collectorFor(userRules);
    return RedactionPipeline(DetectionEngine(deterministicDetectors(userRules, diagnostics)), diagnostics);
}

RedactionPipeline RedactionPipeline::makeWithModel(const std::vector<UserRule>& userRules, LanguageModelPtr model)
{
    auto diagnostics = collectorFor(userRules);
    auto detectors = deterministicDetectors(userRules, diagnostics);
    if (model && FoundationModelDetector::isAvailable(*model))
        detectors.push_back(std::make_shared<FoundationModelDetector>(model));
    return RedactionPipeline(DetectionEngine(std::move(detectors)), diagnostics);
}

} // namespace veilbrook
