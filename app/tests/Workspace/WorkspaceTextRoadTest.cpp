/*
 * Follows a text from setInputText() through the quiet period and the detection pass to the
 * redacted output and its history session. Time is moved by hand through m_scheduler, while
 * detection runs on a worker, so a test first advances the scheduler and then waits with waitFor()
 * or waitForIdle(). The gate detector lists the texts it was given in passes(). Here a text with
 * "slow" in it stays in detection until release(), which lets a test change the model in the
 * middle of a pass, and one with "fail" makes the pass fail.
 */
#include "Support/WorkspaceTestSupport.h"
#include "VeilbrookAppKit/RedactionCategory.h"
#include "VeilbrookKit/StoredNames.h"

#include <QSignalSpy>

#include <functional>

using namespace veilbrook;
using namespace veilbrook::test;
using namespace std::chrono_literals;

namespace {

class WorkspaceTextRoadTest : public WorkspaceTest { };

} // namespace

TEST_F(WorkspaceTextRoadTest, ABurstOfEditsDetectsOnlyTheLastTextAfterTheQuietPeriod)
{
    auto model = makeModel();
    model->setInputText(QStringLiteral("A"));
    m_scheduler->advance(100ms);
    model->setInputText(QStringLiteral("Al"));
    m_scheduler->advance(100ms);
    model->setInputText(QStringLiteral("Alice"));
    // The three edits come at 0, 100 and 200 ms, and each restarts the 200 ms wait. It therefore
    // ends at 400 ms: at 399 ms nothing has run, and one more millisecond starts the pass.
    m_scheduler->advance(199ms);
    EXPECT_TRUE(m_gate->passes().empty());
    m_scheduler->advance(1ms);
    waitForIdle(*model);
    // Comparing the whole list shows that neither "A" nor "Al" reached the detector, which the
    // final text alone would not tell.
    EXPECT_EQ(m_gate->passes(), std::vector<QString> { QStringLiteral("Alice") });
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
    EXPECT_EQ(model->processedInput(), QStringLiteral("Alice"));
    ASSERT_EQ(model->entities().size(), 1u);
    EXPECT_EQ(model->tokensByID().value(model->entities()[0].id), QStringLiteral("[NAME_1]"));
    EXPECT_TRUE(model->hasOutput());
}

TEST_F(WorkspaceTextRoadTest, AssigningTheSameTextAgainSchedulesAnotherDetection)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Bob"));
    // Attached after the first detection. An equal text emits no change signal, but setInputText()
    // must still schedule a pass, so it cannot simply return early on equality.
    QSignalSpy textChanged(model.get(), &WorkspaceModel::inputTextChanged);
    typeAndDetect(*model, QStringLiteral("Bob"));
    EXPECT_EQ(textChanged.count(), 0);
    EXPECT_EQ(m_gate->passes().size(), 2u);
}

TEST_F(WorkspaceTextRoadTest, ASlowDetectionOvertakenByTypingIsDroppedAndKeepsTheModelBusyUntilItEnds)
{
    auto model = makeModel();
    model->setInputText(QStringLiteral("slow Alice"));
    m_scheduler->advance(200ms);
    // Once the gate has noted the text, the pass is really running. Without this wait the next
    // assignment might overtake a pass that has not reached the detector yet.
    ASSERT_TRUE(waitFor([&] { return m_gate->passes().size() == 1; }));
    EXPECT_TRUE(model->isProcessing());

    model->setInputText(QStringLiteral("Bob"));
    m_scheduler->advance(200ms);
    // Waits for the result of "Bob" and not for idleness, which cannot come before the gate is
    // released.
    ASSERT_TRUE(waitFor([&] { return model->processedInput() == QStringLiteral("Bob"); }));
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
    // The slow pass still runs: the window must not show idle.
    EXPECT_TRUE(model->isProcessing());

    // Placed between the result of "Bob" and the release, so a late result that was applied even
    // for a moment would be counted. It would also change the text to "slow [NAME_1]".
    QSignalSpy entitiesChanged(model.get(), &WorkspaceModel::entitiesChanged);
    m_gate->release();
    waitForIdle(*model);
    EXPECT_EQ(entitiesChanged.count(), 0);
    EXPECT_EQ(model->processedInput(), QStringLiteral("Bob"));
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
}

TEST_F(WorkspaceTextRoadTest, OutputIsWithheldWhileTheCurrentInputAwaitsItsDetection)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice"));
    ASSERT_TRUE(model->hasOutput());
    QSignalSpy hasOutputChanged(model.get(), &WorkspaceModel::hasOutputChanged);
    model->setInputText(QStringLiteral("Bob"));
    EXPECT_FALSE(model->hasOutput());
    // The signal belongs to the assignment itself: the scheduler has not moved yet, so the output
    // is withheld from the first keystroke and not from the start of the pass.
    EXPECT_EQ(hasOutputChanged.count(), 1);
    // The previous analysis stays on screen, but is not offered for egress.
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
    m_scheduler->advance(200ms);
    waitForIdle(*model);
    EXPECT_TRUE(model->hasOutput());
}

