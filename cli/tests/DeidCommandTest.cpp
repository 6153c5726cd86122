/*
 * Runs the built tool as a process of its own with `--deid` and judges it by its exit code, its
 * two output streams and the files it leaves. DICOM inputs are written as text dumps and converted
 * by dump2dcm, while EDF inputs are put together here field by field. Each test gets a fresh
 * temporary folder, which holds its files and also serves as the tool's data folder.
 */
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
    // Stays -1 when the program did not start, crashed or ran out of time. No test expects that
    // value, so such a run fails the exit code check.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Waits for the program to end before its output is read. An empty environment leaves the child
// with the test's own, which is how the DICOM converters are run.
ToolRun runProgram(const QString& program, const QStringList& args, const QProcessEnvironment& environment = {})
{
    QProcess process;
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    // A program that reads standard input meets its end at once instead of waiting for the
    // terminal.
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
    // A failed ASSERT in here keeps the test body from running, so the tests can count on
    // study.dcm being there.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The date, name, patient number, study text and instance UID are the values the first
        // test searches for in the written copy.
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
        // The environment given to a process replaces the inherited one as a whole, so it starts
        // as a copy of the system's and changes one entry.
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
    // Read before the run, so that the comparison further down shows whether the tool touched its
    // input.
    const QByteArray input = fileBytes(path("study.dcm"));
    const ToolRun run = deid({ path("study.dcm"), path("study-deid.dcm") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QStringList lines = QString::fromUtf8(run.out).split('\n', Qt::SkipEmptyParts);
    // Three lines are expected, but the text of the middle one is left open.
    ASSERT_EQ(lines.size(), 3) << run.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith("DICOM: applied the basic confidentiality profile")) << lines[0].toStdString();
    EXPECT_EQ(lines[2],
        "Not modified: the pixel data, which is not read for text burned into the image (the file does not declare "
        "any). Review before sharing.");
    EXPECT_EQ(fileBytes(path("study.dcm")), input);

    // The copy must still parse as DICOM. Otherwise a damaged file could pass the search below
    // simply by lacking the values.
    const ToolRun listing = runProgram("dcmdump", { "-E", path("study-deid.dcm") });
    ASSERT_EQ(listing.exitCode, 0);
    // Searches the bytes of the whole file, so a value left behind in another element would be
    // found as well.
    for (const char* gone : { "Doe^John", "PID998877", "20240101", "Chest study", "1.2.826.0.1.3680043.2.1143.9" })
        EXPECT_FALSE(fileBytes(path("study-deid.dcm")).contains(gone)) << gone;
}

// Texts the profile keeps are read by the detectors: an e-mail address in the
// manufacturer's name empties it, a name in an EDF+ annotation is replaced.
TEST_F(DeidCommandTest, ReadsTheTextsTheFormatsKeep)
{
    writeFileBytes(path("kept.dump"),
        "(0008,0016) UI =SecondaryCaptureImageStorage\n"
        "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.10]\n"
        "(0008,0070) LO [Scanner of marisol.delgado@example.com]\n"
        "(0008,1090) LO [Model 7]\n");
    ASSERT_EQ(runProgram("dump2dcm", { path("kept.dump"), path("kept.dcm") }).exitCode, 0);
    ASSERT_EQ(deid({ path("kept.dcm"), path("kept-deid.dcm") }).exitCode, 0);
    const QByteArray dicom = fileBytes(path("kept-deid.dcm"));
    EXPECT_FALSE(dicom.contains("example.com"));
    // The model name holds nothing to redact. It shows that the manufacturer was emptied for its
    // content and not because every kept text is.
    EXPECT_TRUE(dicom.contains("Model 7"));

    // Pads with spaces and, through the last argument, also cuts, so a field comes out at exactly
    // its width and the ones after it keep their offsets.
    auto field = [](const QByteArray& text, int width) { return text.leftJustified(width, ' ', true); };
    // The fixed part of the header is 256 bytes and every signal adds 256 more, so two signals
    // give the 768 written in the header size field.
    QByteArray edf = field("0", 8) + field("X X X X", 80) + field("Startdate X X X X", 80) + "04.03.24" + "10.20.30"
        + field("768", 8) + field("EDF+C", 44) + field("1", 8) + field("1", 8) + field("2", 4);
    // The signal fields are grouped by field, not by signal: both labels, then both transducers,
    // and so on. The two sample counts are 4 and 60, and the last 64 bytes are the reserved 32 of
    // each signal.
    edf += field("EEG Fpz-Cz", 16) + field("EDF Annotations", 16) + field("AgAgCl", 80) + field("", 80) + field("uV", 8)
        + field("", 8) + field("-3200", 8) + field("-1", 8) + field("3200", 8) + field("1", 8) + field("-32768", 8)
        + field("-32768", 8) + field("32767", 8) + field("32767", 8) + field("HP:0.1Hz", 80) + field("", 80)
        + field("4", 8) + field("60", 8) + field("", 64);
    // One data record with two bytes a sample: 4 samples make 8 bytes and the 60 of the annotation
    // signal make 120. The length 51 is given because the text holds a zero byte, where a plain
    // string would end. The padding supplies the zero that closes the second annotation.
    edf += QByteArray(8, '\x01')
        + QByteArray("+0\x14\x14\0+0.5\x14Patient Marisol Delgado, SSN 123-45-6789\x14\0", 51).leftJustified(120, '\0');
    writeFileBytes(path("night.edf"), edf);
    const ToolRun run = deid({ path("night.edf"), path("night-deid.edf") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QByteArray out = fileBytes(path("night-deid.edf"));
    // The header states sizes and sample counts, so a replaced annotation has to fit the room of
    // the old one.
    ASSERT_EQ(out.size(), edf.size());
    for (const char* gone : { "Marisol", "Delgado", "123-45-6789" })
        EXPECT_FALSE(out.contains(gone)) << gone;
    // The onset, its separator and the word before the name must survive, so the annotation was
    // edited and not blanked.
    EXPECT_TRUE(out.contains("+0.5\x14Patient [")) << "the annotation list stays";
}

// A device or a pipe is never read; an output that is the input is refused
// before anything is written.
TEST_F(DeidCommandTest, RefusesNonRegularInputAndReplacingTheInput)
{
    // The device has no end. A tool that tried to read it all would run into the time limit and
    // give -1 instead of 1.
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.dcm")));
    const ToolRun zero = deid({ path("zero.dcm"), path("out.dcm") });
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_TRUE(zero.err.contains("is not a regular file")) << zero.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.dcm")));

    const QByteArray input = fileBytes(path("study.dcm"));
    ASSERT_TRUE(QFile::link(path("study.dcm"), path("link.dcm")));
    // The second output is a link that leads back to the input, so comparing the two path names
    // would not be enough to refuse it.
    for (const char* output : { "study.dcm", "link.dcm" }) {
        const ToolRun same = deid({ path("study.dcm"), path(output) });
        EXPECT_EQ(same.exitCode, 1) << output;
        EXPECT_TRUE(same.err.contains("is the input file itself")) << same.err.toStdString();
        EXPECT_EQ(fileBytes(path("study.dcm")), input);
    }
}

TEST_F(DeidCommandTest, RecognisesFilesByContentWhenTheExtensionSaysNothing)
{
    // Without an extension the name gives no hint, and the output name has none either.
    QFile::copy(path("study.dcm"), path("study"));
    ASSERT_EQ(deid({ path("study"), path("out-dicom") }).exitCode, 0);
    EXPECT_FALSE(fileBytes(path("out-dicom")).contains("Doe^John"));
    // A DICOM file named .edf is read as DICOM.
    QFile::copy(path("study.dcm"), path("renamed.edf"));
    const ToolRun renamed = deid({ path("renamed.edf"), path("renamed-deid.edf") });
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err.toStdString();
    EXPECT_TRUE(renamed.out.startsWith("DICOM:"));
    EXPECT_FALSE(fileBytes(path("renamed-deid.edf")).contains("Doe^John"));

    auto field = [](const QByteArray& text, int width) { return text.leftJustified(width, ' ', true); };
    // One signal makes the header 256 + 256 = 512 bytes. Its two samples of two bytes are the four
    // bytes at the end.
    const QByteArray edf = field("0", 8) + field("Patient X", 80) + field("Recording Y", 80) + "01.02.24" + "10.20.30"
        + field("512", 8) + field("", 44) + field("1", 8) + field("1", 8) + field("1", 4) + field("EEG", 16)
        + field("", 80) + field("uV", 8) + field("-1", 8) + field("1", 8) + field("-1", 8) + field("1", 8)
        + field("", 80) + field("2", 8) + field("", 32) + "\x01\x02\x03\x04";
    writeFileBytes(path("notes.txt"), edf);
    const ToolRun run = deid({ path("notes.txt"), path("notes-deid.txt") });
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.startsWith("EDF: cleared the patient and recording identification"));
    const QByteArray out = fileBytes(path("notes-deid.txt"));
    // Skips the 8 bytes of the version field. The two identifications of 80 bytes come back as 160
    // spaces, then 01.02.24 and 10.20.30 have become 01.01.85 and 00.00.00, which follow each
    // other without a gap.
    EXPECT_EQ(out.mid(8, 176), QByteArray(160, ' ') + "01.01.8500.00.00");
    // The samples are the recording itself and must come through unchanged.
    EXPECT_TRUE(out.endsWith("\x01\x02\x03\x04"));
}

TEST_F(DeidCommandTest, RefusedInputFailsAndWritesNothing)
{
    // The same study in big-endian byte order, which is a proper DICOM file but not one the tool
    // accepts.
    ASSERT_EQ(runProgram("dcmconv", { "+tb", path("study.dcm"), path("big-endian.dcm") }).exitCode, 0);
    const QByteArray study = fileBytes(path("study.dcm"));
    // Three bytes short, so the last element ends before its stated length.
    writeFileBytes(path("truncated.dcm"), study.left(study.size() - 3));
    // One byte less than the 256 of the fixed EDF header.
    writeFileBytes(path("short.edf"), QByteArray(255, '0'));
    writeFileBytes(path("plain.txt"), "Patient John Doe, born 1970-01-31\n");
    // Ten lines of 36 characters make 360 bytes, more than a fixed header, and the text starts
    // with the 0 of an EDF version field. Neither the length nor the first character is enough to
    // tell it from a recording.
    writeFileBytes(path("note.edf"), QByteArray("0 Patient John Doe, born 1970-01-31\n").repeated(10));
    for (const char* name : { "big-endian.dcm", "truncated.dcm", "short.edf", "plain.txt", "note.edf" }) {
        // The rounds share one output path, so a file left by any of them would show in the check
        // at the end of its round.
        const ToolRun run = deid({ path(name), path("out.dcm") });
        EXPECT_EQ(run.exitCode, 1) << name;
        EXPECT_TRUE(run.err.startsWith("veilbrook: Not a supported file:")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(QFile::exists(path("out.dcm"))) << name;
    }

    // An existing file at the output path is left as it was.
    writeFileBytes(path("keep.dcm"), "previous contents");
    // The refusal has to come before the output is opened for writing, or the old contents would
    // be lost.
    EXPECT_EQ(deid({ path("plain.txt"), path("keep.dcm") }).exitCode, 1);
    EXPECT_EQ(fileBytes(path("keep.dcm")), "previous contents");
}

TEST_F(DeidCommandTest, ReportsUnreadableInputAndFailedWrites)
{
    const ToolRun missing = deid({ path("no-such.dcm"), path("out.dcm") });
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.startsWith("veilbrook: Couldn't read the file")) << missing.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("out.dcm")));

    // The input is good here and the output folder does not exist, so the run gets as far as
    // saving.
    const ToolRun unwritable = deid({ path("study.dcm"), path("no-such-folder/out.dcm") });
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_TRUE(unwritable.err.startsWith("veilbrook: Save failed:")) << unwritable.err.toStdString();
    // The summary tells of a written copy, so it must not appear when saving failed.
    EXPECT_TRUE(unwritable.out.isEmpty());
    // Hidden files are listed too, as a temporary file may have a name that starts with a dot.
    // Folders are left out, so a data folder does not disturb the comparison.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
        (QStringList { "study.dcm", "study.dump" })); // no temporary left behind
}

