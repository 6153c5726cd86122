#include "VeilbrookKit/RegexRulesetDetector.h"

#include "Core/IcuRegex.h"
#include "Detection/LineChunks.h"
#include "VeilbrookKit/VeilbrookError.h"
#include "VeilbrookPlatform/CodePoints.h"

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
        IcuPattern regex = compileIcuPattern(
            rule.pattern, rule.caseInsensitive.value_or(false) ? UREGEX_CASE_INSENSITIVE : 0, &reason);
        if (!regex)
            throw VeilbrookError::invalidPattern(rule.name, reason);
        m_compiled.push_back(std::make_shared<const Compiled>(Compiled { EntityType::fromIdentifier(rule.type),
            rule.confidence, rule.disposition.value_or(Disposition::redact), std::move(regex) }));
    }
}

RegexRulesetDetector::~RegexRulesetDetector() = default;

namespace {

// Matchers are costly to make and each serves one thread at a time, so every
// thread keeps one per rule and points it at each new text. An entry holds its
// rule alive, so the rule's address is never reused while it is cached.
class MatcherCache {
public:
    icu::RegexMatcher* matcher(const std::shared_ptr<const void>& owner, const icu::RegexPattern& pattern)
    {
        for (Entry& e : m_entries)
            if (e.owner.get() == owner.get())
                return e.matcher.get();
        if (m_entries.size() >= kMaxEntries)
            m_entries.clear();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> made(pattern.matcher(status));
        if (U_FAILURE(status) || !made)
            return nullptr;
        m_entries.push_back({ owner, std::move(made) });
        return m_entries.back().matcher.get();
    }

private:
    static constexpr size_t kMaxEntries = 256;
    struct Entry {
        std::shared_ptr<const void> owner;
        std::unique_ptr<icu::RegexMatcher> matcher;
    };
    std::vector<Entry> m_entries;
};

thread_local MatcherCache t_matchers;

} // namespace

std::vector<DetectedEntity> RegexRulesetDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* text = input.textValue();
    if (!text || text->isEmpty())
        return {};
    return detectInLineChunks(
        *text, stop, [this](const QString& piece, std::stop_token s) { return detectText(piece, s); });
}

std::vector<DetectedEntity> RegexRulesetDetector::detectText(const QString& whole, std::stop_token stop) const
{
    const QString* text = &whole;
    IcuUText utext(*text);
    if (!utext.ok())
        throw Error("the regular-expression engine refused the text");
    std::vector<DetectedEntity> findings;
    for (const auto& rule : m_compiled) {
        throwIfStopped(stop);
        icu::RegexMatcher* matcher = t_matchers.matcher(rule, *rule->regex);
        if (!matcher)
            throw Error("the regular-expression engine refused a rule");
        UErrorCode status = U_ZERO_ERROR;
        matcher->reset(utext.get());
        // Let go of the text when this rule is done, whatever happens.
        struct Release {
            icu::RegexMatcher* m;
            ~Release()
            {
                static const icu::UnicodeString nothing;
                m->reset(nothing);
            }
        } release { matcher };
        while (matcher->find(status) && U_SUCCESS(status)) {
            const qsizetype start = matcher->start64(status);
            const qsizetype end = matcher->end64(status);
            if (U_FAILURE(status) || splitsSurrogatePair(*text, start) || splitsSurrogatePair(*text, end))
                continue;
            findings.push_back(DetectedEntity::make(rule->type, text->mid(start, end - start), rule->confidence,
                DetectionSource::regex, Locus::text({ start, end }), rule->disposition));
        }
        if (U_FAILURE(status))
            throw Error("the regular-expression engine failed on a rule");
    }
    return findings;
}

} // namespace veilbrook
