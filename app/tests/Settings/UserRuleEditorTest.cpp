/*
 * Drives the rule editor through its fields and reads back the verdict, the status text and
 * whether Save is enabled. The editor checks a pattern some time after the last edit and then
 * emits checked, so a test calls settle() after changing the pattern or the case switch and before
 * it reads the new verdict. Saving hands the rule to the callback given at construction, and the
 * callback's answer decides whether the dialog closes.
 */
#include "Settings/UserRuleEditor.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// Waits until the checks have gone quiet and returns how many reached the screen.
int settle(UserRuleEditor& editor)
{
    // Counts only signals sent after this point. The first may take up to three seconds; after
    // that each signal starts a new 400 ms wait, until one passes in silence. With no check due,
    // the call returns 0 after about 3.4 seconds.
    QSignalSpy checked(&editor, &UserRuleEditor::checked);
    checked.wait(3000);
    while (checked.wait(400)) { }
    return static_cast<int>(checked.count());
}

} // namespace

TEST(UserRuleEditor, ANewRuleStartsEmptyWithSaveDisabled)
{
    UserRuleEditor editor(std::nullopt, [](const UserRule&) { return true; });
    EXPECT_EQ(editor.windowTitle(), "New rule");
    EXPECT_EQ(editor.nameField()->text(), "");
    EXPECT_EQ(editor.patternField()->text(), "");
    EXPECT_EQ(editor.sampleField()->toPlainText(), "Reference ZX40213 was filed today.");
    EXPECT_EQ(editor.statusLabel()->text(), "Type a pattern to see what it would remove.");
    EXPECT_FALSE(editor.saveButton()->isEnabled());
}

TEST(UserRuleEditor, StatusTextsFollowTheVerdict)
{
    using Check = UserRulePatternCheck;
    EXPECT_EQ(UserRuleEditor::statusText(Check::ok(0)), "Valid, but it doesn't match the sample text.");
    EXPECT_EQ(UserRuleEditor::statusText(Check::ok(1)), "Matches 1 time in the sample.");
    EXPECT_EQ(UserRuleEditor::statusText(Check::ok(3)), "Matches 3 times in the sample.");
    EXPECT_EQ(UserRuleEditor::statusText(Check::invalid("why")), "why");
    EXPECT_EQ(UserRuleEditor::statusText(Check::tooSlow()),
        "This pattern is too slow to run safely and would be abandoned part-way through a document.");
}

TEST(UserRuleEditor, SaveNeedsANameAndAValidVerdictForThePatternInTheField)
{
    std::vector<UserRule> saved;
    UserRuleEditor editor(std::nullopt, [&](const UserRule& rule) {
        saved.push_back(rule);
        return true;
    });
    editor.nameField()->setText("   ");
    editor.patternField()->setText("ZX\\d+");
    settle(editor);
    EXPECT_EQ(editor.check(), UserRulePatternCheck::ok(1));
    EXPECT_FALSE(editor.saveButton()->isEnabled()); // a name of spaces only

    editor.nameField()->setText("  Ticket  ");
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    // A pattern typed since the last verdict cannot be saved on that verdict,
    // even by pressing Return at once.
    editor.patternField()->setText("(ZX");
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    // Both ways to save are tried, since a disabled button alone wouldn't stop a direct call of
    // save().
    QTest::keyClick(editor.patternField(), Qt::Key_Return);
    editor.save();
    EXPECT_TRUE(saved.empty());
    settle(editor);
    EXPECT_EQ(editor.check().kind, UserRulePatternCheck::Kind::invalid);
    EXPECT_EQ(editor.statusLabel()->text(), editor.check().reason);
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    editor.patternField()->setText(" QQ\\d+ ");
    settle(editor);
    // A pattern with no match in the sample is still valid and can be saved. The name is trimmed
    // to Ticket, but the pattern keeps its spaces, which are part of what it matches.
    EXPECT_EQ(editor.check(), UserRulePatternCheck::ok(0));
    editor.save();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].name, "Ticket");
    EXPECT_EQ(saved[0].pattern, " QQ\\d+ ");
    EXPECT_TRUE(saved[0].isEnabled);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}

TEST(UserRuleEditor, ChecksWaitForQuietAndFollowTheCaseSwitchButNotTheName)
{
    UserRuleEditor editor(std::nullopt, [](const UserRule&) { return true; });
    // Lets a check started by opening the editor pass, so it isn't counted below.
    settle(editor);
    QSignalSpy checked(&editor, &UserRuleEditor::checked);
    for (const char* typed : { "r", "re", "ref", "refe", "reference" }) {
        editor.patternField()->setText(typed);
        QTest::qWait(40);
    }
    // Five edits 40 ms apart count as one burst: no verdict yet, then a single one for the last
    // text.
    EXPECT_EQ(checked.count(), 0);
    EXPECT_EQ(settle(editor), 1);
    // The sample has Reference with a capital, so the lower-case pattern matches only once case is
    // ignored.
    EXPECT_EQ(editor.check(), UserRulePatternCheck::ok(0));
    editor.caseSwitch()->setChecked(true);
    EXPECT_EQ(settle(editor), 1);
    EXPECT_EQ(editor.check(), UserRulePatternCheck::ok(1));
    editor.nameField()->setText("Reference");
    EXPECT_EQ(settle(editor), 0);
}

TEST(UserRuleEditor, EditingKeepsTheIdentityAndStaysOpenWhenTheSaveFails)
{
    const UserRule rule(QUuid::createUuid(), "Ticket", "TCK-\\d+", false, true);
    std::vector<UserRule> offered;
    UserRuleEditor editor(rule, [&](const UserRule& r) {
        offered.push_back(r);
        return false;
    });
    EXPECT_EQ(editor.windowTitle(), "Edit rule");
    EXPECT_EQ(editor.nameField()->text(), "Ticket");
    EXPECT_TRUE(editor.caseSwitch()->isChecked());
    settle(editor);
    // Without this isVisible() would be false whatever save() did, and the last check would fail.
    editor.show();
    editor.save();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], rule);
    EXPECT_TRUE(editor.isVisible());
}

TEST(UserRuleEditor, ACatastrophicPatternIsShownTooSlow)
{
    UserRuleEditor editor(std::nullopt, [](const UserRule&) { return true; });
    editor.nameField()->setText("Bad");
    // The 30 letters can be shared out among the repeats in 2^29 ways, and the final ! makes each
    // of them fail at $.
    editor.sampleField()->setPlainText(QString(30, 'a') + '!');
    editor.patternField()->setText("(a+)+$");
    settle(editor);
    EXPECT_EQ(editor.check(), UserRulePatternCheck::tooSlow());
    EXPECT_FALSE(editor.saveButton()->isEnabled());
}
