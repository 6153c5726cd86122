#pragma once

#include "Detection/Detectors/RuleScan.h"
#include "VeilbrookKit/RegexRulesetDetector.h"
#include "VeilbrookKit/Ruleset.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace veilbrook::testing {

// The bundled rules and their pack, made once for the tests of the scan and of the pack.
struct Bundled {
    Ruleset ruleset = Ruleset::bundled();
    QByteArray pack = RuleScan::pack(ruleset); // compiled once: it takes a few seconds
};

const Bundled& bundled();

// What a detector found, to compare findings whole.
struct Finding {
    EntityType type;
    qsizetype start;
    qsizetype end;
    double confidence;
    Disposition disposition;
    friend bool operator==(const Finding&, const Finding&) = default;
};

std::vector<Finding> findings(const RegexRulesetDetector& detector, const QString& text);

} // namespace veilbrook::testing
