#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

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

// The text form runs in the tool itself; every other form is handed to the
// program beside it. Without that program those forms fail with a reason and
// write nothing, while the text form still works.
TEST(CommandLine, FormsOtherThanTextFailClosedWithoutTheProgramBesideTheTool)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString lonely = folder.filePath(QStringLiteral("veilbrook"));
    ASSERT_TRUE(QFile::copy(VEILBROOK_CLI_PATH, lonely));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VEILBROOK_RESOURCES"),
        QFileInfo(QStringLiteral(VEILBROOK_CLI_PATH)).absolutePath() + QStringLiteral("/resources"));

    const QString document = folder.filePath(QStringLiteral("note.txt"));
    QFile note(document);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Seen by Dr Harriet Quenby on 03/04/2021.\n");
    note.close();
    const QList<QStringList> otherForms = {
        { document },
        { QStringLiteral("--doc"), document, folder.filePath(QStringLiteral("out.txt")) },
        { QStringLiteral("--image"), document, folder.filePath(QStringLiteral("out.png")) },
        { QStringLiteral("--deid"), document, folder.filePath(QStringLiteral("out.dcm")) },
        { QStringLiteral("--mode"), QStringLiteral("bogus") },
    };
    for (const QStringList& arguments : otherForms) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.setStandardInputFile(document);
        tool.start(lonely, arguments);
        ASSERT_TRUE(tool.waitForFinished(10000));
        EXPECT_EQ(tool.exitCode(), 1);
        EXPECT_TRUE(tool.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(tool.readAllStandardError().contains("veilbrook-files"));
    }

    QProcess text;
    text.setProcessEnvironment(environment);
    text.setStandardInputFile(document);
    text.start(lonely, { QStringLiteral("--report") });
    ASSERT_TRUE(text.waitForFinished(30000));
    EXPECT_EQ(text.exitCode(), 0);
    EXPECT_EQ(text.readAllStandardOutput(), "Seen by Dr [NAME_1] on [DATE_1].\n");
}
