#include "VeilbrookKit/UserRuleDetector.h"

#include "Core/IcuRegex.h"

namespace veilbrook {

struct UserRuleDetector::Compiled {
    QString name;
    IcuPattern regex;
};

namespace {

// State shared with ICU's callbacks while one rule enumerates its matches.
struct MatchWatch {
    const UserRuleDetector::Clock* clock;
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;
    bool timedOut = false;
    bool cancelled = false;
    unsigned findTicks = 0;

    // False stops the matcher.
    bool keepGoing()
    {
        if (stop.stop_requested()) {
            cancelled = true;
            return false;
        }
        if ((*clock)() >= deadline) {
            timedOut = true;
            return false;
        }
        return true;
    }
};

// Called by ICU periodically while a single match attempt runs.
UBool U_CALLCONV onMatchProgress(const void* context, int32_t)
{
    return static_cast<MatchWatch*>(const_cast<void*>(context))->keepGoing();
}

// Called by ICU as a find operation moves its start position along the text,
// which can be once per character: the clock is read every 256th call only.
UBool U_CALLCONV onFindProgress(const void* context, int64_t)
{
    auto* watch = static_cast<MatchWatch*>(const_cast<void*>(context));
    if (++watch->findTicks % 256 != 0)
        return true;
    return watch->keepGoing();
}

std::chrono::steady_clock::time_point steadyNow()
{
    return std::chrono::steady_clock::now();
}

} // namespace

UserRuleDetector::UserRuleDetector(const std::vector<UserRule>& rules, UserRuleDiagnosticsPtr diagnostics, Clock clock)
    : m_diagnostics(std::move(diagnostics))
    , m_clock(clock ? std::move(clock) : Clock(steadyNow))
{
    for (const auto& rule : rules) {
        if (!rule.isEnabled)
            continue;
        QString reason;
        auto regex = compileIcuPattern(rule.pattern, rule.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, &reason);
        if (regex)
            m_compiled.push_back(std::make_shared<const Compiled>(Compiled { rule.name, std::move(regex) }));
        else
            m_rejected.push_back(Rejected { rule.id, rule.name, reason });
    }
}

UserRuleDetector::~UserRuleDetector() = default;

std::shared_ptr<const UserRuleDetector> UserRuleDetector::compile(const std::vector<UserRule>& rules)
{
    return std::make_shared<const UserRuleDetector>(
        rules, rules.empty() ? nullptr : std::make_shared<UserRuleDiagnostics>());
}

std::shared_ptr<const UserRuleDetector> UserRuleDetector::withOwnCollector() const
{
    auto copy = std::make_shared<UserRuleDetector>(
        std::vector<UserRule>(), m_diagnostics ? std::make_shared<UserRuleDiagnostics>() : nullptr, m_clock);
    copy->m_compiled = m_compiled;
    copy->m_rejected = m_rejected;
    return copy;
}

std::vector<QString> UserRuleDetector::compiledNames() const
{
    std::vector<QString> names;
    for (const auto& c : m_compiled)
        names.push_back(c->name);
    return names;
}

std::vector<DetectedEntity> UserRuleDetector::detect(const DetectionInput& input, std::stop_token stop) const
{
    const QString* textPtr = input.textValue();
    if (!textPtr || textPtr->isEmpty())
        return {};
    const QString& text = *textPtr;

    std::vector<DetectedEntity> result;
    for (const auto& rule : m_compiled) {
        throwIfStopped(stop);
        MatchWatch watch { &m_clock, m_clock() + matchBudget, stop };
        IcuUText utext(text);
        auto matcher = makeIcuMatcher(*rule->regex, utext);
        UErrorCode status = U_ZERO_ERROR;
        if (matcher) {
            matcher->setMatchCallback(onMatchProgress, &watch, status);
            matcher->setFindProgressCallback(onFindProgress, &watch, status);
        }
        // A rule that cannot be run under watch counts as one that did not finish.
        if (!matcher || U_FAILURE(status))
            watch.timedOut = true;

        std::vector<DetectedEntity> found;
        while (!watch.timedOut) {
            const bool matched = matcher->find(status);
            if (watch.cancelled)
                throw Cancelled();
            if (U_FAILURE(status)) {
                // Out of time, or a pattern too heavy for the matcher (its
                // backtracking stack overflowed): either way the rule could
                // not finish, and a pass must not quietly go without it.
                watch.timedOut = true;
                break;
            }
            if (!matched)
                break;
            // A match delivered at or past the deadline is not kept.
            if (!watch.keepGoing()) {
                if (watch.cancelled)
                    throw Cancelled();
                break;
            }
            const TextRange range { static_cast<qsizetype>(matcher->start64(status)),
                static_cast<qsizetype>(matcher->end64(status)) };
            // Zero-length matches mark a position, not text: there is nothing to redact.
            if (U_FAILURE(status) || range.isEmpty() || range.start < 0 || range.end > text.size())
                continue;
            found.push_back(
                DetectedEntity::make(EntityType::other(UserRule::subtype), text.mid(range.start, range.length()),
                    UserRule::confidence, DetectionSource::userRule, Locus::text(range)));
        }
        if (watch.timedOut) {
            if (m_diagnostics)
                m_diagnostics->recordTimeout(rule->name);
            continue;
        }
        result.insert(result.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return result;
}

} // namespace veilbrook
