// Build step: compiles the scan cores of the rules resource into the pack the
// rules detector maps at start-up (compiling them at run time would cost seconds).
// Usage: veilbrook-pack-rule-scan RULESET-FILE PACK-FILE
#include "Detection/Detectors/RuleScan.h"
#include "RulesetPackTool.h"
#include "VeilbrookKit/Ruleset.h"

int main(int argc, char** argv)
{
    return veilbrook::tools::packRuleset(argc, argv, "veilbrook-pack-rule-scan",
        [](const QByteArray& json) { return veilbrook::RuleScan::pack(veilbrook::Ruleset::decode(json)); });
}
