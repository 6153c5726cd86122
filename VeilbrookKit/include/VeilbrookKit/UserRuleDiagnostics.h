#pragma once

#include "VeilbrookKit/UserRuleError.h"

#include <QString>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace veilbrook {

// Orders rule names by Unicode scalar value (not by UTF-16 code unit, not by locale).
struct ScalarOrder {
    bool operator()(const QString& a, const QString& b) const;
};

// Collects the names of user rules that ran out of their time budget.
//
// One collector serves every pass built on one detection stack, and passes may
// run at the same time. The shared set is what callers show; whether a pass
// fails is decided by that pass's own record (`Pass`), so a pass fails exactly
// when one of its own rules timed out, never because of another pass's rule,
// and another pass's drain can never hide its time-out.
//
// The user-rule detector calls recordTimeout() from inside detect(), on the
// thread that runs the pass; the engine runs its detectors on the caller's
// thread, so the name reaches the records that thread has open. A time-out
// recorded on a thread with no pass of this collector open cannot be told
// apart, and so reaches every pass of the collector open at that moment:
// an innocent pass may fail, a guilty one never succeeds.
class UserRuleDiagnostics {
public:
    UserRuleDiagnostics() = default;
    UserRuleDiagnostics(const UserRuleDiagnostics&) = delete;
    UserRuleDiagnostics& operator=(const UserRuleDiagnostics&) = delete;

    // Adds a name (kept once) to the shared set and to every pass record of
    // this collector open on the calling thread (or, when there is none, to
    // every pass record of this collector open on any thread).
    void recordTimeout(const QString& rule);
    // The shared set, sorted; unchanged.
    std::vector<QString> timedOutRules() const;
    // The shared set, sorted; the set is left empty.
    std::vector<QString> drain();

    // The time-outs of one pass, recorded while the object lives on the
    // thread that made it. Records nest (an outer pass sees its inner passes'
    // time-outs too).
    class Pass {
    public:
        explicit Pass(const UserRuleDiagnostics& collector);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

        std::vector<QString> timedOutRules() const;

    private:
        friend class UserRuleDiagnostics;
        const UserRuleDiagnostics* m_collector;
        Pass* m_outer;
        std::set<QString, ScalarOrder> m_names; // guarded by the collector's lock
    };

    // Runs `detect` as one pass: names left from earlier passes are dropped
    // first, and when one of this pass's own rules ran out of time the pass
    // throws UserRuleError::timedOut naming them all (sorted, joined by ", ")
    // and its result is discarded. Failures of `detect` pass through unchanged.
    template <class Detect> auto runPass(Detect&& detect) -> decltype(detect())
    {
        drain();
        Pass pass(*this);
        auto result = detect();
        endPass(pass);
        return result;
    }

private:
    void endPass(const Pass& pass);

    mutable std::mutex m_lock;
    std::set<QString, ScalarOrder> m_timedOut;
    mutable std::set<Pass*> m_openPasses;
};

using UserRuleDiagnosticsPtr = std::shared_ptr<UserRuleDiagnostics>;

} // namespace veilbrook
