#include "VeilbrookKit/RegexRulesetDetector.h"

#include "Core/IcuRegex.h"
#include "Detection/Detectors/RuleScan.h"
#include "Detection/LineChunks.h"
#include "Detection/ValueBlock.h"
#include "VeilbrookKit/VeilbrookError.h"
#include "VeilbrookPlatform/CodePoints.h"

#include <algorithm>
#include <functional>
#include <mutex>

namespace veilbrook {

struct RegexRulesetDetector::Compiled {
    EntityType type;
    double confidence;
    Disposition disposition;
    QString pattern;
    std::uint32_t flags;
    // Compiled when the detector is made, or on first use when the rules are
    // those the scan pack was made from (the pack is made only from rules
    // that all compile), so a rule the scan never points at costs nothing.
    mutable std::once_flag once;
    mutable IcuPattern regex;

    // Nothing when the pattern cannot be compiled now (such as out of memory).
    const icu::RegexPattern* compiled() const
    {
        std::call_once(once, [this] {
            if (!regex)
                regex = compileIcuPattern(pattern, flags);
        });
        return regex.get();
    }
};

RegexRulesetDetector::RegexRulesetDetector(const Ruleset& ruleset, const QByteArray& scanPack)
{
    build(ruleset,
        scanPack.isEmpty()
            ? nullptr
            : RuleScan::fromPack(scanPack.constData(), static_cast<std::size_t>(scanPack.size()), ruleset));
}

RegexRulesetDetector::RegexRulesetDetector(const Ruleset& ruleset)
{
    const bool scanned = std::any_of(
        ruleset.rules.begin(), ruleset.rules.end(), [](const RegexRule& r) { return !r.scanCores.empty(); });
    build(ruleset, scanned ? RuleScan::bundled(ruleset) : nullptr);
}

void RegexRulesetDetector::build(const Ruleset& ruleset, std::shared_ptr<const RuleScan> scan)
{
    // A scan is only ever made for the rules its pack was made from, whose
    // patterns were all compiled when the pack was made: they are compiled
    // when first needed. Any other rules are compiled (and checked) now.
    const bool lazily = scan != nullptr;
    m_compiled.reserve(ruleset.rules.size());
    for (const RegexRule& rule : ruleset.rules) {
        auto compiled = std::make_shared<Compiled>();
        compiled->type = EntityType::fromIdentifier(rule.type);
        compiled->confidence = rule.confidence;
        compiled->disposition = rule.disposition.value_or(Disposition::redact);
        compiled->pattern = rule.pattern;
        compiled->flags = rule.caseInsensitive.value_or(false) ? UREGEX_CASE_INSENSITIVE : 0;
        if (!lazily) {
            QString reason;
            compiled->regex = compileIcuPattern(compiled->pattern, compiled->flags, &reason);
            if (!compiled->regex)
                throw VeilbrookError::invalidPattern(rule.name, reason);
        }
        m_compiled.push_back(std::move(compiled));
    }
    m_scan = std::move(scan);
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

// Stops a search before it tries a place beyond the one `limit` points at.
UBool U_CALLCONV stopBeyond(const void* limit, int64_t at)
{
    return at <= *static_cast<const qsizetype*>(limit);
}

} // namespace

std::vector<DetectedEntity> RegexRulesetDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    return detectLineLocal(input, stop, std::bind_front(&RegexRulesetDetector::detectText, this));
}

void RegexRulesetDetector::detectInBlocks(
    const DetectionInput& input, std::stop_token stop, const FindingBlocks& keep) const
{
    detectLineLocal(input, stop, std::bind_front(&RegexRulesetDetector::detectText, this), keep);
}

WholeTextDetect RegexRulesetDetector::lineLocal() const
{
    return std::bind_front(&RegexRulesetDetector::detectText, this);
}

