/*
 * Drives MedicalFileDeid::run with scripted dialogs in place of windows, then checks which dialogs
 * were asked for, in what order and with what texts, and which files are left on disk. A test puts
 * its answers into FakeDialogs, calls run, and reads the recorded calls back. The fixture makes a
 * DICOM file with the dump2dcm tool, so DCMTK's command-line tools must be on the PATH, while EDF
 * files are put together field by field in helpers. Recorded calls pile up from one run to the
 * next, so a test that runs the command again clears them first.
 */
#include "Documents/MedicalFileDeid.h"

#include "VeilbrookTestSupport/FileFixtureSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <utility>

using namespace veilbrook;
using veilbrook::test::fileBytes;
using veilbrook::test::writeFileBytes;

namespace {

// Records every question and answers from a script.
class FakeDialogs : public MedicalFileDialogs {
public:
    struct Call {
        QString kind; // "alert", "open", "save"
        QString message;
        QString text; // informative text, or the proposed path
        QStringList options; // buttons or name filters
    };

    int alert(const QString& message, const QString& informativeText, const QStringList& buttons) override
    {
        // Recorded before the answer is looked up, so a question without a scripted answer still
        // shows in calls.
        calls.push_back({ "alert", message, informativeText, buttons });
        // With nothing scripted the answer is 0, the first button, which is Continue on the scope
        // alert. Tests that want to get past that alert therefore leave alertAnswers empty.
        if (alertAnswers.empty())
            return 0;
        const int answer = alertAnswers.front();
        alertAnswers.pop_front();
        return answer;
    }
    std::optional<QString> chooseFile(const QString& message, const QStringList& nameFilters) override
    {
        calls.push_back({ "open", message, {}, nameFilters });
        // Not used up by the call, unlike the alert answers: later runs get the same path until a
        // test changes it. An unset value stands for a cancelled panel.
        return fileAnswer;
    }
    std::optional<QString> chooseSaveLocation(const QString& message, const QString& proposedPath) override
    {
        calls.push_back({ "save", message, proposedPath, {} });
        return saveAnswer;
    }

    QStringList kinds() const
    {
        QStringList out;
        for (const auto& call : calls)
            out << call.kind;
        return out;
    }
    // Needs at least one recorded call, as back() on an empty vector is undefined. The reference
    // is good until the next call is recorded or calls is cleared.
    const Call& last() const { return calls.back(); }

