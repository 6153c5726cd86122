/*
 * Runs RedactionPipeline over small scripted detectors to pin what detect and run return and which
 * failures reach the caller. A time-out travels by a side channel: the detector records the rule's
 * name in a UserRuleDiagnostics while still returning its findings, and the pipeline turns the
 * recorded names into a UserRuleError. That works only when detector and pipeline are given the
 * same collector, so the tests vary who holds it and how many passes share it.
 */
#include "VeilbrookKit/RedactionPipeline.h"

#include "Support/DetectorSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <thread>

using namespace veilbrook;
using namespace veilbrook::testing;

namespace {

// Finds "Ann" wherever it appears, and records a time-out for every rule
// named in the text after "timeout:".
EntityDetectorPtr annFinder(UserRuleDiagnosticsPtr diagnostics = nullptr)
{
    // The collector is captured by value, so the detector shares ownership of it.
    return std::make_shared<ScriptedDetector>([diagnostics](const DetectionInput& input, std::stop_token) {
        const QString& text = *input.textValue();
        std::vector<DetectedEntity> found;
        for (qsizetype at = text.indexOf("Ann"); at >= 0; at = text.indexOf("Ann", at + 1))
            found.push_back(finding(text, at, at + 3));
        // Everything after the 8 characters of the marker is a comma-separated list: " Zeta,
        // Alpha" splits into two names, and trimming drops their leading spaces.
        const qsizetype marker = text.indexOf("timeout:");
        if (diagnostics && marker >= 0)
            for (const QString& rule : text.mid(marker + 8).split(','))
                diagnostics->recordTimeout(rule.trimmed());
        return found;
    });
}

} // namespace

TEST(RedactionPipeline, DetectsAndRedactsAText)
{
    const RedactionPipeline pipeline(DetectionEngine({ annFinder() }));
    const QString text = QStringLiteral("Ann saw Ann");
    EXPECT_EQ(pipeline.detect(text).size(), 2u);
    const auto result = pipeline.run(text, OutputMode::redact);
    EXPECT_EQ(result.redactedText, "[NAME_1] saw [NAME_1]");
    const auto reports = result.reportsOver(text);
    ASSERT_EQ(reports.size(), 2u);
    // Positions refer to the source text: the second "Ann" starts at 8 there, while its token
    // starts at 13 in the output.
    EXPECT_EQ(reports[1].start, 8);
    EXPECT_EQ(reports[1].length, 3);
}

TEST(RedactionPipeline, EngineFailuresPassThroughUnchanged)
{
    const auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // Both exceptions must keep their own type even with a collector attached, not turn into a
    // UserRuleError.
    EXPECT_THROW(RedactionPipeline(DetectionEngine({ failing() }), diagnostics).run("x", OutputMode::redact),
        DetectionEngineError);
    EXPECT_THROW(RedactionPipeline(DetectionEngine({ cancelled() }), diagnostics).detect("x"), Cancelled);
}

TEST(RedactionPipeline, ATimedOutRuleFailsThePassWithTheRuleNames)
{
    const auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    const RedactionPipeline pipeline(DetectionEngine({ annFinder(diagnostics) }), diagnostics);
    try {
        pipeline.run("Ann timeout: Zeta, Alpha", OutputMode::redact);
        FAIL();
    } catch (const UserRuleError& e) {
        // The names come out sorted, not in the order they were recorded (Zeta first).
        EXPECT_STREQ(e.what(),
            "Custom rule 'Alpha, Zeta' took too long to run, so nothing was redacted. Simplify the "
            "pattern or switch it off.");
    }
    // The failed pass must empty the collector, or its old names would fail the next pass too.
    EXPECT_TRUE(diagnostics->timedOutRules().empty());
    // The next pass without a time-out succeeds.
    EXPECT_EQ(pipeline.run("Ann", OutputMode::redact).redactedText, "[NAME_1]");
}

TEST(RedactionPipeline, WithoutACollectorATimeOutFailsNothing)
{
    const auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // The detector still records the time-out, but this pipeline has no collector to read it from.
    const RedactionPipeline pipeline(DetectionEngine({ annFinder(diagnostics) }));
    EXPECT_EQ(pipeline.run("Ann timeout: Zeta", OutputMode::redact).redactedText, "[NAME_1] timeout: Zeta");
}

TEST(RedactionPipeline, ConcurrentPassesOnOneStackEachFailOnlyForTheirOwnRules)
{
    // Pass A's rule times out; pass B starts and ends while A is still
    // running. B's drains must neither fail B nor hide A's time-out.
    const auto diagnostics = std::make_shared<UserRuleDiagnostics>();
    // Both threads meet here twice: first to let B start once A is held in the gate, then to let A
    // go on once B's run has returned.
    std::barrier step(2);
    auto gate = std::make_shared<ScriptedDetector>([&](const DetectionInput& input, std::stop_token) {
        // Only A's text starts with "A"; if B waited here as well, the meetings would fall out of
        // step.
        if (input.textValue()->startsWith("A")) {
            step.arrive_and_wait(); // A has recorded
            step.arrive_and_wait(); // B is done
        }
        return std::vector<DetectedEntity> {};
    });
    const RedactionPipeline pipeline(DetectionEngine({ annFinder(diagnostics), gate }), diagnostics);

    std::optional<std::string> failureA;
    std::optional<QString> resultB;
    std::thread a([&] {
        try {
            pipeline.run("A Ann timeout: Slow", OutputMode::redact);
        } catch (const UserRuleError& e) {
            failureA = e.what();
        }
    });
    std::thread b([&] {
        step.arrive_and_wait();
        resultB = pipeline.run("B Ann", OutputMode::redact).redactedText;
        step.arrive_and_wait();
    });
    a.join();
    b.join();
    // An empty failureA would mean that B's pass had taken A's recorded time-out away.
    ASSERT_TRUE(failureA);
    EXPECT_NE(failureA->find("'Slow'"), std::string::npos);
    EXPECT_EQ(resultB, QString("B [NAME_1]"));
}
