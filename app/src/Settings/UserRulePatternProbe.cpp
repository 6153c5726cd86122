/*
 * Tries one pattern by wrapping it in a temporary rule, building a detector from it and running
 * that over the sample. The outcomes are tested in a fixed order: empty pattern, failed compile,
 * detector time-out, failed run, elapsed time over the limit, and only then success with the match
 * count.
 */
#include "Settings/UserRulePatternProbe.h"

#include "VeilbrookKit/DetectionInput.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookPlatform/Error.h"

#include <QUuid>

#include <optional>

namespace veilbrook::UserRulePatternProbe {

UserRulePatternCheck check(
    const QString& pattern, bool caseInsensitive, const QString& sample, std::stop_token stop, const Clock& clock)
{
    // An empty clock function falls back to the steady clock.
    const auto now = [&clock] { return clock ? clock() : std::chrono::steady_clock::now(); };
    if (pattern.isEmpty())
        return UserRulePatternCheck::empty();
    const std::vector<UserRule> rules {
        UserRule(QUuid::createUuid(), QStringLiteral("preview"), pattern, true, caseInsensitive),
    };
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    const UserRuleDetector detector(rules, diagnostics);
    // The detector holds a single rule, so the first rejection is the one for this pattern.
    if (!detector.rejected().empty())
        return UserRulePatternCheck::invalid(detector.rejected().front().reason);

    // Timing starts after the detector is built, so compiling is not charged to the pattern.
    const auto start = now();
    std::size_t found = 0;
    std::optional<QString> failure;
    try {
        found = detector.detect(DetectionInput::text(sample), stop).size();
    } catch (const Cancelled&) {
        // The caller stopped the check and drops its result.
        found = 0;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("The pattern could not be run on the sample.");
    }
    // Tested before the failure, so a run that both timed out and threw is reported as too slow.
    if (!diagnostics->timedOutRules().empty())
        return UserRulePatternCheck::tooSlow();
    // A run that failed is never shown as a pattern that matches nothing.
    if (failure)
        return UserRulePatternCheck::invalid(*failure);
    // Exactly 50 ms still passes; anything longer is too slow, even if the detector recorded no
    // time-out.
    if (now() - start > limit)
        return UserRulePatternCheck::tooSlow();
    return UserRulePatternCheck::ok(static_cast<int>(found));
}

} // namespace veilbrook::UserRulePatternProbe
