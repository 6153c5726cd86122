// The Rules tab over a private data folder: rows, editor, import and export,
// and a rule written in the editor reaching the command-line tool.

#include "Settings/RulesSettingsTab.h"

#include "Foundation/AppRouter.h"
#include "Settings/UserRuleEditor.h"
#include "VeilbrookKit/UserRuleStore.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace veilbrook;

namespace {

// Each test drives a RulesSettingsTab whose rules folder lies in a temporary data home, set
// through this environment variable before the tab is built. Input files are written to the same
// temporary folder, and imports and exports are started through waitFor, which returns once the
// tab signals that it has finished. The tests then compare the report, the error, the stored rules
// and the number of reload callbacks. The last test also runs the command-line tool, which
// inherits the variable and so finds the same rules.
const char* const dataHomeVariable = "XDG_DATA_HOME";

class RulesSettingsTabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedDataHome = qgetenv(dataHomeVariable);
        qputenv(dataHomeVariable, m_dir.filePath("data").toUtf8());
        // The tab is created only after the variable is set, so that its store resolves to the
        // temporary folder. The callback counts how often the tab asks for detection to be
        // rebuilt.
        m_tab = std::make_unique<RulesSettingsTab>(m_router, [this] { ++m_reloads; });
        m_tab->show();
        ASSERT_TRUE(m_tab->store().location().isShared());
    }
    void TearDown() override
    {
        // The tab goes first, while the variable still names the temporary folder.
        m_tab.reset();
        // A null array means the variable was not set before, which differs from set but empty, so
        // the one case removes it and the other restores it.
        m_savedDataHome.isNull() ? qunsetenv(dataHomeVariable) : qputenv(dataHomeVariable, m_savedDataHome);
    }

    QString rulesFile() const { return QDir(m_tab->store().location().folder()).filePath(UserRuleStore::fileName); }

    // Truncates, so a name can be used again. The QFile closes when it leaves scope, which puts
    // the bytes on disk before the caller uses the path.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }

    // Builds a rules file in which the first `malformed` entries have only a name and the others
    // are complete. listing(3, 1) gives one broken entry, then R1 and R2 with the patterns R1X and
    // R2X. Each valid rule gets a fresh identifier, so rules from two calls do not replace one
    // another.
    static QByteArray listing(int count, int malformed = 0)
    {
        QByteArray rules;
        for (int i = 0; i < count; ++i) {
            if (i)
                rules += ',';
            rules += i < malformed
                ? QByteArray(R"({"name":"broken"})")
                : QStringLiteral(
                    R"({"caseInsensitive":false,"id":"%1","isEnabled":true,"name":"R%2","pattern":"R%2X"})")
                      .arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
                      .arg(i)
                      .toUtf8();
        }
        return "{\"rules\":[" + rules + "],\"version\":1}";
    }

    // Runs an import and waits for its texts.
    void waitFor(const std::function<void()>& start)
    {
        // The spy is attached before the work starts. An import refused at once may signal during
        // start(), and waiting after that would wait for a second signal that does not come; hence
        // the check for an empty spy.
        QSignalSpy finished(m_tab.get(), &RulesSettingsTab::importFinished);
        start();
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(10000));
        }
    }

    QString report() const { return m_tab->importReport().value_or("<none>"); }
    QString error() const { return m_tab->importError().value_or("<none>"); }

    QTemporaryDir m_dir;
    QByteArray m_savedDataHome;
    AppRouter m_router;
    int m_reloads = 0;
    std::unique_ptr<RulesSettingsTab> m_tab;
};

} // namespace

TEST_F(RulesSettingsTabTest, WithNoRulesOnlyTheEmptyTextAndTheFooterNotesShow)
{
    EXPECT_NE(m_tab->findChild<QLabel*>("emptyRules"), nullptr);
    EXPECT_FALSE(m_tab->exportButton()->isEnabled());
    EXPECT_EQ(m_tab->exportButton()->toolTip(), "No rules to export yet");
    QStringList texts;
    for (const QLabel* label : m_tab->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains("These rules apply in VeilBrook and in the veilbrook command-line tool."));
    EXPECT_TRUE(texts.contains("Matches are removed and replaced with [CUSTOM_1], [CUSTOM_2], and so on. Turn the "
                               "whole set off under Redaction \u25B8 Your custom rules."));
}

