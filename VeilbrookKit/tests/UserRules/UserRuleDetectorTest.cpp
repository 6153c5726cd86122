/*
 * Checks how a set of user-written patterns is compiled, run over text and cut off when it takes
 * too long. Rules go in with a diagnostics collector, which may be null, and an optional clock;
 * findings come back from detect, while time-outs show up only in the collector. Replacing the
 * clock separates the causes of failure: one that leaps ahead makes a rule exceed its budget at
 * once, and one that stands still rules the budget out. The tests on the default clock use
 * patterns that really do run away, and also bound the elapsed time.
 */
#include "VeilbrookKit/UserRuleDetector.h"

#include "VeilbrookKit/UserRuleError.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace veilbrook;
using namespace std::chrono_literals;

namespace {

UserRule rule(const char* name, const QString& pattern, bool enabled = true, bool caseInsensitive = false)
{
    return UserRule(QUuid::createUuid(), QString::fromUtf8(name), pattern, enabled, caseInsensitive);
}

// Takes plain literals and decodes them as UTF-8 before handing over to the QString form.
UserRule rule(const char* name, const char* pattern, bool enabled = true, bool caseInsensitive = false)
{
    return rule(name, QString::fromUtf8(pattern), enabled, caseInsensitive);
}

std::vector<DetectedEntity> run(const UserRuleDetector& detector, const QString& text)
{
    return detector.detect(DetectionInput::text(text), {});
}

QStringList values(const std::vector<DetectedEntity>& found)
{
    QStringList out;
    for (const auto& e : found)
        out << e.value;
    return out;
}

// A clock that jumps past any deadline at every reading.
UserRuleDetector::Clock racingClock()
{
    // The time lives behind a shared pointer, so copies of the clock advance the same value. Each
    // reading adds 300 ms before returning, which puts two successive readings at least that far
    // apart.
    auto t = std::make_shared<std::chrono::steady_clock::time_point>();
    return [t] { return *t += 300ms; };
}

// A clock that never moves.
UserRuleDetector::Clock frozenClock()
{
    return [] { return std::chrono::steady_clock::time_point {}; };
}

// Catastrophic backtracking: (a+)+$ against a long run of "a" ending in "b".
QString runawayText()
{
    // A run of 40 letters can be split into groups in 2^39 ways, and the final "b" makes the end
    // anchor fail for each of them.
    return QString(40, QLatin1Char('a')) + QLatin1Char('b');
}

} // namespace

TEST(UserRuleDetector, CompilesEnabledRulesAndRejectsBadPatterns)
{
    // Kept in a variable because the rejection is matched by id, which is random for each rule.
    const auto bad = rule("Broken", "(unclosed");
    // The pattern "[" is broken too, but its rule is switched off, so it is not reported: one
    // rejection is expected, not two.
    const UserRuleDetector detector({ rule("Off and broken", "[", false), bad, rule("Ticket", "TCK-[0-9]+") }, nullptr);
    ASSERT_EQ(detector.rejected().size(), 1u);
    EXPECT_EQ(detector.rejected()[0].id, bad.id);
    EXPECT_EQ(detector.rejected()[0].name, QStringLiteral("Broken"));
    EXPECT_FALSE(detector.rejected()[0].reason.isEmpty());
    EXPECT_FALSE(detector.isEmpty());
    EXPECT_EQ(detector.compiledNames(), std::vector<QString> { QStringLiteral("Ticket") });
    EXPECT_EQ(values(run(detector, QStringLiteral("see TCK-12 and TCK-7"))),
        (QStringList { QStringLiteral("TCK-12"), QStringLiteral("TCK-7") }));
}

// Compiled once, the rules serve every pipeline: each copy runs the same
// patterns and reports its time-outs to a collector of its own, and rules
// that are none have no collector anywhere.
TEST(UserRuleDetector, CompiledRulesAreSharedWithACollectorPerCopy)
{
    const auto compiled = UserRuleDetector::compile({ rule("Broken", "(unclosed"), rule("Ticket", "TCK-[0-9]+") });
    ASSERT_NE(compiled->diagnostics(), nullptr);
    const auto copy = compiled->withOwnCollector();
    ASSERT_NE(copy->diagnostics(), nullptr);
    // Separate collectors keep a time-out in one pipeline from being blamed on another that shares
    // the same compiled patterns.
    EXPECT_NE(copy->diagnostics(), compiled->diagnostics());
    EXPECT_EQ(copy->compiledNames(), compiled->compiledNames());
    EXPECT_EQ(copy->rejected(), compiled->rejected());
    EXPECT_EQ(values(run(*copy, QStringLiteral("see TCK-12"))), QStringList { QStringLiteral("TCK-12") });

    const auto none = UserRuleDetector::compile({});
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(none->diagnostics(), nullptr);
    EXPECT_EQ(none->withOwnCollector()->diagnostics(), nullptr);
}

