/*
 * Assembles the detectors for a scan and reports how complete the set is. The built-in detectors
 * go in first, then the user's rules if there are any, then the language model if it was asked for
 * and is available. The result carries the engine together with the tier reached, whether the
 * bundled ruleset loaded, and the state of the user's rules.
 */
#include "VeilbrookAppKit/DetectionStack.h"

#include "VeilbrookKit/CommonNameDetector.h"
#include "VeilbrookKit/DataDetectorDetector.h"
#include "VeilbrookKit/DelimitedFieldDetector.h"
#include "VeilbrookKit/FoundationModelDetector.h"
#include "VeilbrookKit/JSONFieldDetector.h"
#include "VeilbrookKit/NameEntityDetector.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"
#include "VeilbrookKit/UserRuleStore.h"

namespace veilbrook {

DetectionStack DetectionStack::make(bool includeModelTier, LanguageModelPtr model)
{
    std::vector<EntityDetectorPtr> detectors;
    detectors.push_back(std::make_shared<DataDetectorDetector>());

    bool rulesetLoaded = false;
    try {
        detectors.push_back(std::make_shared<RegexRulesetDetector>(Ruleset::bundled()));
        // Set last, so the flag is true only if the ruleset was read and its detector is in the
        // list.
        rulesetLoaded = true;
    } catch (const std::exception&) {
        // Missing, unreadable, undecodable or not compiling: reported through rulesetLoaded.
    }

    detectors.push_back(std::make_shared<DelimitedFieldDetector>());
    detectors.push_back(std::make_shared<JSONFieldDetector>());
    detectors.push_back(std::make_shared<NameEntityDetector>());
    detectors.push_back(std::make_shared<CommonNameDetector>());

    auto location = UserRuleStorageLocation::resolve();
    auto rules = UserRuleStore::loadDetailed(location.folder()).rules;
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    auto userRuleDetector = std::make_shared<UserRuleDetector>(rules, diagnostics);
    // An empty detector is left out of the engine, but its rejected rules are still reported
    // below.
    if (!userRuleDetector->isEmpty())
        detectors.push_back(userRuleDetector);

    DetectionTier tier = DetectionTier::deterministic;
    // The null check must come before the availability check, which dereferences the model.
    if (includeModelTier && model && FoundationModelDetector::isAvailable(*model)) {
        detectors.push_back(std::make_shared<FoundationModelDetector>(model));
        tier = DetectionTier::foundationModel;
    }

    return DetectionStack {
        DetectionEngine(std::move(detectors)),
        tier,
        rulesetLoaded,
        UserRuleState { std::move(rules), userRuleDetector->rejected(), std::move(location), std::move(diagnostics) },
    };
}

} // namespace veilbrook