TEST_F(DeidCommandTest, WrongNumberOfPathsPrintsUsage)
{
    // No path, one path and three paths: the form takes exactly two. Status 2 keeps wrong
    // arguments apart from the 1 of a run that failed.
    for (const QStringList& paths : { QStringList {}, QStringList { path("study.dcm") },
             QStringList { path("study.dcm"), path("a"), path("b") } }) {
        const ToolRun run = deid(paths);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("usage: veilbrook"));
    }
}

TEST_F(DeidCommandTest, LogsTheRunOnlyWhileLoggingIsOn)
{
    // Lies inside the data folder that toolEnvironment() names, so the test and the tool work on
    // the same log.
    const QString container = path("data/") + CLIUsageLog::groupID;
    QDir().mkpath(container);
    const QStringList paths { path("study.dcm"), path("out.dcm") };

    // There is no configuration yet, which counts as logging being off. The run itself still
    // succeeds.
    ASSERT_EQ(deid(paths).exitCode, 0);
    EXPECT_TRUE(CLIUsageLog::loadRecords(container).empty());

    CLIUsageLog::writeConfig(CLILogConfig { true }, container);
    ASSERT_EQ(deid(paths).exitCode, 0);
    const auto records = CLIUsageLog::loadRecords(container);
    // Exactly one record after two runs: the first run was not logged afterwards either.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].command, CLICommandKind::deid);
    // This form records that it ran but no counts of what it found.
    EXPECT_TRUE(records[0].entityCounts.isEmpty());
}
