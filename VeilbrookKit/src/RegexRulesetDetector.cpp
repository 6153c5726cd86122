/*
 * Runs a fixed set of regular expressions over text and reports each match as an entity. The
 * constructor compiles the whole ruleset up front, and detect only reads those compiled rules,
 * building a new matcher per rule for each call. Findings come out grouped by rule in ruleset
 * order, so matches of different rules may overlap.
 */
#include "VeilbrookKit/RegexRulesetDetector.h"

#include "IcuRegex.h"
#include "VeilbrookKit/VeilbrookError.h"

namespace veilbrook {

struct RegexRulesetDetector::Compiled {
    EntityType type;
    double confidence;
    Disposition disposition;
    IcuPattern regex;
};

RegexRulesetDetector::RegexRulesetDetector(const Ruleset& ruleset)
{
    m_compiled.reserve(ruleset.rules.size());
    for (const RegexRule& rule : ruleset.rules) {
        QString reason;
        IcuPattern regex = compileIcuPattern(rule.pattern, rule.caseInsensitive.value_or(false) ? UREGEX_CASE_INSENSITIVE : 0,
                                             &reason);
        // One pattern that fails to compile aborts construction, so a detector never exists with
        // part of its ruleset.
        if (!regex)
            throw VeilbrookError::invalidPattern(rule.name, reason);
        m_compiled.push_back(std::make_shared<const Compiled>(
            Compiled{EntityType::fromIdentifier(rule.type), rule.confidence,
                     rule.disposition.value_or(Disposition::redact), std::move(regex)}));
    }
}

RegexRulesetDetector::~RegexRulesetDetector() = default;

namespace {
// Whether a UTF-16 offset falls between the halves of a surrogate pair.
bool splitsSurrogatePair(const QString& text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at).isLowSurrogate() && text.at(at - 1).isHighSurrogate();
}
} // namespace

std::vector<DetectedEntity> RegexRulesetDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* text = input.textValue();
    if (!text || text->isEmpty())
        return {};
    IcuUText utext(*text);
    std::vector<DetectedEntity> findings;
    for (const auto& rule : m_compiled) {
        // Stop requests are noticed between rules only; a rule already matching runs to its end.
        throwIfStopped(stop);
        auto matcher = makeIcuMatcher(*rule->regex, utext);
        if (!matcher)
            throw Error("the regular-expression engine refused a rule");
        UErrorCode status = U_ZERO_ERROR;
        while (matcher->find(status) && U_SUCCESS(status)) {
            const qsizetype start = matcher->start64(status);
            const qsizetype end = matcher->end64(status);
            // After an ICU failure, continue leads back to find, which does nothing on a failed
            // status, so the loop ends and the check below throws.
            if (U_FAILURE(status) || splitsSurrogatePair(*text, start) || splitsSurrogatePair(*text, end))
                continue;
            findings.push_back(DetectedEntity::make(rule->type, text->mid(start, end - start), rule->confidence,
                                                    DetectionSource::regex, Locus::text({start, end}),
                                                    rule->disposition));
        }
        if (U_FAILURE(status))
            throw Error("the regular-expression engine failed on a rule");
    }
    return findings;
}

} // namespace veilbrook