TEST_F(RulesSettingsTabTest, ImportsAreCheckedAndReportedInOneLine)
{
    // The empty listing takes 24 bytes, so 999,976 spaces bring it to exactly 1,000,000. JSON
    // permits trailing spaces, so only the size is on trial: this file is accepted, and one byte
    // more is refused. 1,000,001 / 1024 is a little over 976, hence "976 KB".
    QByteArray padded = listing(0);
    padded += QByteArray(1'000'000 - padded.size(), ' ');
    // The rows run in order against one store, so the totals after the loop depend on all of them.
    // A refused file leaves the report unset, while a partly valid one sets both the report and
    // the error.
    const struct {
        QString name;
        QByteArray bytes;
        QString report;
        QString error;
    } rows[] = {
        { "Team.JSON", listing(1), "Imported 1 of 1 rule from Team.JSON.", "<none>" },
        { "team.VEILBROOKRULES", listing(2), "Imported 2 of 2 rules from team.VEILBROOKRULES.", "<none>" },
        { "empty.json", listing(0), "Imported 0 of 0 rules from empty.json.", "<none>" },
        { "team.veilbrookrules", listing(3, 1), "Imported 2 of 3 rules from team.veilbrookrules.",
            "1 of 3 rules from team.veilbrookrules couldn't be added \u2014 the file may have a malformed entry" },
        { "team.txt", listing(1), "<none>", "team.txt isn't a rules file \u2014 expected .json or .veilbrookrules." },
        { "exact.json", padded, "Imported 0 of 0 rules from exact.json.", "<none>" },
        { "big.json", padded + ' ', "<none>", "big.json is too large to be a rules file (976 KB)." },
        { "x.json", R"({"rules":[],"version":2})", "<none>",
            "Couldn't import x.json \u2014 This file was saved by a newer version of VeilBrook (format 2) and can't "
            "be read here." },
        { "many.json", listing(2001), "<none>",
            "Couldn't import many.json \u2014 This file lists 2001 rules, well past what VeilBrook imports at once "
            "(2000). It's probably not a rules file." },
    };
    for (const auto& row : rows) {
        const QString path = file(row.name, row.bytes);
        waitFor([&] { m_tab->importFile(path); });
        EXPECT_EQ(report(), row.report) << row.name.toStdString();
        EXPECT_EQ(error(), row.error) << row.name.toStdString();
    }
    // 1 + 2 + 0 + 2 + 0 rules from the five accepted files. The malformed entry is not counted.
    EXPECT_EQ(m_tab->store().rules().size(), 5u);
    // Detection was rebuilt once per import that reached the rules file.
    EXPECT_EQ(m_reloads, 5);
}

TEST_F(RulesSettingsTabTest, APipeIsRefusedAtOnceAndImportsAreSafeToRepeat)
{
    const QString pipe = m_dir.filePath("pipe.json");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // does here. The two-second limit below shows that the import does not get stuck on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    waitFor([&] { m_tab->importFile(pipe); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(error(), "Couldn't import pipe.json \u2014 It isn't a regular file.");
    EXPECT_EQ(m_reloads, 0);

    const QString team = file("team.json", listing(2));
    waitFor([&] { m_tab->importFile(team); });
    // The second pass brings the same identifiers. It still reports 2 of 2, but the rules take the
    // place of those already stored, so the set stays at two.
    waitFor([&] { m_tab->importFile(team); });
    EXPECT_EQ(report(), "Imported 2 of 2 rules from team.json.");
    EXPECT_EQ(m_tab->store().rules().size(), 2u);
}

TEST_F(RulesSettingsTabTest, AFailedWriteCountsNothingImported)
{
    // A plain file where the rules folder is: nothing can be written there.
    const QString folder = m_tab->store().location().folder();
    // The folder is moved aside, not deleted, so that a plain file can take its name and the
    // original can come back afterwards.
    ASSERT_TRUE(QDir().rename(folder, folder + ".away"));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString team = file("team.json", listing(2));
    waitFor([&] { m_tab->importFile(team); });
    // The folder is put back before the checks, so a failed assertion cannot leave the blocker in
    // its place. The save error is still held by the store and is read below.
    QFile::remove(folder);
    QDir().rename(folder + ".away", folder);
    EXPECT_EQ(report(), "Imported 0 of 2 rules from team.json.");
    ASSERT_TRUE(m_tab->store().saveError());
    // With nothing saved, all the rules count as failed, and the store's own reason is appended to
    // the message.
    EXPECT_EQ(error(), "2 of 2 rules from team.json couldn't be added \u2014 " + *m_tab->store().saveError());
}

