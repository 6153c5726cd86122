/*
 * Calls the pattern probe directly, without the editor, and compares its verdicts. A check takes a
 * pattern, a case flag and a sample, and comes out as empty, invalid, too slow, or valid with a
 * count of matches. Two tests cover the time limits: one with a real runaway pattern, one with a
 * clock passed in so that no real delay is needed.
 */
#include "Settings/UserRulePatternProbe.h"

#include "Settings/UserRuleEditor.h"

#include <gtest/gtest.h>

using namespace veilbrook;
using Check = UserRulePatternCheck;

TEST(UserRulePatternProbe, VerdictsFollowTheDetector)
{
    const QString sample = UserRuleEditor::initialSample; // "Reference ZX40213 was filed today."
    const struct {
        QString pattern;
        bool caseInsensitive;
        QString sample;
        // For x* on axxbx there are empty matches before a, before b and at the end, and real ones
        // at xx and x, so the count is 2.
        Check expected;
    } rows[] = {
        { "", false, sample, Check::empty() }, { "", false, "", Check::empty() },
        { "ZX\\d+", false, sample, Check::ok(1) }, { "ZX\\d+", false, "", Check::ok(0) },
        { "QQ\\d+", false, sample, Check::ok(0) }, { "reference", false, sample, Check::ok(0) },
        { "reference", true, sample, Check::ok(1) }, { "a", false, "a b a c a", Check::ok(3) },
        // Zero-length matches mark positions, not text: only real matches count.
        { "x*", false, "axxbx", Check::ok(2) },
        { "   ", false, "a   b", Check::ok(1) }, // a pattern of spaces is not trimmed
    };
    for (const auto& row : rows)
        EXPECT_EQ(UserRulePatternProbe::check(row.pattern, row.caseInsensitive, row.sample), row.expected)
            << row.pattern.toStdString() << " on " << row.sample.toStdString();
}

TEST(UserRulePatternProbe, APatternThatDoesNotCompileIsInvalidWithItsReason)
{
    // With no sample text the pattern must still be compiled, or the error would go unseen.
    for (const QString& sample : { QString("Reference ZX40213"), QString() }) {
        const Check check = UserRulePatternProbe::check("(ZX", false, sample);
        EXPECT_EQ(check.kind, Check::Kind::invalid);
        EXPECT_FALSE(check.reason.isEmpty());
    }
}

TEST(UserRulePatternProbe, RunawayBacktrackingIsStoppedWithinTheBudget)
{
    const auto start = std::chrono::steady_clock::now();
    const Check check = UserRulePatternProbe::check("(a+)+$", false, QString(30, 'a') + '!');
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(check, Check::tooSlow());
    EXPECT_LT(spent, std::chrono::milliseconds(1500));
}

TEST(UserRulePatternProbe, ARunSlowerThanFiftyMillisecondsIsTooSlow)
{
    using namespace std::chrono;
    // The limit is strict: 50 ms still passes and 51 ms doesn't.
    for (const auto& [spent, expected] :
        { std::pair { milliseconds(51), Check::tooSlow() }, std::pair { milliseconds(50), Check::ok(1) } }) {
        const auto origin = steady_clock::now();
        // Counts the clock's readings, so the run seems to last exactly spent, however fast it
        // really is.
        int reads = 0;
        // The first reading starts the run, the second ends it.
        const auto clock = [&, spent = spent] { return reads++ == 0 ? origin : origin + spent; };
        EXPECT_EQ(UserRulePatternProbe::check("ZX\\d+", false, "ZX1", {}, clock), expected) << spent.count();
    }
}
