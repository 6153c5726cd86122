// The tool's text form runs the library's full detector list, fields and the
// user's custom rules from the folder it shares with the application included.

#include "VeilbrookKit/UserRuleStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;

namespace {

// An exitCode of -1 means the tool did not exit normally, for instance because it crashed. That
// also passes a check for a non-zero status, so the tests that expect a refusal look at err for
// the reason too.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class ToolUserRulesTest : public ::testing::Test {
protected:
    QString sharedFolder() const { return m_data.filePath(QStringLiteral("K7RQ2M9XVD.group.com.quorvat.veilbrook")); }

    ToolRun veilbrook(const QByteArray& input, const QStringList& args = {})
    {
        // The variables are set for the child process only, so a run never picks up the rules or
        // settings of the user who runs the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_data.filePath(QStringLiteral("config")));
        QProcess tool;
        tool.setProcessEnvironment(env);
        tool.start(QStringLiteral(VEILBROOK_CLI_PATH), args);
        EXPECT_TRUE(tool.waitForStarted(10000));
        tool.write(input);
        // Ends the tool's standard input; a tool that reads to the end would otherwise wait until
        // the time limit below.
        tool.closeWriteChannel();
        EXPECT_TRUE(tool.waitForFinished(30000));
        return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, tool.readAllStandardOutput(),
            tool.readAllStandardError() };
    }

    void saveRule(const char* name, const char* pattern)
    {
        // This runs in the test process, where XDG_DATA_HOME is unchanged, so the folder must be
        // passed explicitly.
        UserRuleStore::save(
            { UserRule(QUuid::createUuid(), QString::fromUtf8(name), QString::fromUtf8(pattern), true, false) },
            sharedFolder());
    }

    // GoogleTest builds a new fixture object for each test, so a rule or damaged file left by one
    // test is gone before the next.
    QTemporaryDir m_data;
};

} // namespace

TEST_F(ToolUserRulesTest, CsvColumnsAreRedactedByTheirHeaders)
{
    const auto run = veilbrook("Patient Name,Visit,Notes\nQuorra Blenheimer,2,fine\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_FALSE(run.out.contains("Quorra")) << run.out.constData();
    EXPECT_FALSE(run.out.contains("Blenheimer")) << run.out.constData();
    EXPECT_TRUE(run.out.startsWith("Patient Name,Visit,Notes\n")) << run.out.constData();
    EXPECT_TRUE(run.out.contains("[NAME_1]")) << run.out.constData();
}

TEST_F(ToolUserRulesTest, JsonKeysAreRedactedByTheirNames)
{
    const auto run = veilbrook(R"({"ssn": "078051120", "note": "ok"})");
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, QByteArray(R"({"ssn": "[SSN_1]", "note": "ok"})"));
}

// JSON as Python writes it by default: identifiers spelled with escapes are
// found, and the text around them keeps its escapes as they came.
TEST_F(ToolUserRulesTest, JsonEscapesAreReadDecodedAndKeptAsWritten)
{
    const auto run = veilbrook(R"({"patient_name": "Zo\u00eb M\u00fcller", )"
                               R"("note": "Theodore\u0020Blackwood 578\u002d12\u002d3409 said \"ok\"\u0021"})");
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, QByteArray(R"({"patient_name": "[NAME_1]", "note": "[NAME_2] [SSN_1] said \"ok\"\u0021"})"));
}

TEST_F(ToolUserRulesTest, SavedCustomRulesApply)
{
    saveRule("Ticket", "TCK-[0-9]+");
    const auto run = veilbrook("see TCK-4411 today");
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(run.out, QByteArray("see [CUSTOM_1] today"));
}

// Without its time limit the pattern would backtrack for hours on this input;
// the bound is loose so that a busy machine does not fail the test.
TEST_F(ToolUserRulesTest, RunawayRuleFailsThePassInsteadOfHanging)
{
    // A run of 40 letters can be split among the nested repeats in 2^39 ways, and the final b
    // makes every one fail at $.
    saveRule("Letters", "(a+)+$");
    QElapsedTimer timer;
    timer.start();
    const auto run = veilbrook(QByteArray(40, 'a') + "b");
    EXPECT_LT(timer.elapsed(), 60000) << "process start included";
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("Custom rule 'Letters' took too long to run, so nothing was redacted. "
                                 "Simplify the pattern or switch it off."))
        << run.err.constData();
}

TEST_F(ToolUserRulesTest, DamagedRulesFileFailsTheRun)
{
    // The tool has not run yet, so the folder must be made here or the open below fails.
    QDir().mkpath(sharedFolder());
    QFile f(QDir(sharedFolder()).filePath(QStringLiteral("custom-rules.json")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("hello");
    // Flushes the buffered bytes to disk before the tool reads the file.
    f.close();
    // With no damaged file this input yields [SSN_1], so empty output shows that the built-in
    // detection stops too.
    const auto run = veilbrook(R"({"ssn": "078051120"})");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
    EXPECT_TRUE(run.err.contains("custom-rules.json is damaged")) << run.err.constData();
}