TEST(UserRuleDetector, IsEmptyWhenNoEnabledRuleCompiles)
{
    EXPECT_TRUE(UserRuleDetector({}, nullptr).isEmpty());
    EXPECT_TRUE(UserRuleDetector({ rule("A", "a", false) }, nullptr).isEmpty());
    // An unclosed group and a reversed character range: both rules are enabled, both are rejected,
    // and the detector ends up as empty as one given no rules.
    const UserRuleDetector invalid({ rule("A", "("), rule("B", "[z-a]") }, nullptr);
    EXPECT_TRUE(invalid.isEmpty());
    EXPECT_EQ(invalid.rejected().size(), 2u);
}

TEST(UserRuleDetector, CaseInsensitivityFollowsTheRule)
{
    EXPECT_TRUE(run(UserRuleDetector({ rule("Caps", "ABC") }, nullptr), QStringLiteral("abc")).empty());
    EXPECT_EQ(run(UserRuleDetector({ rule("Caps", "ABC", true, true) }, nullptr), QStringLiteral("abc")).size(), 1u);
}

TEST(UserRuleDetector, PatternOptionsAreTheDefaults)
{
    // Anchors only at the ends of the text; the dot does not cross line ends; blanks are literal.
    const UserRuleDetector detector({ rule("Anchored", "^b$"), rule("Dot", "x.y"), rule("Blank", "p q") }, nullptr);
    // Each rule would match here under a different option: "^b$" on the second line in multiline
    // mode, "x.y" across the line end if the dot matched newlines, and "p q" on "pq" if blanks in
    // patterns were ignored.
    EXPECT_TRUE(run(detector, QStringLiteral("a\nb\nc x\ny pq")).empty());
    EXPECT_EQ(values(run(detector, QStringLiteral("b"))), QStringList { QStringLiteral("b") });
    EXPECT_EQ(values(run(detector, QStringLiteral("x-y p q"))),
        (QStringList { QStringLiteral("x-y"), QStringLiteral("p q") }));
}

TEST(UserRuleDetector, FindingsAreCustomRedactedAndInRuleThenMatchOrder)
{
    const QString text = QStringLiteral("é😀 id-7 and id-8");
    const UserRuleDetector detector({ rule("Ids", "id-[0-9]"), rule("Also", "id-7") }, nullptr);
    const auto found = run(detector, text);
    ASSERT_EQ(found.size(), 3u);
    // Results are grouped by rule, then by position, so the second rule's "id-7" comes last
    // although it lies before "id-8". The overlap with the first finding is not merged away.
    EXPECT_EQ(values(found), (QStringList { QStringLiteral("id-7"), QStringLiteral("id-8"), QStringLiteral("id-7") }));
    for (const auto& e : found) {
        EXPECT_EQ(e.type, EntityType::other(QStringLiteral("custom")));
        EXPECT_DOUBLE_EQ(e.confidence, 0.8);
        EXPECT_EQ(e.source, DetectionSource::userRule);
        EXPECT_EQ(e.disposition, Disposition::redact);
        EXPECT_TRUE(e.isEnabled);
        // The range counts UTF-16 units, as QString does, so it can cut the value straight out of
        // the text.
        EXPECT_EQ(text.mid(e.locus.range().start, e.locus.range().length()), e.value);
    }
    // The emoji is two UTF-16 units but one character here, so this offset is one less than the
    // start in the range.
    EXPECT_EQ(found[0].offsets(text)->start, 3);
}

TEST(UserRuleDetector, ZeroLengthMatchesGiveNoFindings)
{
    const UserRuleDetector detector({ rule("Maybe x", "x*"), rule("Boundary", "\\b") }, nullptr);
    // "x*" also matches the empty string between other letters, and "\b" has no length at all.
    // Only the run "xx" has something to redact.
    EXPECT_EQ(values(run(detector, QStringLiteral("abxxc"))), QStringList { QStringLiteral("xx") });
}

TEST(UserRuleDetector, EmptyTextAndImagesGiveNothingAndRecordNothing)
{
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // With this clock a rule that really ran would be recorded as timed out, so an empty record
    // shows that neither input got as far as matching.
    const UserRuleDetector detector({ rule("Any", ".") }, diagnostics, racingClock());
    EXPECT_TRUE(run(detector, QString()).empty());
    QImage image(2, 2, QImage::Format_RGBA8888_Premultiplied);
    EXPECT_TRUE(detector.detect(DetectionInput::image(SendableImage(image)), {}).empty());
    EXPECT_TRUE(diagnostics->timedOutRules().empty());
}