    std::deque<int> alertAnswers;
    std::optional<QString> fileAnswer;
    std::optional<QString> saveAnswer;
    std::vector<Call> calls;
};

// A plain EDF file of one signal and one record of 4 samples; `size` cuts it.
QByteArray edfHeader(int size = -1)
{
    // Pads with spaces to the fixed width and cuts what is longer, so one long value cannot shift
    // the fields after it.
    auto field = [](const QByteArray& text, int width) { return text.leftJustified(width, ' ', true); };
    // The first ten fields make up 256 bytes (8 + 80 + 80 + 8 + 8 + 8 + 44 + 8 + 8 + 4) and the
    // one signal's fields another 256, which is the 512 written as the header length. The last 8
    // bytes are the record: 4 samples of 2 bytes.
    QByteArray data = "0       " + field("MCH-0234567 F 02-MAY-1951 Haagse_Harry", 80)
        + field("Startdate 02-MAR-2002 PSG-1234/2002 NN Telemetry03", 80) + "02.03.02" + "10.20.30" + field("512", 8)
        + field("", 44) + field("1", 8) + field("1", 8) + field("1", 4) + field("EEG Fpz-Cz", 16)
        + field("AgAgCl electrode", 80) + field("uV", 8) + field("-3200", 8) + field("3200", 8) + field("-32768", 8)
        + field("32767", 8) + field("HP:0.1Hz", 80) + field("4", 8) + field("", 32)
        + "\x01\x02\x03\x04\x05\x06\x07\x08";
    // A negative size keeps the full 520 bytes.
    return size < 0 ? data : data.left(size);
}

// An EDF+ recording of one signal labelled `label` and the annotations, whose header names no one: the patient
// is named only in the annotation `annotation`.
QByteArray annotatedRecording(const QByteArray& label, const QByteArray& annotation)
{
    auto field = [](const QByteArray& text, int width) { return text.leftJustified(width, ' ', true); };
    // 768 is 256 bytes of fixed header plus 256 for each of the 2 signals.
    QByteArray edf = field("0", 8) + field("X X X X", 80) + field("Startdate X X X X", 80) + "04.03.24" + "10.20.30"
        + field("768", 8) + field("EDF+C", 44) + field("1", 8) + field("1", 8) + field("2", 4);
    // EDF stores signal headers field by field, not signal by signal: both labels, then both
    // transducers, and so on. The first label is thus at byte 256, the second at 272 and the first
    // transducer at 288.
    edf += field(label, 16) + field("EDF Annotations", 16) + field("AgAgCl electrode", 80) + field("", 80)
        + field("uV", 8) + field("", 8) + field("-3200", 8) + field("-1", 8) + field("3200", 8) + field("1", 8)
        + field("-32768", 8) + field("-32768", 8) + field("32767", 8) + field("32767", 8) + field("HP:0.1Hz", 80)
        + field("", 80) + field("4", 8) + field("60", 8) + field("", 64);
    // The data record is 8 bytes for 4 samples and 120 bytes for the 60 samples of the annotation
    // signal. The first entry, +0 with an empty text, is the time stamp EDF+ asks for in a record;
    // the second holds the annotation at 0.5 seconds. leftJustified pads here but does not cut, so
    // an annotation over 108 bytes would make the record too long.
    return edf + QByteArray(8, '\x01')
        + (QByteArray("+0\x14\x14", 4) + '\0' + "+0.5\x14" + annotation + '\x14' + '\0').leftJustified(120, '\0');
}

// The texts of an EDF recording are redacted as the command-line tool redacts them.
const QStringList edfSummary {
    QStringLiteral("EDF: cleared the patient and recording identification, set the start date and time to 01.01.85 "
                   "00.00.00 and cleared the reserved fields."),
    QStringLiteral("Signal labels, transducers, units and filters were checked for identifiers, and 0 annotation "
                   "text(s) redacted; signal data unchanged."),
};

class MedicalFileDeidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without
        // its DICOM file.
        ASSERT_TRUE(dir.isValid());
        writeFileBytes(path("study.dump"),
            "(0008,0016) UI =SecondaryCaptureImageStorage\n"
            "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.9]\n"
            "(0010,0010) PN [Doe^John]\n"
            "(0010,0030) DA [19700131]\n");
        QProcess tool;
        // Turns the text dump into a binary DICOM file. The upper-case extension lets the tests
        // see that proposed names keep the case of the source.
        tool.start("dump2dcm", { path("study.dump"), path("scan.DCM") });
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(tool.exitCode(), 0);
        // Kept to compare with the source after a run and to make a copy under another name.
        dicom = fileBytes(path("scan.DCM"));
    }

    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    QByteArray dicom;
    FakeDialogs dialogs;
};

// The text expected in the closing alert: the summary paragraphs, then scope and disclaimer, with
// a blank line between them.
QString doneText(const QStringList& summary)
{
    return summary.join("\n\n") + "\n\n" + MedicalFileDeid::scopeParagraph() + "\n\n"
        + MedicalFileDeid::disclaimerParagraph();
}

} // namespace

TEST_F(MedicalFileDeidTest, CancellingTheScopeAlertShowsNoPanel)
{
    // 1 is the index of Cancel. A file is scripted all the same, so a panel opened by mistake
    // would be answered and show up in kinds().
    dialogs.alertAnswers = { 1 };
    dialogs.fileAnswer = path("scan.DCM");
    MedicalFileDeid::run(dialogs);
    ASSERT_EQ(dialogs.kinds(), QStringList { "alert" });
    // Refers into calls, so it must not be used after the clear() below.
    const auto& scope = dialogs.calls[0];
    EXPECT_EQ(scope.message, "Header-only de-identification");
    EXPECT_EQ(scope.options, (QStringList { "Continue", "Cancel" }));
    EXPECT_EQ(scope.text, MedicalFileDeid::scopeParagraph() + "\n\n" + MedicalFileDeid::disclaimerParagraph());
    EXPECT_TRUE(scope.text.startsWith("This clears header/metadata fields only"));

    dialogs.calls.clear();
    dialogs.alertAnswers = { -1 }; // dismissed
    MedicalFileDeid::run(dialogs);
    EXPECT_EQ(dialogs.kinds(), QStringList { "alert" });
}

