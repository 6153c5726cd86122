#pragma once

#include "VeilbrookKit/EntityDetector.h"
#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/UserRule.h"
#include "VeilbrookKit/UserRuleDiagnostics.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace veilbrook {

// Runs the user's enabled rules as one detector. A pattern that does not
// compile is set aside as rejected and never fails detection. Each rule may
// spend at most `matchBudget` matching one text; the budget is enforced inside
// a running match, so a pattern with runaway backtracking is stopped on time.
// A rule that runs out of time contributes nothing and its name is recorded in
// the time-out collector, which fails the pass.
class UserRuleDetector final : public EntityDetector {
public:
    struct Rejected {
        QUuid id;
        QString name;
        QString reason; // the regular-expression compiler's description
        friend bool operator==(const Rejected&, const Rejected&) = default;
    };

    // A monotonic clock; tests pass their own.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds matchBudget { 250 };

    UserRuleDetector(const std::vector<UserRule>& rules, UserRuleDiagnosticsPtr diagnostics, Clock clock = {});
    // The rules compiled once for every pipeline made over them, with a
    // time-out collector only when there are rules to report to it.
    static std::shared_ptr<const UserRuleDetector> compile(const std::vector<UserRule>& rules);
    // The same compiled rules (shared, not compiled again) reporting to a
    // collector of their own, made when this one has one: each pipeline over
    // compiled rules takes such a copy, so its passes meet only its own
    // time-outs.
    std::shared_ptr<const UserRuleDetector> withOwnCollector() const;
    ~UserRuleDetector() override;

    DetectionSource source() const override { return DetectionSource::userRule; }
    // Throws Cancelled when `stop` is requested; nothing gathered is returned.
    std::vector<DetectedEntity> detect(const DetectionInput& input, std::stop_token stop) const override;

    // True when no enabled rule compiled.
    bool isEmpty() const { return m_compiled.empty(); }
    const std::vector<Rejected>& rejected() const { return m_rejected; }
    const UserRuleDiagnosticsPtr& diagnostics() const { return m_diagnostics; }
    // Names of the rules that run, in order.
    std::vector<QString> compiledNames() const;

private:
    struct Compiled;
    std::vector<std::shared_ptr<const Compiled>> m_compiled;
    std::vector<Rejected> m_rejected;
    UserRuleDiagnosticsPtr m_diagnostics;
    Clock m_clock;
};

} // namespace veilbrook