TEST_F(RulesSettingsTabTest, ExportAndReimportRoundTripByteForByte)
{
    const QString team = file("team.json", listing(3));
    waitFor([&] { m_tab->importFile(team); });
    UserRule off = m_tab->store().rules()[1];
    // One rule is switched off so that the round trip also has to carry a value that differs from
    // the imported file.
    off.isEnabled = false;
    ASSERT_TRUE(m_tab->store().upsert(off));

    const QString exported = m_dir.filePath("custom-rules.veilbrookrules");
    // Replaces the save dialog with a fixed answer, so nothing waits for a user.
    m_tab->setSavePicker([&](QWidget*) { return std::optional<QString>(exported); });
    // An export ends with the same importFinished signal as an import, which is why waitFor serves
    // both.
    waitFor([&] { m_tab->exportToFile(); });
    EXPECT_EQ(report(), "Exported 3 rules to custom-rules.veilbrookrules.");
    EXPECT_EQ(error(), "<none>");
    QFile out(exported);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray first = out.readAll();
    out.close();
    QFile stored(rulesFile());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // An export has the same bytes as the rules file itself.
    EXPECT_EQ(first, stored.readAll());

    // Into an empty set, then out again: the same bytes.
    ASSERT_TRUE(m_tab->store().save({}));
    waitFor([&] { m_tab->importFile(exported); });
    const QString again = m_dir.filePath("again.veilbrookrules");
    m_tab->setSavePicker([&](QWidget*) { return std::optional<QString>(again); });
    waitFor([&] { m_tab->exportToFile(); });
    QFile second(again);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), first);

    // The parent folders do not exist, so the write fails. The earlier success report must
    // disappear as well.
    m_tab->setSavePicker([&](QWidget*) { return std::optional<QString>(m_dir.filePath("no/such/folder/x.json")); });
    waitFor([&] { m_tab->exportToFile(); });
    EXPECT_EQ(report(), "<none>");
    EXPECT_TRUE(error().startsWith("Couldn't export your rules \u2014 ")) << error().toStdString();
}

TEST_F(RulesSettingsTabTest, EveryStarterPackImportsWithPatternsThatCompile)
{
    // The packs are imported one after another into the same store, so the look at rejected()
    // after the loop covers their rules together.
    for (const auto& pack : RulesSettingsTab::starterPacks()) {
        waitFor([&] { m_tab->importPreset(pack.label, pack.resource); });
        EXPECT_EQ(error(), "<none>") << pack.label;
        EXPECT_TRUE(report().endsWith(QStringLiteral(" from ") + pack.label + '.')) << report().toStdString();
    }
    EXPECT_TRUE(m_tab->store().rejected().empty());
    EXPECT_TRUE(m_tab->store().timedOutOnImport().isEmpty());
    // The label only words the message, while the second argument picks the pack. A valid label
    // therefore does not help when the resource is absent.
    waitFor([&] { m_tab->importPreset("US healthcare", "NoSuchPack"); });
    EXPECT_EQ(error(), "The US healthcare starter pack is missing from this build.");
    EXPECT_EQ(report(), "<none>");
}

TEST_F(RulesSettingsTabTest, ARouterRequestIsImportedOnceAndCleared)
{
    const QString team = file("team.veilbrookrules", listing(1));
    const ImportRulesRequest request { .url = QUrl::fromLocalFile(team) };
    // Setting the request on the router is enough: the tab picks it up by itself and clears it, as
    // the next checks show.
    waitFor([&] { m_router.setImportRulesRequest(request); });
    EXPECT_EQ(report(), "Imported 1 of 1 rule from team.veilbrookrules.");
    EXPECT_FALSE(m_router.importRulesRequest());
    // The same request again is not imported a second time.
    const int reloads = m_reloads;
    // The repeated request is offered twice, through the router and by a direct call. It causes no
    // reload and stays in the router, unlike the first, which was cleared.
    m_router.setImportRulesRequest(request);
    m_tab->handlePendingImportRequest();
    // Leaves time for an import running in the background to show itself in the counter.
    QTest::qWait(50);
    EXPECT_EQ(m_reloads, reloads);
    EXPECT_TRUE(m_router.importRulesRequest());
}

