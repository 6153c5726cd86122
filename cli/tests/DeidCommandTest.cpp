#include "VeilbrookKit/CLIUsageLog.h"
#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace veilbrook;
using veilbrook::test::fileBytes;
using veilbrook::test::writeFileBytes;

namespace {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, args);
    ToolRun run;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

class DeidCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeFileBytes(path("study.dump"),
            "(0008,0016) UI =SecondaryCaptureImageStorage\n"
            "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.9]\n"
            "(0008,0020) DA [20240101]\n"
            "(0010,0010) PN [Doe^John]\n"
            "(0010,0020) LO [PID998877]\n"
            "(0008,1030) LO [Chest study]\n");
        ASSERT_EQ(runProgram("dump2dcm", { path("study.dump"), path("study.dcm") }).exitCode, 0);
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // The tool runs with its own data folder, so it never touches the user's usage log.
    QProcessEnvironment toolEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", path("data"));
        return environment;
    }
    ToolRun deid(const QStringList& paths)
    {
        return runProgram(VEILBROOK_CLI_PATH, QStringList { "--deid" } + paths, toolEnvironment());
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(DeidCommandTest, WritesTheDeidentifiedCopyAndPrintsTheSummary)
{
    const QByteArray input = fileBytes(path("study.dcm"));
    const ToolRun run = deid({ path("study.dcm"), path("study-deid.dcm") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(run.out),
        QStringLiteral(
            "DICOM: blanked 3 PHI header tag(s) (name, ID, DOB, sex, dates, physicians, "
            "institution\u2026).\nNot modified: burned-in pixel PHI, UIDs, private elements, and descriptive "
            "attributes outside this list (such as study, series and protocol descriptions). Review "
            "before sharing.\n"));
    EXPECT_EQ(fileBytes(path("study.dcm")), input);

    const QByteArray output = fileBytes(path("study-deid.dcm"));
    EXPECT_EQ(output.size(), input.size());
    const ToolRun listing = runProgram("dcmdump", { "-E", path("study-deid.dcm") });
    ASSERT_EQ(listing.exitCode, 0);
    EXPECT_FALSE(listing.out.contains("Doe^John"));
    EXPECT_FALSE(listing.out.contains("PID998877"));
    EXPECT_FALSE(listing.out.contains("20240101"));
    EXPECT_TRUE(listing.out.contains("[Chest study]"));
}

TEST_F(DeidCommandTest, RecognisesFilesByContentWhenTheExtensionSaysNothing)
{
    QFile::copy(path("study.dcm"), path("study"));
    ASSERT_EQ(deid({ path("study"), path("out-dicom") }).exitCode, 0);
    EXPECT_FALSE(fileBytes(path("out-dicom")).contains("Doe^John"));

    QByteArray edf = "0       " + QByteArray("Patient X").leftJustified(80, ' ')
        + QByteArray("Recording Y").leftJustified(80, ' ') + QByteArray(88, '1');
    writeFileBytes(path("notes.txt"), edf);
    const ToolRun run = deid({ path("notes.txt"), path("notes-deid.txt") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("EDF: cleared patient identification"));
    EXPECT_EQ(fileBytes(path("notes-deid.txt")), "0       " + QByteArray(160, ' ') + QByteArray(88, '1'));
}

TEST_F(DeidCommandTest, RefusedInputFailsAndWritesNothing)
{
    ASSERT_EQ(runProgram("dcmconv", { "+tb", path("study.dcm"), path("big-endian.dcm") }).exitCode, 0);
    const QByteArray study = fileBytes(path("study.dcm"));
    writeFileBytes(path("truncated.dcm"), study.left(study.size() - 3));
    writeFileBytes(path("short.edf"), QByteArray(255, '0'));
    writeFileBytes(path("plain.txt"), "Patient John Doe, born 1970-01-31\n");
    for (const char* name : { "big-endian.dcm", "truncated.dcm", "short.edf", "plain.txt" }) {
        const ToolRun run = deid({ path(name), path("out.dcm") });
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_TRUE(run.err.startsWith("veilbrook: Not a supported file:")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(QFile::exists(path("out.dcm"))) << name;
    }

    // An existing file at the output path is left as it was.
    writeFileBytes(path("keep.dcm"), "previous contents");
    EXPECT_EQ(deid({ path("plain.txt"), path("keep.dcm") }).exitCode, 1);
    EXPECT_EQ(fileBytes(path("keep.dcm")), "previous contents");
}

TEST_F(DeidCommandTest, ReportsUnreadableInputAndFailedWrites)
{
    const ToolRun missing = deid({ path("no-such.dcm"), path("out.dcm") });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("veilbrook: Couldn't read the file")) << missing.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.dcm")));

    const ToolRun unwritable = deid({ path("study.dcm"), path("no-such-folder/out.dcm") });
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.startsWith("veilbrook: Save failed:")) << unwritable.err.toStdString();
    EXPECT_TRUE(unwritable.out.isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { "study.dcm", "study.dump" })); // no temporary left behind
}

TEST_F(DeidCommandTest, WrongNumberOfPathsPrintsUsage)
{
    for (const QStringList& paths : { QStringList {}, QStringList { path("study.dcm") },
             QStringList { path("study.dcm"), path("a"), path("b") } }) {
        const ToolRun run = deid(paths);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("usage: veilbrook"));
    }
}

TEST_F(DeidCommandTest, LogsTheRunOnlyWhileLoggingIsOn)
{
    const QString container = path("data/") + CLIUsageLog::groupID;
    QDir().mkpath(container);
    const QStringList paths { path("study.dcm"), path("out.dcm") };

    ASSERT_EQ(deid(paths).exitCode, 0);
    EXPECT_TRUE(CLIUsageLog::loadRecords(container).empty());

    CLIUsageLog::writeConfig(CLILogConfig { true }, container);
    ASSERT_EQ(deid(paths).exitCode, 0);
    const auto records = CLIUsageLog::loadRecords(container);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, CLICommandKind::deid);
    EXPECT_TRUE(records[0].entityCounts.isEmpty());
}