TEST_F(WorkspaceTextRoadTest, AFailedDetectionEmptiesTheResultsAndALaterFailureOfOldTextIsIgnored)
{
    // The gate alone: a pass it fails is a pass in which no detector completed.
    auto model = makeModel({ m_gate });
    // Leaves a good result in place, so that the failure that follows has something to empty.
    typeAndDetect(*model, QStringLiteral("hello"));
    ASSERT_EQ(model->redactedText(), QStringLiteral("hello"));
    typeAndDetect(*model, QStringLiteral("hello fail"));
    EXPECT_TRUE(model->detectionError());
    EXPECT_TRUE(model->entities().empty());
    EXPECT_TRUE(model->redactedText().isEmpty());
    EXPECT_TRUE(model->processedInput().isEmpty());
    EXPECT_FALSE(model->hasOutput());
    // The one session is that of "hello"; the failed text adds none.
    EXPECT_EQ(m_history->sessions().size(), 1u);

    // A failing pass overtaken by typing leaves the newer results alone.
    model->setInputText(QStringLiteral("slow fail"));
    m_scheduler->advance(200ms);
    // The third pass, after "hello" and "hello fail". Reaching it means the failing text is in
    // detection before "good" replaces it.
    ASSERT_TRUE(waitFor([&] { return m_gate->passes().size() == 3; }));
    model->setInputText(QStringLiteral("good"));
    m_scheduler->advance(200ms);
    ASSERT_TRUE(waitFor([&] { return model->processedInput() == QStringLiteral("good"); }));
    // The error left by "hello fail" is gone as soon as a newer text has been detected.
    EXPECT_FALSE(model->detectionError());
    m_gate->release();
    waitForIdle(*model);
    EXPECT_FALSE(model->detectionError());
    EXPECT_EQ(model->redactedText(), QStringLiteral("good"));
}

TEST_F(WorkspaceTextRoadTest, ClearingTheInputEmptiesTheResultsAfterTheQuietPeriodAndDetachesTheSession)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice"));
    const auto firstID = model->current().id;
    ASSERT_TRUE(firstID);
    model->setInputText(QString());
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
    EXPECT_FALSE(model->hasOutput());
    m_scheduler->advance(200ms);
    // Checked right after the time has passed, with no wait for a worker: an empty input is dealt
    // with in the scheduled call itself.
    EXPECT_TRUE(model->entities().empty());
    EXPECT_TRUE(model->redactedText().isEmpty());
    EXPECT_TRUE(model->tokensByID().isEmpty());
    EXPECT_TRUE(model->processedInput().isEmpty());
    EXPECT_FALSE(model->current().id);

    typeAndDetect(*model, QStringLiteral("Bob"));
    ASSERT_TRUE(model->current().id);
    // A new identifier means that "Bob" gets an entry of its own. Had the session stayed attached,
    // the entry of "Alice" would have been rewritten and the history would hold one session.
    EXPECT_NE(*model->current().id, *firstID);
    EXPECT_EQ(m_history->sessions().size(), 2u);
}

TEST_F(WorkspaceTextRoadTest, FindingsComeInSwitchedByTheCategoryPolicy)
{
    struct Case {
        const char* disabled;
        bool nameOn;
        bool emailOn;
        bool codeOn;
    };
    // The flags are the switches expected for the name, the email address and the code. Listing
    // names or emails turns those findings off, while the code is off in the row "names" and on in
    // the rows that list clinicalCodes.
    const Case cases[] = {
        { "", true, true, false },
        { "names", false, true, false },
        { "clinicalCodes", true, true, true },
        { "emails,names,clinicalCodes", false, false, true },
    };
    auto model = makeModel();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.disabled);
        m_defaults->setValue(stored::settingDisabledCategories, QString::fromLatin1(c.disabled));
        // The setting is stored before the detection because findings take their switches as they
        // come in. One model serves all rows, so the setting has to be read anew each time.
        // Appending the row's own words makes the texts differ without adding a finding.
        typeAndDetect(*model, QStringLiteral("Alice alice@example.org E11.9 %1").arg(c.disabled));
        ASSERT_EQ(model->entities().size(), 3u);
        EXPECT_EQ(model->entities()[0].isEnabled, c.nameOn);
        EXPECT_EQ(model->entities()[1].isEnabled, c.emailOn);
        // A flagged finding of a category in force comes in switched on.
        EXPECT_EQ(model->entities()[2].isEnabled, c.codeOn);
    }
}

