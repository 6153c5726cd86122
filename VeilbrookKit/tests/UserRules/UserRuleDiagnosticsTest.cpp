#include "VeilbrookKit/UserRuleDiagnostics.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

using namespace veilbrook;

TEST(UserRuleError, MessagesAreTheExactSentences)
{
    EXPECT_STREQ(UserRuleError::timedOut("Alpha, Beta").what(),
        "Custom rule 'Alpha, Beta' took too long to run, so nothing was redacted. Simplify the pattern or "
        "switch it off.");
    const auto invalid = UserRuleError::invalidPattern("Ids", "missing close paren");
    EXPECT_EQ(invalid.errorDescription(),
        QString::fromUtf8("Custom rule 'Ids' is not a valid pattern \u2014 missing close paren"));
    EXPECT_EQ(invalid, UserRuleError::invalidPattern("Ids", "missing close paren"));
    EXPECT_FALSE(invalid == UserRuleError::timedOut("Ids"));
}

TEST(UserRuleDiagnostics, CollectsSortedNamesOnceAndDrains)
{
    UserRuleDiagnostics diagnostics;
    diagnostics.recordTimeout("Beta");
    diagnostics.recordTimeout("Alpha");
    diagnostics.recordTimeout("Beta");
    EXPECT_EQ(diagnostics.timedOutRules(), (std::vector<QString> { "Alpha", "Beta" }));
    EXPECT_EQ(diagnostics.timedOutRules().size(), 2u); // reading leaves the set alone
    EXPECT_EQ(diagnostics.drain(), (std::vector<QString> { "Alpha", "Beta" }));
    EXPECT_TRUE(diagnostics.drain().empty());
}

TEST(UserRuleDiagnostics, SortsByScalarValueNotCodeUnit)
{
    UserRuleDiagnostics diagnostics;
    const QString emoji = QString::fromUtf8("\U0001F600"); // surrogate pair, scalar U+1F600
    const QString privateUse = QString::fromUtf8("\uE000"); // one code unit above the surrogates
    diagnostics.recordTimeout(emoji);
    diagnostics.recordTimeout(privateUse);
    diagnostics.recordTimeout("b");
    diagnostics.recordTimeout("B");
    EXPECT_EQ(diagnostics.timedOutRules(), (std::vector<QString> { "B", "b", privateUse, emoji }));
}

TEST(UserRuleDiagnostics, PassFailsNamingItsRulesAndDiscardsItsResult)
{
    UserRuleDiagnostics diagnostics;
    try {
        diagnostics.runPass([&] {
            diagnostics.recordTimeout("Zeta");
            diagnostics.recordTimeout("Alpha");
            return 1;
        });
        FAIL();
    } catch (const UserRuleError& e) {
        EXPECT_EQ(e.kind(), UserRuleError::Kind::timedOut);
        EXPECT_EQ(e.rule(), "Alpha, Zeta");
    }
    EXPECT_TRUE(diagnostics.timedOutRules().empty());
    EXPECT_EQ(diagnostics.runPass([] { return 2; }), 2);
}

TEST(UserRuleDiagnostics, NamesLeftByAnEarlierPassDoNotFailTheNext)
{
    UserRuleDiagnostics diagnostics;
    diagnostics.recordTimeout("Old");
    EXPECT_EQ(diagnostics.runPass([] { return 3; }), 3);
}

TEST(UserRuleDiagnostics, FailuresOfThePassGoThroughUnchanged)
{
    UserRuleDiagnostics diagnostics;
    EXPECT_THROW(diagnostics.runPass([]() -> int { throw Cancelled(); }), Cancelled);
    // The record closed with the failed pass: a later time-out outside any pass fails nothing.
    diagnostics.recordTimeout("Late");
    EXPECT_EQ(diagnostics.runPass([] { return 4; }), 4);
}

TEST(UserRuleDiagnostics, ConcurrentPassesFailOnlyForTheirOwnRules)
{
    // Pass A times out and records; pass B then starts (draining the shared
    // set) and ends cleanly before A ends. A must still fail, B must not.
    UserRuleDiagnostics diagnostics;
    std::barrier step(2);
    std::optional<QString> failureA;
    bool bSucceeded = false;
    std::thread a([&] {
        try {
            diagnostics.runPass([&] {
                diagnostics.recordTimeout("Slow rule");
                step.arrive_and_wait(); // A has recorded
                step.arrive_and_wait(); // B has finished
                return 0;
            });
        } catch (const UserRuleError& e) {
            failureA = e.rule();
        }
    });
    std::thread b([&] {
        step.arrive_and_wait();
        diagnostics.runPass([] { return 0; });
        bSucceeded = true;
        step.arrive_and_wait();
    });
    a.join();
    b.join();
    EXPECT_EQ(failureA, QString("Slow rule"));
    EXPECT_TRUE(bSucceeded);
}

TEST(UserRuleDiagnostics, ARecordOnlyHearsItsOwnCollector)
{
    UserRuleDiagnostics mine;
    UserRuleDiagnostics other;
    EXPECT_EQ(mine.runPass([&] {
        other.recordTimeout("Elsewhere");
        return 5;
    }),
        5);
    EXPECT_EQ(other.timedOutRules(), (std::vector<QString> { "Elsewhere" }));
}

TEST(UserRuleDiagnostics, ATimeOutFromAThreadWithoutAPassFailsEveryOpenPass)
{
    // Should a rule ever run off the pass's thread, its time-out cannot be
    // attributed: every pass open at that moment fails rather than none.
    UserRuleDiagnostics diagnostics;
    try {
        diagnostics.runPass([&] {
            std::thread([&] { diagnostics.recordTimeout("Elsewhere"); }).join();
            return 0;
        });
        FAIL();
    } catch (const UserRuleError& e) {
        EXPECT_EQ(e.rule(), "Elsewhere");
    }
    // With no pass open, nothing is failed later.
    std::thread([&] { diagnostics.recordTimeout("Late"); }).join();
    EXPECT_EQ(diagnostics.runPass([] { return 1; }), 1);
}