TEST_F(RulesSettingsTabTest, RowsSwitchAndDeleteRulesAndShowTheirProblems)
{
    // "(" opens a group that is never closed, so this pattern cannot compile. The rule is stored
    // all the same, and its problem is kept under its id in rejected().
    const UserRule broken(QUuid::createUuid(), "Broken", "(", true, false);
    const UserRule good(QUuid::createUuid(), "Good", "G\\d", true, false);
    ASSERT_TRUE(m_tab->store().save({ broken, good }));
    QStringList texts;
    for (const QLabel* label : m_tab->findChildren<QLabel*>("noticeText"))
        texts << label->text();
    EXPECT_EQ(texts.size(), 1);
    EXPECT_EQ(texts.front(), m_tab->store().rejected().at(broken.id));

    // Later counts are relative to this value, so reloads caused by the setup do not matter.
    const int reloads = m_reloads;
    m_tab->setRuleEnabled(good.id, false);
    EXPECT_FALSE(m_tab->store().rules()[1].isEnabled);
    EXPECT_EQ(m_reloads, reloads + 1);
    QStringList tips;
    for (const QCheckBox* box : m_tab->findChildren<QCheckBox*>("enabled"))
        tips << box->toolTip();
    // The tooltip follows the switch alone: the broken rule comes first and still reads as
    // applied, although its pattern was rejected.
    EXPECT_EQ(tips, (QStringList { "Applied to new redactions", "Kept, but not applied" }));

    m_tab->deleteRule(broken.id);
    EXPECT_EQ(m_tab->store().rules().size(), 1u);
    EXPECT_EQ(m_reloads, reloads + 2);
}

TEST_F(RulesSettingsTabTest, ARuleWrittenInTheEditorRedactsInTheCommandLineTool)
{
    // Returns while the editor is still open, so the test can fill in its fields.
    m_tab->addRule();
    UserRuleEditor* editor = m_tab->editor();
    ASSERT_NE(editor, nullptr);
    // Attached before any typing, so that no check is missed.
    QSignalSpy checked(editor, &UserRuleEditor::checked);
    // A ward's own record numbers, which the built-in rules do not know.
    editor->nameField()->setText("Ward number");
    editor->patternField()->setText("WARD \\d{6}");
    editor->sampleField()->setPlainText("Seen as WARD 123456 and WARD 654321 today.");
    // Three fields were changed and each change may start a check. After the first result, the
    // loop keeps waiting until 400 ms pass without another, so the label read below belongs to the
    // final text.
    ASSERT_TRUE(checked.wait(5000));
    while (checked.wait(400)) { }
    EXPECT_EQ(editor->statusLabel()->text(), "Matches 2 times in the sample.");
    ASSERT_TRUE(editor->saveButton()->isEnabled());
    editor->saveButton()->click();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    ASSERT_EQ(m_tab->store().rules().size(), 1u);
    EXPECT_EQ(m_reloads, 1);

    const QString tool = QStringLiteral(VEILBROOK_BINARY_DIR) + "/cli/veilbrook";
    ASSERT_TRUE(QFile::exists(tool)) << tool.toStdString();
    QProcess process;
    // The process inherits this test's environment, including the data home, and so reads the rule
    // saved a moment ago.
    process.start(tool, {});
    ASSERT_TRUE(process.waitForStarted());
    process.write("Bed WARD 987654 reviewed.\n");
    // Ends the tool's input. A program that reads to the end of its input would otherwise go on
    // waiting.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The number is looked for separately, so a failure tells a leaked value from a mere
    // difference in wording.
    EXPECT_FALSE(out.contains("987654")) << out.toStdString();
    EXPECT_EQ(out, "Bed [CUSTOM_1] reviewed.\n");
}