TEST_F(WorkspaceTextRoadTest, ADetectionArrivesRedactedAndIsRedactedAgainOnlyWhenItsModeOrCategoriesChanged)
{
    {
        auto model = makeModel();
        typeAndDetect(*model, QStringLiteral("Alice 555-0100"));
        EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] [PHONE_1]"));
        ASSERT_EQ(model->tokenRanges().size(), 2u);
        // Ranges are offsets into the redacted text with an exclusive end: "[NAME_1]" fills 0 to
        // 8, a space follows, and the 9 characters of "[PHONE_1]" run from 9 to 18.
        EXPECT_EQ(model->tokenRanges()[1], (TextRange { 9, 18 }));
        EXPECT_EQ(model->tokensByID().value(model->entities()[0].id), QStringLiteral("[NAME_1]"));
        EXPECT_EQ(WorkspaceModelTestAccess::ownThreadRedactions(*model), 0) << "the worker redacts what it detected";
    }

    // What changes while a detection runs is redacted in on the GUI thread,
    // so the output follows the mode and the categories in force.
    struct Case {
        const char* name;
        // Runs while the gate holds the detection, so the worker started with the earlier
        // settings.
        std::function<void(WorkspaceModel&)> change;
        // Left empty for the mode row, where the pseudonym is not spelled out and the start of the
        // text is checked instead.
        QString expected;
    };
    const std::vector<Case> cases {
        { "categories",
            [&](WorkspaceModel&) { m_defaults->setValue(stored::settingDisabledCategories, QStringLiteral("phones")); },
            QStringLiteral("slow [NAME_1] 555-0100") },
        { "mode", [](WorkspaceModel& model) { model.setMode(OutputMode::pseudonymise); }, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left phones disabled. The gate is renewed before makeModel()
        // takes it up, so the wait for one pass below cannot be met by an earlier row's pass.
        m_defaults->setValue(stored::settingDisabledCategories, QString());
        m_gate = std::make_shared<GateDetector>();
        auto model = makeModel();
        model->setInputText(QStringLiteral("slow Alice 555-0100"));
        m_scheduler->advance(WorkspaceModel::quietPeriod);
        ASSERT_TRUE(waitFor([&] { return m_gate->passes().size() == 1; }));
        c.change(*model);
        // Read after the change, since the change may redact on the GUI thread itself. The one
        // redaction added later is then that of the arriving detection.
        const int afterChange = WorkspaceModelTestAccess::ownThreadRedactions(*model);
        m_gate->release();
        waitForIdle(*model);
        EXPECT_EQ(WorkspaceModelTestAccess::ownThreadRedactions(*model), afterChange + 1);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(model->redactedText(), c.expected);
            ASSERT_EQ(model->entities().size(), 2u);
            EXPECT_FALSE(model->entities()[1].isEnabled);
        } else {
            EXPECT_TRUE(model->redactedText().startsWith(QStringLiteral("slow NAME_")))
                << model->redactedText().toStdString();
        }
    }
}

TEST_F(WorkspaceTextRoadTest, ApplyingThePolicyAgainFollowsTheChangedSettingWithoutAnUndoStep)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice 555-0100"));
    ASSERT_EQ(model->redactedText(), QStringLiteral("[NAME_1] [PHONE_1]"));
    m_defaults->setValue(stored::settingDisabledCategories, QStringLiteral("phones"));
    model->applyPolicyDefaults();
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] 555-0100"));
    EXPECT_EQ(model->tokensByID().size(), 1);
    // Nothing else was edited, so a step left by applyPolicyDefaults() would be undone here and
    // [PHONE_1] would return.
    model->undo();
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] 555-0100"));
}

namespace {

// A user-rule detector whose rule always runs out of its time budget.
class TimingOutRule : public EntityDetector {
public:
    // Takes the diagnostics object that the model's stack also holds. A separate instance would
    // hide the timeout from the model.
    explicit TimingOutRule(UserRuleDiagnosticsPtr diagnostics)
        : m_diagnostics(std::move(diagnostics))
    {
    }
    DetectionSource source() const override { return DetectionSource::userRule; }
    std::vector<DetectedEntity> detect(const DetectionInput&, std::stop_token) const override
    {
        // The empty result looks just like a text without findings, so this record is the sign
        // that the rule did not finish.
        m_diagnostics->recordTimeout(QStringLiteral("Slow rule"));
        return {};
    }

private:
    UserRuleDiagnosticsPtr m_diagnostics;
};

} // namespace

