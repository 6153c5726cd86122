#include <QProcess>

#include <gtest/gtest.h>

TEST(CommandLine, NoInputPrintsUsageToStandardErrorAndFails)
{
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(VEILBROOK_CLI_PATH, { "--no-such-form" });
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_NE(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(tool.readAllStandardError().startsWith("usage: veilbrook"));
}

TEST(CommandLine, HelpPrintsUsageToStandardOutput)
{
    QProcess tool;
    tool.start(VEILBROOK_CLI_PATH, { "--help" });
    ASSERT_TRUE(tool.waitForFinished(10000));
    EXPECT_EQ(tool.exitCode(), 0);
    EXPECT_TRUE(tool.readAllStandardOutput().startsWith("usage: veilbrook"));
}