TEST_F(MedicalFileDeidTest, DeidentifiesAndSavesWhereTheUserChose)
{
    // No alert answer is scripted, so the scope alert gets 0 and the run goes on.
    dialogs.fileAnswer = path("scan.DCM");
    dialogs.saveAnswer = path("shared.dcm");
    MedicalFileDeid::run(dialogs);

    ASSERT_EQ(dialogs.kinds(), (QStringList { "alert", "open", "save", "alert" }));
    EXPECT_EQ(dialogs.calls[1].message, "Choose a DICOM (.dcm) or EDF (.edf) file to de-identify.");
    EXPECT_TRUE(dialogs.calls[1].options.last().contains("(*)"));
    EXPECT_EQ(dialogs.calls[2].message, "Save the de-identified file.");
    EXPECT_EQ(dialogs.calls[2].text, path("scan-deid.DCM"));

    // Each run gives the file new UIDs of its own, so the copies differ there.
    const auto expected = FileDeidentifier::deidentify(dicom, FileDeidentifier::Format::dicom);
    ASSERT_TRUE(expected.has_value());
    // A DICOM file starts with a 128-byte preamble followed by the letters DICM.
    EXPECT_EQ(fileBytes(path("shared.dcm")).mid(128, 4), "DICM");
    EXPECT_FALSE(fileBytes(path("shared.dcm")).contains("Doe^John"));
    EXPECT_EQ(fileBytes(path("scan.DCM")), dicom);

    EXPECT_EQ(dialogs.last().message, "De-identified");
    EXPECT_TRUE(dialogs.last().options.isEmpty());
    EXPECT_EQ(dialogs.last().text, doneText(expected->summary));
    EXPECT_TRUE(
        dialogs.last().text.startsWith(expected->summary.join("\n\n") + "\n\n" + MedicalFileDeid::scopeParagraph()));
}

TEST_F(MedicalFileDeidTest, ProposesTheSourceNameWithDeid)
{
    writeFileBytes(path("study"), dicom);
    writeFileBytes(path("recording"), edfHeader());
    writeFileBytes(path("notes.txt"), edfHeader());
    writeFileBytes(path("night.EDF"), edfHeader());
    // An extension is kept as it is spelled; a name without one gets .dicom or .edf according to
    // the content. notes.txt holds EDF data yet keeps .txt.
    const std::vector<std::pair<QString, QString>> cases {
        { "scan.DCM", "scan-deid.DCM" },
        { "study", "study-deid.dicom" },
        { "recording", "recording-deid.edf" },
        { "notes.txt", "notes-deid.txt" },
        { "night.EDF", "night-deid.EDF" },
    };
    for (const auto& [input, proposed] : cases) {
        dialogs.calls.clear();
        dialogs.fileAnswer = path(input);
        dialogs.saveAnswer = std::nullopt; // cancelled: nothing is written
        MedicalFileDeid::run(dialogs);
        ASSERT_EQ(dialogs.kinds(), (QStringList { "alert", "open", "save" })) << input.toStdString();
        EXPECT_EQ(dialogs.last().text, path(proposed));
    }
    // Four files written here plus study.dump and scan.DCM from SetUp: the cancelled saves added
    // nothing.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 6);
}

TEST_F(MedicalFileDeidTest, TreatsATextFileHoldingAnEDFHeaderAsEDF)
{
    writeFileBytes(path("notes.txt"), edfHeader());
    dialogs.fileAnswer = path("notes.txt");
    dialogs.saveAnswer = path("notes-deid.txt");
    MedicalFileDeid::run(dialogs);
    EXPECT_EQ(dialogs.last().text, doneText(edfSummary));
    // Bytes 8 to 167 are the patient and recording identification, two fields of 80.
    EXPECT_EQ(fileBytes(path("notes-deid.txt")).mid(8, 160), QByteArray(160, ' '));
}

TEST_F(MedicalFileDeidTest, ANameInAnEDFRecordingsAnnotationsIsCoveredInItsSignalLabels)
{
    // The label holds the surname alone, next to the electrode, while the annotation has surname
    // and given name together. Covering the label thus depends on what was found in the
    // annotation.
    const QByteArray recording = annotatedRecording("EEG O2-Quennell", "Lights off. Quennell, Rosalind asleep");
    writeFileBytes(path("night.edf"), recording);
    dialogs.fileAnswer = path("night.edf");
    dialogs.saveAnswer = path("night-deid.edf");
    MedicalFileDeid::run(dialogs);
    ASSERT_EQ(dialogs.last().message, "De-identified") << dialogs.last().text.toStdString();
    const QByteArray out = fileBytes(path("night-deid.edf"));
    EXPECT_FALSE(out.toLower().contains("quennell")) << out.toStdString();
    EXPECT_FALSE(out.toLower().contains("rosalind")) << out.toStdString();
    // The label keeps its field, and the file its length.
    ASSERT_EQ(out.size(), recording.size());
    EXPECT_TRUE(out.mid(256, 16).startsWith("EEG O2-")) << out.mid(256, 16).toStdString();
    // The electrode's chemistry is no name.
    EXPECT_EQ(out.mid(288, 16), "AgAgCl electrode");
    EXPECT_TRUE(dialogs.last().text.contains("1 annotation text(s) redacted")) << dialogs.last().text.toStdString();
}