std::vector<DetectedEntity> RegexRulesetDetector::detectText(const QString& whole, std::stop_token stop) const
{
    const QString* text = &whole;
    IcuUText utext(*text);
    if (!utext.ok())
        throw Error("the regular-expression engine refused the text");
    const std::vector<RuleCandidates> where
        = m_scan ? m_scan->candidates(*text) : std::vector<RuleCandidates>(m_compiled.size());
    // Where each rule matched, in order; the values are copied at the end
    // into one block.
    struct Match {
        std::size_t rule;
        qsizetype start;
        qsizetype end;
    };
    std::vector<Match> matches;
    for (std::size_t r = 0; r < m_compiled.size(); ++r) {
        const auto& rule = m_compiled[r];
        throwIfStopped(stop);
        if (!where[r].everywhere && where[r].spans.empty())
            continue; // the scan says the rule matches nowhere in this text
        const icu::RegexPattern* pattern = rule->compiled();
        if (!pattern)
            throw Error("the regular-expression engine refused a rule");
        icu::RegexMatcher* matcher = t_matchers.matcher(rule, *pattern);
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
                UErrorCode ignored = U_ZERO_ERROR;
                m->setFindProgressCallback(nullptr, nullptr, ignored);
                m->reset(nothing);
            }
        } release { matcher };
        const auto found = [&](qsizetype start, qsizetype end) {
            if (splitsSurrogatePair(*text, start) || splitsSurrogatePair(*text, end))
                return;
            matches.push_back({ r, start, end });
        };
        if (where[r].everywhere) {
            while (matcher->find(status) && U_SUCCESS(status)) {
                const qsizetype start = matcher->start64(status);
                const qsizetype end = matcher->end64(status);
                if (U_SUCCESS(status))
                    found(start, end);
            }
        } else {
            // The matches `find` would return, one after another: the first
            // place at or after the end of the last match where the rule
            // matches, tried only where the scan says it may. Each search
            // starts a region there, whose bounds the rule's look-arounds and
            // anchors see through, and stops before the end of the span.
            matcher->useTransparentBounds(true);
            matcher->useAnchoringBounds(false);
            qsizetype limit = 0;
            matcher->setFindProgressCallback(stopBeyond, &limit, status);
            qsizetype next = 0;
            std::size_t tried = 0;
            for (const auto& [first, last] : where[r].spans) {
                qsizetype from = std::max(first, next);
                if (from <= last && splitsSurrogatePair(*text, from))
                    ++from;
                while (from <= last && from <= text->size() && U_SUCCESS(status)) {
                    if ((++tried & 0xFFF) == 0)
                        throwIfStopped(stop);
                    limit = last;
                    matcher->region(from, text->size(), status);
                    const bool matched = matcher->find(status);
                    if (status == U_REGEX_STOPPED_BY_CALLER) {
                        status = U_ZERO_ERROR;
                        break;
                    }
                    if (!matched || U_FAILURE(status))
                        break;
                    const qsizetype start = matcher->start64(status);
                    const qsizetype end = matcher->end64(status);
                    if (U_FAILURE(status))
                        break;
                    found(start, end);
                    next = end > start ? end : start + (splitsSurrogatePair(*text, start + 1) ? 2 : 1);
                    from = next;
                    if (from <= last && splitsSurrogatePair(*text, from))
                        ++from;
                }
            }
        }
        if (U_FAILURE(status))
            throw Error("the regular-expression engine failed on a rule");
    }
    qsizetype total = 0;
    for (const Match& match : matches)
        total += match.end - match.start;
    ValueBlock values(total, qsizetype(matches.size()));
    const auto* units = reinterpret_cast<const char16_t*>(text->utf16());
    std::vector<DetectedEntity> findings;
    findings.reserve(matches.size());
    for (const auto& [r, start, end] : matches) {
        const auto& rule = m_compiled[r];
        findings.push_back(DetectedEntity::make(rule->type, values.copy(units + start, end - start), rule->confidence,
            DetectionSource::regex, Locus::text({ start, end }), rule->disposition));
    }
    return findings;
}

} // namespace veilbrook
