/*
 * Switches findings on and off, singly, by type and together, and checks that the redacted text,
 * the undo and redo steps and the history entry follow. A test builds a model with makeModel(),
 * usually feeds it through typeAndDetect(), and then works on the findings which that detection
 * stored. Signal spies are attached after the set-up steps they should not count. Indexes into
 * entities() follow the order in the text, so they hold for the text just detected and not for a
 * later one.
 */
#include "Support/WorkspaceTestSupport.h"

#include <QSignalSpy>

using namespace veilbrook;
using namespace veilbrook::test;
using namespace std::chrono_literals;

namespace {

class WorkspaceSwitchesTest : public WorkspaceTest { };

// Flattens the groups into tuples of prefix, total and enabled count, so that one comparison
// covers both their order and their numbers.
std::vector<std::tuple<QString, int, int>> groupsOf(const WorkspaceModel& model)
{
    std::vector<std::tuple<QString, int, int>> out;
    for (const auto& g : model.typeGroups())
        out.emplace_back(g.type.tokenPrefix(), g.total, g.enabled);
    return out;
}

} // namespace

TEST_F(WorkspaceSwitchesTest, WithoutFindingsNothingIsEnabledYetSwitchingAllStillRecordsAnUndoStep)
{
    auto model = makeModel();
    EXPECT_FALSE(model->allEnabled());
    EXPECT_EQ(model->totalCount(), 0);
    EXPECT_EQ(model->enabledCount(), 0);
    EXPECT_TRUE(model->typeGroups().empty());
    // No finding can change here, yet the edit is recorded. The spy comes after it, so the single
    // signal counted below is the one from undo().
    model->setAllEnabled(true);
    QSignalSpy entitiesChanged(model.get(), &WorkspaceModel::entitiesChanged);
    model->undo();
    EXPECT_EQ(entitiesChanged.count(), 1);
}

TEST_F(WorkspaceSwitchesTest, TypeGroupsAreOrderedByTokenPrefixAndOtherLabelsDifferingInCaseStayApart)
{
    auto words = std::make_shared<WordDetector>(std::vector<WordDetector::Word> {
        { QStringLiteral("555-0100"), EntityType::Kind::phone },
        { QStringLiteral("Alice"), EntityType::Kind::name },
        { QStringLiteral("2024-01-02"), EntityType::Kind::date },
        { QStringLiteral("Bob"), EntityType::Kind::name },
        { QStringLiteral("zz1"), EntityType::other(QStringLiteral("Code")) },
        { QStringLiteral("zz2"), EntityType::other(QStringLiteral("code")) },
    });
    auto model = makeModel({ words });
    // zz2 opens the text and zz1 ends it, the reverse of their order in the detector's list. The
    // order of the two groups checked below therefore has to come from the text.
    typeAndDetect(*model, QStringLiteral("zz2 555-0100 Alice 2024-01-02 Bob zz1"));
    using G = std::tuple<QString, int, int>;
    // "Code" and "code" share the prefix CODE but count as two types with one finding each, not as
    // one group of two. Alice and Bob share a type, hence NAME with 2 found and 2 enabled.
    EXPECT_EQ(groupsOf(*model),
        (std::vector<G> {
            G { "CODE", 1, 1 }, G { "CODE", 1, 1 }, G { "DATE", 1, 1 }, G { "NAME", 2, 2 }, G { "PHONE", 1, 1 } }));
    // The two "code" groups keep their order of first appearance.
    const auto groups = model->typeGroups();
    EXPECT_EQ(groups[0].type.label(), QStringLiteral("code"));
    EXPECT_EQ(groups[1].type.label(), QStringLiteral("Code"));
}