TEST_F(MedicalFileDeidTest, UnsupportedFilesEndWithOneAlert)
{
    // One byte short of the 256-byte fixed header.
    writeFileBytes(path("x.edf"), edfHeader(255));
    writeFileBytes(path("plain.txt"), "Patient John Doe\n");
    QProcess tool;
    // +tb makes dcmconv write the data set in a big-endian transfer syntax, which the command does
    // not support.
    tool.start("dcmconv", { "+tb", path("scan.DCM"), path("big.dcm") });
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0);

    for (const char* name : { "x.edf", "plain.txt", "big.dcm" }) {
        dialogs.calls.clear();
        dialogs.fileAnswer = path(name);
        dialogs.saveAnswer = path("out.dcm");
        MedicalFileDeid::run(dialogs);
        // No save panel in between: the file is refused before a place to save is asked for, so
        // out.dcm is not made.
        ASSERT_EQ(dialogs.kinds(), (QStringList { "alert", "open", "alert" })) << name;
        EXPECT_EQ(dialogs.last().message, "Not a supported file");
        // The reader's own reason where it has one.
        if (QByteArray(name) == "plain.txt")
            EXPECT_EQ(dialogs.last().text, "This isn't a DICOM or EDF file, or its structure isn't recognised.");
        else
            EXPECT_TRUE(dialogs.last().text.endsWith('.') && dialogs.last().text.at(0).isUpper())
                << dialogs.last().text.toStdString();
        EXPECT_FALSE(QFile::exists(path("out.dcm")));
    }
}

TEST_F(MedicalFileDeidTest, UnreadableFileEndsWithOneAlert)
{
    // A device never ends: it is refused before anything is read.
    ASSERT_TRUE(QFile::link("/dev/zero", path("zero.dcm")));
    // What stands at the path decides the reason: nothing there gives the locked-or-unreadable
    // text, while a folder or a device gives the other one.
    const std::pair<QString, QString> cases[] = {
        { path("missing.dcm"), "It may be locked or unreadable." },
        { dir.path(), "It isn't a regular file." },
        { path("zero.dcm"), "It isn't a regular file." },
    };
    for (const auto& [chosen, why] : cases) {
        dialogs.calls.clear();
        dialogs.fileAnswer = chosen;
        MedicalFileDeid::run(dialogs);
        ASSERT_EQ(dialogs.kinds(), (QStringList { "alert", "open", "alert" }));
        EXPECT_EQ(dialogs.last().message, "Couldn't read the file");
        EXPECT_EQ(dialogs.last().text, why) << chosen.toStdString();
    }
}

TEST_F(MedicalFileDeidTest, CancelledOpenPanelEndsSilently)
{
    dialogs.fileAnswer = std::nullopt;
    MedicalFileDeid::run(dialogs);
    // There is no closing alert, since a cancelled panel is not reported as an error.
    EXPECT_EQ(dialogs.kinds(), (QStringList { "alert", "open" }));
}

TEST_F(MedicalFileDeidTest, FailedSaveIsReportedAndKeepsTheExistingFile)
{
    dialogs.fileAnswer = path("scan.DCM");
    // The parent folder does not exist, so nothing can be created at this path.
    dialogs.saveAnswer = path("no-such-folder/scan-deid.DCM");
    MedicalFileDeid::run(dialogs);
    EXPECT_EQ(dialogs.kinds(), (QStringList { "alert", "open", "save", "alert" }));
    EXPECT_EQ(dialogs.last().message, "Save failed");
    EXPECT_FALSE(dialogs.last().text.isEmpty());

    // Saving over a folder fails without touching it.
    QDir().mkdir(path("folder.dcm"));
    // A file inside shows whether the failed save replaced or emptied the folder.
    writeFileBytes(path("folder.dcm/inside"), "kept");
    dialogs.calls.clear();
    // fileAnswer is still scan.DCM from above; only the save location changes.
    dialogs.saveAnswer = path("folder.dcm");
    MedicalFileDeid::run(dialogs);
    EXPECT_EQ(dialogs.last().message, "Save failed");
    EXPECT_EQ(fileBytes(path("folder.dcm/inside")), "kept");
}