TEST_F(WorkspaceTextRoadTest, AUserRuleOutOfTimeFailsTheFirstDetectionAfterConstruction)
{
    DetectionStack detection = stack();
    // Built by hand so that the rule and the stack share one diagnostics object. m_words still
    // finds Alice, yet the timeout of the other detector withholds the whole result: no text and
    // no session.
    detection.engine = DetectionEngine({ m_words, std::make_shared<TimingOutRule>(detection.userRules.diagnostics) });
    WorkspaceEnvironment env;
    env.scheduler = m_scheduler;
    env.keyStore = m_pseudonymKeys;
    env.defaults = m_defaults.get();
    WorkspaceModel model(*m_history, *m_audit, detection, env);
    typeAndDetect(model, QStringLiteral("Alice"));
    EXPECT_TRUE(model.detectionError());
    EXPECT_TRUE(model.redactedText().isEmpty());
    EXPECT_TRUE(m_history->sessions().empty());
}

TEST_F(WorkspaceTextRoadTest, AdoptingARebuiltStackDetectsTheCurrentTextAgainAtOnce)
{
    auto model = makeModel();
    QSignalSpy tierChanged(model.get(), &WorkspaceModel::activeTierChanged);
    QSignalSpy rulesetChanged(model.get(), &WorkspaceModel::rulesetLoadedChanged);
    // Without text only the stack and the flags change.
    model->adopt(stack());
    // Gives queued work a chance to run, so that a detection wrongly started for the empty input
    // would show in passes().
    QCoreApplication::processEvents();
    EXPECT_EQ(tierChanged.count(), 0);
    EXPECT_TRUE(m_gate->passes().empty());

    typeAndDetect(*model, QStringLiteral("Alice and Bob"));
    ASSERT_EQ(model->redactedText(), QStringLiteral("[NAME_1] and [NAME_2]"));
    // Knows Bob but not Alice, which tells the new stack's result from the old one. Bob becomes
    // [NAME_1] because the numbering starts over with the new findings.
    auto onlyBob = std::make_shared<WordDetector>(
        std::vector<WordDetector::Word> { { QStringLiteral("Bob"), EntityType::Kind::name } });
    DetectionStack rebuilt = stack({ onlyBob });
    rebuilt.tier = DetectionTier::foundationModel;
    rebuilt.rulesetLoaded = false;
    const int scheduled = m_scheduler->scheduledCount();
    model->adopt(rebuilt);
    // Tier and ruleset flag change within adopt(), before the new detection has delivered
    // anything.
    EXPECT_EQ(model->activeTier(), DetectionTier::foundationModel);
    EXPECT_FALSE(model->rulesetLoaded());
    EXPECT_EQ(tierChanged.count(), 1);
    EXPECT_EQ(rulesetChanged.count(), 1);
    // No quiet period: the scheduler is not involved.
    ASSERT_TRUE(waitFor([&] { return model->redactedText() == QStringLiteral("Alice and [NAME_1]"); }));
    EXPECT_EQ(m_scheduler->scheduledCount(), scheduled);
    waitForIdle(*model);
}

TEST_F(WorkspaceTextRoadTest, ASuppressedAssignmentSchedulesNothingAndCancelsThePendingDetection)
{
    auto model = makeModel();
    model->setInputText(QStringLiteral("Alice"));
    WorkspaceModelTestAccess::suppressNextDetection(*model);
    model->setInputText(QString());
    // Well past the 200 ms quiet period, so both the pending detection of "Alice" and one for the
    // empty text would have run by now.
    m_scheduler->advance(500ms);
    EXPECT_TRUE(m_gate->passes().empty());
    // The flag is used up by that one assignment.
    typeAndDetect(*model, QStringLiteral("Bob"));
    EXPECT_EQ(m_gate->passes().size(), 1u);
}

TEST_F(WorkspaceTextRoadTest, AFinalTextIsNotDetectedWhileTheInputStaysEmptyAndTypingDetectsAgain)
{
    auto model = makeModel();
    WorkspaceModelTestAccess::showFinalText(*model, QStringLiteral("[NAME_1] wrote"));
    EXPECT_TRUE(model->isFinalized());
    EXPECT_TRUE(model->hasOutput());
    // Assigning an empty text normally empties the results after the quiet period. A final text
    // has to survive it, because its input is empty from the start.
    model->setInputText(QString());
    m_scheduler->advance(500ms);
    EXPECT_TRUE(model->isFinalized());
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] wrote"));
    EXPECT_TRUE(m_gate->passes().empty());

    model->setInputText(QStringLiteral("B"));
    // The final state ends with the assignment, and the output is withheld at once until "B" has
    // been detected.
    EXPECT_FALSE(model->isFinalized());
    EXPECT_FALSE(model->hasOutput());
    m_scheduler->advance(200ms);
    waitForIdle(*model);
    EXPECT_EQ(model->redactedText(), QStringLiteral("B"));
}