TEST_F(WorkspaceSwitchesTest, SwitchesReRedactFromTheStoredFindingsAndCanBeUndoneAndRedone)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice, Bob and 555-0100"));
    ASSERT_EQ(model->redactedText(), QStringLiteral("[NAME_1], [NAME_2] and [PHONE_1]"));
    // Taken before the first switch and compared after the last undo, so that a detector pass
    // started by a switch, an undo or a redo would show.
    const auto passes = m_gate->passes().size();

    model->setEnabled(false, EntityType::Kind::name);
    EXPECT_EQ(model->redactedText(), QStringLiteral("Alice, Bob and [PHONE_1]"));
    EXPECT_EQ(model->enabledCount(), 1);
    EXPECT_FALSE(model->allEnabled());

    // Alice went off with the other names, so this toggle turns her on again while Bob stays off.
    model->toggle(model->entities()[0].id);
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1], Bob and [PHONE_1]"));
    // A finding switched off has no token.
    EXPECT_FALSE(model->tokensByID().contains(model->entities()[1].id));

    model->setAllEnabled(false);
    EXPECT_EQ(model->redactedText(), QStringLiteral("Alice, Bob and 555-0100"));
    model->setAllEnabled(true);
    EXPECT_TRUE(model->allEnabled());

    // Four steps are recorded by now: names off, Alice on, all off, all on. The first undo takes
    // back "all on" and the second "all off", which restores the mixed state and not simply
    // everything on.
    model->undo();
    EXPECT_EQ(model->redactedText(), QStringLiteral("Alice, Bob and 555-0100"));
    model->undo();
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1], Bob and [PHONE_1]"));
    model->redo();
    EXPECT_EQ(model->redactedText(), QStringLiteral("Alice, Bob and 555-0100"));
    model->undo();
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1], Bob and [PHONE_1]"));
    // Nothing was detected again.
    EXPECT_EQ(m_gate->passes().size(), passes);

    // A new edit after undos makes redo do nothing.
    model->toggle(model->entities()[2].id);
    // The undo above left "all off" to be redone. Switching the phone off has to discard it;
    // otherwise redo() would turn Alice off too and the text would differ from the one kept here.
    const QString afterEdit = model->redactedText();
    model->redo();
    EXPECT_EQ(model->redactedText(), afterEdit);
}

TEST_F(WorkspaceSwitchesTest, ToggleOfAnUnknownIdentifierChangesNothingAndRecordsNoStep)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice"));
    QSignalSpy entitiesChanged(model.get(), &WorkspaceModel::entitiesChanged);
    model->toggle(QUuid::createUuid());
    // A step recorded for the unknown identifier would make this undo emit entitiesChanged, as the
    // undo of an edit without findings does.
    model->undo();
    EXPECT_EQ(entitiesChanged.count(), 0);
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
}

TEST_F(WorkspaceSwitchesTest, SixtyOneEditsLeaveSixtyUndoSteps)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice"));
    const QUuid id = model->entities()[0].id;
    for (int i = 0; i < 61; ++i)
        model->toggle(id);
    // After 61 flips the finding is off; 60 undos bring back the state after
    // the first flip (off), and the 61st does nothing.
    for (int i = 0; i < 60; ++i)
        model->undo();
    EXPECT_FALSE(model->entities()[0].isEnabled);
    EXPECT_EQ(model->redactedText(), QStringLiteral("Alice"));
    QSignalSpy entitiesChanged(model.get(), &WorkspaceModel::entitiesChanged);
    // The oldest step, the one leading back to the finding switched on, was dropped when the 61st
    // was recorded. With a longer list this undo would switch Alice on again and emit the signal.
    model->undo();
    EXPECT_EQ(entitiesChanged.count(), 0);
    EXPECT_FALSE(model->entities()[0].isEnabled);
}

TEST_F(WorkspaceSwitchesTest, UndoAndRedoOnEmptyListsChangeNothingAndANewDetectionForgetsTheSteps)
{
    auto model = makeModel();
    QSignalSpy entitiesChanged(model.get(), &WorkspaceModel::entitiesChanged);
    QSignalSpy redactedChanged(model.get(), &WorkspaceModel::redactedTextChanged);
    model->undo();
    model->redo();
    EXPECT_EQ(entitiesChanged.count(), 0);
    EXPECT_EQ(redactedChanged.count(), 0);

    typeAndDetect(*model, QStringLiteral("Alice"));
    model->toggle(model->entities()[0].id);
    typeAndDetect(*model, QStringLiteral("Alice Bob"));
    // The toggle belongs to the findings of "Alice". Were its step kept, this undo would act on
    // findings that are no longer those of the text.
    model->undo();
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1] [NAME_2]"));
}

TEST_F(WorkspaceSwitchesTest, SwitchingTextFindingsRewritesThatTextsHistoryEntry)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice 555-0100"));
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions()[0].text, QStringLiteral("[NAME_1] [PHONE_1]"));
    model->setEnabled(false, EntityType::Kind::phone);
    // Still one session: the switch rewrites the entry of this text and adds none. The undo below
    // rewrites it once more.
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions()[0].text, QStringLiteral("[NAME_1] 555-0100"));
    model->undo();
    EXPECT_EQ(m_history->sessions()[0].text, QStringLiteral("[NAME_1] [PHONE_1]"));
}

