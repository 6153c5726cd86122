// The library's ready-made text pipelines and their fixed detector list. The
// image pipeline's is beside the image pipeline, so that a program using only
// text links none of the image libraries.

#include "VeilbrookKit/LibraryPipelines.h"

#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/DataDetectorDetector.h"
#include "VeilbrookKit/DelimitedFieldDetector.h"
#include "VeilbrookKit/FacilityDetector.h"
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
    return deterministicDetectors(std::make_shared<const UserRuleDetector>(userRules, diagnostics));
}

// Builds a new list on each call, with the detectors in a fixed order and the user rules last. The
// pointer must not be null, as it is dereferenced to see whether there are any rules.
std::vector<EntityDetectorPtr> deterministicDetectors(const std::shared_ptr<const UserRuleDetector>& userRules)
{
    std::vector<EntityDetectorPtr> detectors;
    detectors.push_back(std::make_shared<DataDetectorDetector>());
    // A missing or broken rules resource fails the whole list.
    detectors.push_back(std::make_shared<RegexRulesetDetector>(Ruleset::bundled()));
    detectors.push_back(std::make_shared<FacilityDetector>());
    detectors.push_back(std::make_shared<DelimitedFieldDetector>());
    detectors.push_back(std::make_shared<JSONFieldDetector>());
    detectors.push_back(std::make_shared<NameEntityDetector>());
    detectors.push_back(std::make_shared<CommonNameDetector>());
    // A detector without rules is left out of the list, so no pass is spent on it.
    if (!userRules->isEmpty())
        detectors.push_back(userRules);
    return detectors;
}

// The two arguments select the overload that compiles rules, here from an empty list and with no
// diagnostics collector.
std::vector<EntityDetectorPtr> libraryDetectors()
{
    return deterministicDetectors({}, nullptr);
}

// The rules are compiled once and the same object supplies both the detector and the diagnostics,
// so the pipeline reports on the rules it actually runs.
RedactionPipeline RedactionPipeline::makeDefault(const std::vector<UserRule>& userRules)
{
    const auto rules = UserRuleDetector::compile(userRules);
    return RedactionPipeline(DetectionEngine(deterministicDetectors(rules)), rules->diagnostics());
}

RedactionPipeline RedactionPipeline::makeWithModel(const std::vector<UserRule>& userRules, LanguageModelPtr model)
{
    // The compiled detector is a temporary that lives until this call returns; the overload takes
    // what it needs through withOwnCollector.
    return makeWithModel(*UserRuleDetector::compile(userRules), std::move(model));
}

RedactionPipeline RedactionPipeline::makeWithModel(const UserRuleDetector& userRules, LanguageModelPtr model)
{
    const auto rules = userRules.withOwnCollector();
    auto detectors = deterministicDetectors(rules);
    // The null test must come first, since isAvailable takes a reference. Without an available
    // model the pipeline is built from the deterministic detectors alone. Availability is read
    // here, when the pipeline is made: a model that becomes ready later is not added to it.
    if (model && FoundationModelDetector::isAvailable(*model))
        detectors.push_back(std::make_shared<FoundationModelDetector>(model));
    return RedactionPipeline(DetectionEngine(std::move(detectors)), rules->diagnostics());
}

} // namespace veilbrook
