#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/Ruleset.h"

#include <memory>
#include <vector>

namespace veilbrook {

class RuleScan;

// Reports every match of every rule of a ruleset as a finding of the rule's
// type, confidence and disposition: all matches of the first rule in text
// order, then all of the second, and so on. Rules are compiled once: when the
// detector is built, or, for the rules the library's scan pack was made from,
// when the scan first points at them; one detector serves concurrent passes.
//
// When the library's rule-scan pack was made for these rules, one scan of a
// text finds where each rule with a scan core may match and the rule is tried
// only there; the findings are the same either way.
class RegexRulesetDetector : public EntityDetector {
public:
    // Throws VeilbrookError::invalidPattern for the first rule that does not
    // compile; no detector is made then.
    explicit RegexRulesetDetector(const Ruleset& ruleset);
    // With the scan of `scanPack` (see RuleScan) instead of the library's;
    // an empty or unusable pack tries every rule everywhere.
    RegexRulesetDetector(const Ruleset& ruleset, const QByteArray& scanPack);
    ~RegexRulesetDetector() override;

    DetectionSource source() const override { return DetectionSource::regex; }
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;
    void detectInBlocks(const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const override;
    WholeTextDetect lineLocal() const override;

private:
    // The findings over one text (the whole text, or one chunk of a long one).
    std::vector<DetectedEntity> detectText(const QString& text, std::stop_token stop) const;
    void build(const Ruleset& ruleset, std::shared_ptr<const RuleScan> scan);
    struct Compiled;
    std::vector<std::shared_ptr<const Compiled>> m_compiled;
    std::shared_ptr<const RuleScan> m_scan;
};

} // namespace veilbrook