TEST_F(WorkspaceSwitchesTest, ClearEmptiesTheWorkspaceAndTheTextResultsFollowAfterTheQuietPeriod)
{
    auto model = makeModel();
    typeAndDetect(*model, QStringLiteral("Alice"));
    const qint64 epoch = model->imageEpoch();
    model->setMode(OutputMode::pseudonymise);
    // Leaves a step to undo and plain "Alice" as output. After clear() that step must be gone, or
    // the undo below would bring a pseudonym into view.
    model->toggle(model->entities()[0].id);

    model->clear();
    EXPECT_EQ(model->imageEpoch(), epoch + 1);
    EXPECT_FALSE(model->current().id);
    EXPECT_EQ(model->current().epoch, epoch + 1);
    EXPECT_TRUE(model->inputText().isEmpty());
    EXPECT_EQ(model->mode(), OutputMode::pseudonymise);
    // Still shown, but no longer offered.
    EXPECT_EQ(model->redactedText(), QStringLiteral("Alice"));
    EXPECT_FALSE(model->hasOutput());
    model->undo();
    EXPECT_EQ(model->redactedText(), QStringLiteral("Alice"));

    // Text typed within the quiet period replaces the scheduled empty detection.
    m_scheduler->advance(100ms);
    // Typing 100 ms into the wait starts it afresh, so the full 200 ms have to pass again before
    // "Bob" is detected.
    model->setInputText(QStringLiteral("Bob"));
    m_scheduler->advance(200ms);
    waitForIdle(*model);
    EXPECT_EQ(model->processedInput(), QStringLiteral("Bob"));
    EXPECT_EQ(model->entities().size(), 1u);
}

TEST_F(WorkspaceSwitchesTest, ALongTextIsRedactedAgainOffTheGuiThreadAndNothingLeavesMeanwhile)
{
    auto model = makeModel();
    QString text;
    // The repeated line is 32 characters long and is added until the text reaches the length from
    // which redaction moves off the GUI thread.
    while (text.size() < WorkspaceModel::backgroundRedactionFrom)
        text += QStringLiteral("Alice called about the results.\n");
    text += QStringLiteral("Call 555-0100.");
    typeAndDetect(*model, text);
    ASSERT_GE(model->entities().size(), 2u);
    ASSERT_TRUE(model->hasOutput());
    const QString before = model->redactedText();
    // Compared again after both edits; a redaction done on the GUI thread in between would raise
    // this count.
    const int ownThread = WorkspaceModelTestAccess::ownThreadRedactions(*model);

    // Two edits in a row: only the last state's redaction is shown.
    const auto at = [&](qint64 start) {
        // The offset has to be the start of a stored finding, since the search result is
        // dereferenced at once.
        return std::find_if(model->entities().begin(), model->entities().end(), [&](const DetectedEntity& e) {
            return e.locus.range().start == start;
        })->id;
    };
    const QUuid first = at(0);
    // "555-0100." takes up the last 9 characters of the text, full stop included, so the phone
    // number starts there.
    const QUuid phone = at(text.size() - 9);
    model->toggle(first);
    model->toggle(phone);
    // Checked before any waiting. The old text still reflects switches that are no longer set, so
    // it may be seen but must not leave.
    EXPECT_EQ(model->redactedText(), before) << "the previous output stays in view";
    EXPECT_FALSE(model->hasOutput());
    EXPECT_FALSE(model->egressAllowed());
    EXPECT_TRUE(model->isProcessing());
    waitForIdle(*model);
    EXPECT_EQ(WorkspaceModelTestAccess::ownThreadRedactions(*model), ownThread);
    EXPECT_TRUE(model->hasOutput());
    // After the first toggle alone the end would still read [PHONE_1]. Plain text at both ends
    // shows that the second toggle is included.
    EXPECT_TRUE(model->redactedText().startsWith(QStringLiteral("Alice called")));
    EXPECT_TRUE(model->redactedText().endsWith(QStringLiteral("Call 555-0100.")));
    ASSERT_EQ(m_history->sessions().size(), 1u);
    EXPECT_EQ(m_history->sessions()[0].text, model->redactedText());

    // New text while a redaction runs: the stale result is dropped.
    model->undo();
    // The undo has started another redaction of the long text. Its result must not land after this
    // assignment, or it would replace the short "[NAME_1]" expected below.
    model->setInputText(QStringLiteral("Bob"));
    m_scheduler->advance(WorkspaceModel::quietPeriod);
    waitForIdle(*model);
    EXPECT_EQ(model->processedInput(), QStringLiteral("Bob"));
    EXPECT_EQ(model->redactedText(), QStringLiteral("[NAME_1]"));
    EXPECT_TRUE(model->hasOutput());
}
