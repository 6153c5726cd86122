#include "Settings/UserRulePatternProbe.h"

#include "VeilbrookKit/DetectionInput.h"
#include "VeilbrookKit/UserRuleDetector.h"

#include <QUuid>

namespace veilbrook::UserRulePatternProbe {

UserRulePatternCheck check(
    const QString& pattern, bool caseInsensitive, const QString& sample, std::stop_token stop, const Clock& clock)
{
    const auto now = [&clock] { return clock ? clock() : std::chrono::steady_clock::now(); };
    if (pattern.isEmpty())
        return UserRulePatternCheck::empty();
    const std::vector<UserRule> rules {
        UserRule(QUuid::createUuid(), QStringLiteral("preview"), pattern, true, caseInsensitive),
    };
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    const UserRuleDetector detector(rules, diagnostics);
    if (!detector.rejected().empty())
        return UserRulePatternCheck::invalid(detector.rejected().front().reason);

    const auto start = now();
    std::size_t found = 0;
    try {
        found = detector.detect(DetectionInput::text(sample), stop).size();
    } catch (...) {
        // Cancelled or failed: no findings.
        found = 0;
    }
    if (!diagnostics->timedOutRules().empty())
        return UserRulePatternCheck::tooSlow();
    if (now() - start > limit)
        return UserRulePatternCheck::tooSlow();
    return UserRulePatternCheck::ok(static_cast<int>(found));
}

} // namespace veilbrook::UserRulePatternProbe
