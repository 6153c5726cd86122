#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <stop_token>

namespace veilbrook {

// The verdict on one rule pattern tried on a sample text.
struct UserRulePatternCheck {
    enum class Kind { empty, invalid, tooSlow, ok };

    Kind kind = Kind::empty;
    QString reason; // invalid: the pattern compiler's words
    int matches = 0; // ok: how many matches the detector reports

    static UserRulePatternCheck empty() { return {}; }
    static UserRulePatternCheck invalid(QString why) { return { Kind::invalid, std::move(why), 0 }; }
    static UserRulePatternCheck tooSlow() { return { Kind::tooSlow, {}, 0 }; }
    static UserRulePatternCheck ok(int matches) { return { Kind::ok, {}, matches }; }

    friend bool operator==(const UserRulePatternCheck&, const UserRulePatternCheck&) = default;
};

// Runs one pattern once on a sample with the detector detection uses, so a
// pattern compiles and keeps to its budget here exactly when it would in a
// real pass; stricter than detection, it also refuses a pattern slower than
// `limit` on the sample. Blocking: callers run it off the GUI thread.
namespace UserRulePatternProbe {

inline constexpr std::chrono::milliseconds limit { 50 };

// The monotonic clock the run is timed by; tests pass their own.
using Clock = std::function<std::chrono::steady_clock::time_point()>;

// Never fails. A stop request or any failure of the run counts as no
// findings; the verdict then may not describe the pattern. The time limit is
// measured around the run and the read of its time-outs, not the compile.
UserRulePatternCheck check(const QString& pattern, bool caseInsensitive, const QString& sample,
    std::stop_token stop = {}, const Clock& clock = {});

} // namespace UserRulePatternProbe

} // namespace veilbrook
