/*
 * Checks which detectors the pipeline factories put together and how faulty rules surface. Seven
 * detectors are the base; a user rule detector follows when at least one user rule compiles, and
 * an available model comes last. A user rule that does not compile is left out and reported, while
 * a broken rules resource makes the factory throw. Tests of that resource redirect an environment
 * variable for the whole process, so they must not overlap with other users of it.
 */
#include "VeilbrookKit/LibraryPipelines.h"

#include "VeilbrookKit/FoundationModelDetector.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/UserRuleDetector.h"
#include "VeilbrookKit/UserRuleError.h"
#include "VeilbrookKit/VeilbrookError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Finds nothing; its availability alone decides whether the factory adds a model detector.
class AvailableModel final : public LanguageModel {
public:
    LanguageModelAvailability availability() const override { return LanguageModelAvailability::available; }
    PHIFindings respond(const QString&, const QString&, std::stop_token) const override { return {}; }
};

UserRule rule(const char* name, const char* pattern)
{
    return UserRule(QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(pattern), true, false);
}

// Redirects the resource folder for as long as the object lives. The old value is read in the
// initializer list, before the body overwrites the variable.
class ScopedResources {
public:
    // A resource folder whose rules resource holds `ruleset`.
    explicit ScopedResources(const QByteArray& ruleset)
        : m_old(qgetenv("VEILBROOK_RESOURCES"))
    {
        QFile f(m_dir.filePath(QStringLiteral("ruleset.json")));
        if (f.open(QIODevice::WriteOnly))
            f.write(ruleset);
        qputenv("VEILBROOK_RESOURCES", m_dir.path().toUtf8());
    }
    // Runs before the members are destroyed, so the variable no longer names the temporary folder
    // when m_dir deletes it.
    ~ScopedResources() { qputenv("VEILBROOK_RESOURCES", m_old); }

private:
    QTemporaryDir m_dir;
    QByteArray m_old;
};

} // namespace

TEST(LibraryPipelines, DefaultPipelinesHaveSevenDetectorsAndNoCollectorWithoutRules)
{
    const auto text = RedactionPipeline::makeDefault({});
    EXPECT_EQ(text.engine().detectors().size(), 7u);
    EXPECT_FALSE(text.diagnostics());
    const auto image = ImageRedactionPipeline::makeDefault({});
    EXPECT_EQ(image.engine().detectors().size(), 7u);
    EXPECT_FALSE(image.diagnostics());
}

TEST(LibraryPipelines, RulesBringACollectorAndTheirDetectorWhenOneCompiles)
{
    // "(" does not compile, so no detector joins the seven, but the collector is there to report
    // the rejected rule.
    const auto invalid = ImageRedactionPipeline::makeDefault({ rule("Broken", "(") });
    EXPECT_EQ(invalid.engine().detectors().size(), 7u);
    EXPECT_TRUE(invalid.diagnostics());

    const auto text = RedactionPipeline::makeDefault({ rule("Broken", "("), rule("Ticket", "TCK-[0-9]+") });
    ASSERT_EQ(text.engine().detectors().size(), 8u);
    // Relies on the user rule detector being added after the seven built-in ones.
    const auto* user = dynamic_cast<const UserRuleDetector*>(text.engine().detectors().back().get());
    ASSERT_TRUE(user);
    // The same collector, not an equal one: what the detector reports is what the pipeline's
    // caller reads.
    EXPECT_EQ(user->diagnostics(), text.diagnostics());
    EXPECT_EQ(user->rejected().size(), 1u);
    const auto result = text.run(QStringLiteral("Widget TCK-4411 closed"), OutputMode::redact);
    EXPECT_EQ(result.redactedText, QStringLiteral("Widget [CUSTOM_1] closed"));
}

TEST(LibraryPipelines, ModelIsAddedLastOnlyWhenAvailable)
{
    EXPECT_EQ(RedactionPipeline::makeWithModel({}).engine().detectors().size(), 7u);
    const auto with = RedactionPipeline::makeWithModel({ rule("Ticket", "TCK") }, std::make_shared<AvailableModel>());
    // Seven built-in detectors, one for the user rule and one for the model make nine.
    ASSERT_EQ(with.engine().detectors().size(), 9u);
    EXPECT_EQ(with.engine().detectors().back()->source(), DetectionSource::foundationModel);
}

TEST(LibraryPipelines, BrokenRulesResourceFailsEveryFactory)
{
    {
        ScopedResources resources("not json");
        EXPECT_ANY_THROW(RedactionPipeline::makeDefault({}));
        EXPECT_ANY_THROW(ImageRedactionPipeline::makeDefault({}));
    }
    // Well-formed JSON this time, but its one rule has a pattern that does not compile. Unlike a
    // user rule it is not skipped: the error names it, so the broken entry can be found.
    ScopedResources resources(
        R"({"version":1,"rules":[{"type":"ssn","name":"Bad one","pattern":"(","confidence":0.9}]})");
    // An exception of another type is not caught here and fails the test as well.
    const auto expectInvalid = [](auto make) {
        try {
            make();
            FAIL() << "expected a failure";
        } catch (const VeilbrookError& e) {
            EXPECT_EQ(e.kind(), VeilbrookError::Kind::invalidPattern);
            EXPECT_EQ(e.rule(), QStringLiteral("Bad one"));
        }
    };
    expectInvalid([] { RedactionPipeline::makeDefault({}); });
    expectInvalid([] { RedactionPipeline::makeWithModel({}); });
    expectInvalid([] { ImageRedactionPipeline::makeDefault({}); });
}

TEST(LibraryPipelines, RunawayUserRuleFailsThePassWithinASecond)
{
    // On forty letters "a" and a closing "b" the `$` cannot match, and the nested repeats can
    // split the letters in 2^39 ways, so plain backtracking would not end in useful time.
    const auto pipeline = RedactionPipeline::makeDefault({ rule("Letters", "(a+)+$") });
    // The other detectors load their word lists on first use; that is not the rule's time.
    pipeline.run(QStringLiteral("warm up"), OutputMode::redact);
    QElapsedTimer timer;
    timer.start();
    try {
        pipeline.run(QString(40, QLatin1Char('a')) + QLatin1Char('b'), OutputMode::redact);
        FAIL() << "the pass should fail";
    } catch (const UserRuleError& e) {
        // The rule has to be cut off, and the whole pass with it: text returned without this rule
        // applied could pass for fully redacted.
        EXPECT_LT(timer.elapsed(), 1000);
        EXPECT_STREQ(e.what(),
            "Custom rule 'Letters' took too long to run, so nothing was redacted. "
            "Simplify the pattern or switch it off.");
    }
}
