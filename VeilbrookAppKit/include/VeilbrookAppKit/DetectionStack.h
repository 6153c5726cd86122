#pragma once

#include "VeilbrookAppKit/UserRuleState.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/DetectionTier.h"
#include "VeilbrookKit/LanguageModel.h"

namespace veilbrook {

// The application's detector list, built whole: data detectors, the rules
// resource (when it loads), the delimited and JSON field detectors, the name
// tagger and the given names, the user's rules (when one compiles) and, last,
// the on-device language model (when asked for and available). Every text,
// image, capture, document and folder pass of the application runs it.
struct DetectionStack {
    DetectionEngine engine;
    DetectionTier tier = DetectionTier::deterministic;
    // The rules resource was read, decoded and compiled into a detector.
    bool rulesetLoaded = false;
    UserRuleState userRules;

    // Never fails: a broken rules resource only switches its detector off, a
    // missing or damaged rules file means no user rules. Reads files, so it
    // blocks its caller. `model` is the system's unless a test gives one.
    static DetectionStack make(bool includeModelTier, LanguageModelPtr model = LanguageModel::system());
};

} // namespace veilbrook