TEST(UserRuleDetector, RulesPastTheirBudgetContributeNothingAndAreRecorded)
{
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // Each pattern occurs in the text, so the empty result comes from the budget alone. Two rules
    // share the name "Beta", which the collector lists once, in sorted order.
    const UserRuleDetector detector(
        { rule("Beta", "a"), rule("Alpha", "b"), rule("Beta", "c") }, diagnostics, racingClock());
    EXPECT_TRUE(run(detector, QStringLiteral("a b c")).empty());
    EXPECT_EQ(diagnostics->timedOutRules(), (std::vector<QString> { QStringLiteral("Alpha"), QStringLiteral("Beta") }));
}

TEST(UserRuleDetector, WithoutACollectorATimeOutLeavesNoTrace)
{
    const UserRuleDetector detector({ rule("A", "a") }, nullptr, racingClock());
    EXPECT_TRUE(run(detector, QStringLiteral("aaa")).empty());
}

TEST(UserRuleDetector, AFrozenClockNeverTimesOut)
{
    const UserRuleDetector detector({ rule("A", "a") }, std::make_shared<UserRuleDiagnostics>(), frozenClock());
    // One finding per letter: 5000 matches pass without a time-out because the clock reports no
    // time spent, however long the run takes.
    EXPECT_EQ(run(detector, QString(5000, QLatin1Char('a'))).size(), 5000u);
}

TEST(UserRuleDetector, RunawayPatternIsStoppedInsideTheMatchAndLosesEarlierMatches)
{
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // "x" matches three times before the runaway attempt on the run of "a".
    const UserRuleDetector detector({ rule("Runaway", "x|(a+)+$"), rule("Ex", "x") }, diagnostics);
    QElapsedTimer timer;
    timer.start();
    const auto found = run(detector, QStringLiteral("x x x ") + runawayText());
    EXPECT_LT(timer.elapsed(), 1000);
    // These three come from the rule "Ex". The runaway rule's own three matches are dropped with
    // it, otherwise there would be six, and the rule after it still runs.
    EXPECT_EQ(values(found), (QStringList { QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x") }));
    for (const auto& e : found)
        EXPECT_EQ(e.source, DetectionSource::userRule);
    EXPECT_EQ(diagnostics->timedOutRules(), std::vector<QString> { QStringLiteral("Runaway") });
}

TEST(UserRuleDetector, RunawayRuleFailsItsPassWithTheTimeOutMessage)
{
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    const UserRuleDetector detector({ rule("Letters", "(a+)+$") }, diagnostics);
    QElapsedTimer timer;
    timer.start();
    try {
        // The detector itself does not throw on a time-out; it records the name, and runPass turns
        // that record into the error once the pass has ended.
        diagnostics->runPass([&] { return run(detector, runawayText()); });
        FAIL() << "the pass should fail";
    } catch (const UserRuleError& e) {
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_STREQ(e.what(),
            "Custom rule 'Letters' took too long to run, so nothing was redacted. "
            "Simplify the pattern or switch it off.");
    }
}

TEST(UserRuleDetector, RuleTooHeavyForTheMatcherIsRecordedLikeATimeOut)
{
    // Backtracking over two million characters overflows the matcher's stack
    // long before the budget is spent.
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // The frozen clock excludes a time-out, so the record for "Heavy" can only come from the
    // matcher giving up. "Light" still has to find the "z" at the end.
    const UserRuleDetector detector({ rule("Heavy", "(a|b)*c"), rule("Light", "z") }, diagnostics, frozenClock());
    const auto found = run(detector, QString(2'000'000, QLatin1Char('a')) + QStringLiteral(" z"));
    EXPECT_EQ(values(found), QStringList { QStringLiteral("z") });
    EXPECT_EQ(diagnostics->timedOutRules(), std::vector<QString> { QStringLiteral("Heavy") });
}

TEST(UserRuleDetector, CancellationStopsBeforeTheNextRule)
{
    auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    const UserRuleDetector detector({ rule("A", "a") }, diagnostics, racingClock());
    std::stop_source source;
    source.request_stop();
    // The stop was requested before the call. Had the rule been started, the racing clock would
    // have recorded it, so the empty record below proves that cancellation is checked first.
    EXPECT_THROW(detector.detect(DetectionInput::text(QStringLiteral("a")), source.get_token()), Cancelled);
    EXPECT_TRUE(diagnostics->timedOutRules().empty());
}
