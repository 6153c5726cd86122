/*
 * Checks that de-identifying a DICOM or EDF file takes one invented person out of the places where
 * text can stand, while the file stays readable and its signals or pixels stay as they were. Small
 * builders put the inputs together byte by byte, and DCMTK tools supply further DICOM files and
 * read the results back. Most tests run the same path: build a file, call deidentify, search the
 * raw output for the person, then look at single fields. Other tests damage the input and check
 * the reason given for refusing it.
 */
#include "VeilbrookKit/FileDeidentifier.h"

#include "Support/MedicalFixtureSupport.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using namespace veilbrook;
using namespace veilbrook::testing;
using Format = FileDeidentifier::Format;

namespace {

// Transfer syntax UIDs from the DICOM standard. The one in the file meta group tells how the data
// set after it is encoded: explicit headers carry a two-letter value type, implicit ones leave it
// to the reader's dictionary.
const QByteArray explicitLE = "1.2.840.10008.1.2.1";
const QByteArray implicitLE = "1.2.840.10008.1.2";

// One invented person, written into every place the formats keep text.
const char* const personValues[] = { "Delgado", "Marisol", "123-45-6789", "555-0123", "marisol.delgado@example.com",
    "MRN4471", "19610304", "1961", "Elm Street", "Ruiz" };

// A text road that finds the person's identifiers, as the detectors would.
QStringList fakeRoad(const QStringList& texts)
{
    // One text goes out for each text that comes in, in the same order, so a caller can match
    // results to inputs by position.
    QStringList out;
    for (QString text : texts) {
        // The order of the values matters: "19610304" comes before "1961", so a birth date turns
        // into one "[ID]" and not into "[ID]0304".
        for (const char* value : personValues)
            text.replace(QString::fromLatin1(value), QStringLiteral("[ID]"));
        out.append(text);
    }
    return out;
}

// A fixed key makes the new UIDs the same on each run, so two results for the same input can be
// compared byte for byte.
FileDeidentifier::Options roadOptions()
{
    FileDeidentifier::Options options;
    options.redactTexts = fakeRoad;
    options.uidKey = QByteArray(32, 'k');
    return options;
}

// Searches the raw bytes and not parsed elements, so a value is found even where a DICOM or EDF
// reader would not show it. The match is case-sensitive.
void expectNoPersonValue(const QByteArray& data)
{
    for (const char* value : personValues)
        EXPECT_FALSE(data.contains(value)) << value;
}

// The reason of a refusal, or an empty string when the file was accepted.
std::string refusal(const QByteArray& data, Format format, const FileDeidentifier::Options& options = {})
{
    // The overload that takes options throws with the reason, while the one without them gives an
    // empty optional. This helper passes options even when they are the defaults, so that there is
    // a reason to return. Other exception types are not caught and fail the test.
    try {
        FileDeidentifier::deidentify(data, format, options);
        return {};
    } catch (const DeidentificationError& e) {
        return e.what();
    }
}

// The dcmdump line of an element at the top level, or an empty string.
QString topLevelLine(const QByteArray& listing, std::uint32_t tag)
{
    // Builds the tag as dcmdump prints it, four lower-case hex digits on each side: 0x0008103E
    // becomes "(0008,103e)".
    const QString prefix
        = QStringLiteral("(%1,%2)").arg(tag >> 16, 4, 16, QLatin1Char('0')).arg(tag & 0xFFFF, 4, 16, QLatin1Char('0'));
    // dcmdump indents what lies inside a sequence, so a prefix at the very start of the line
    // matches top-level elements only.
    for (const QString& line : QString::fromLatin1(listing).split('\n'))
        if (line.startsWith(prefix))
            return line;
    return {};
}

// The length 0xFFFFFFFF stands for "undefined" in DICOM: the sequence ends at its delimiter and
// not after a count of bytes, so both closing marks are needed.
QByteArray sequence(std::uint32_t tag, const QByteArray& itemBody)
{
    return explicitHeader(tag, "SQ", 0xFFFFFFFF) + itemHeader() + itemBody + itemDelimiter() + sequenceDelimiter();
}

// A file holding the person's identifiers in the preamble, the file meta
// group, UIDs made of the record number and birth date, the descriptions and
// comments, structured-report content, a private group, an overlay and an
// attribute this reader has no dictionary entry for.
QByteArray hostileDicom()
{
    QByteArray preamble = QByteArray("Delgado MRN4471 ").leftJustified(128, ' ');
    // The first value begins with a NUL, so its length is given; without it the byte array would
    // come out empty. The group starts at (0002,0001) with no group length element, so its end
    // shows only in the change of group number.
    QByteArray meta = explicitElement(0x00020001, "OB", QByteArray("\x00\x01", 2))
        + explicitElement(0x00020002, "UI", "1.2.840.10008.5.1.4.1.1.7")
        + explicitElement(0x00020003, "UI", "1.2.3.4471.19610304") + explicitElement(0x00020010, "UI", explicitLE)
        + explicitElement(0x00020012, "UI", "1.2.3.4") + explicitElement(0x00020013, "SH", "Delgado ")
        + explicitElement(0x00020016, "AE", "MRN4471 ");
    QByteArray file = preamble + "DICM" + meta;
    file += explicitElement(0x00080016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    // The same UID stands in the meta group above and in the sequence below. The profile test uses
    // this to check that one old UID gets one new UID wherever it occurs.
    file += explicitElement(0x00080018, "UI", "1.2.3.4471.19610304");
    file += explicitElement(0x0008002A, "DT", "19610304101010");
    // The profile does not cover the manufacturer, so only a text road can find the address in it.
    file += explicitElement(0x00080070, "LO", "Acme for marisol.delgado@example.com");
    file += explicitElement(0x00081010, "SH", "Delgado ws ");
    file += explicitElement(0x00081030, "LO", "Delgado chest");
    file += explicitElement(0x0008103E, "LO", "Series Marisol ");
    // A person inside a sequence the profile walks.
    file += sequence(0x00081140,
        explicitElement(0x00081155, "UI", "1.2.3.4471.19610304") + explicitElement(0x00700084, "PN", "Ruiz^Ana")
            + explicitElement(0x00189999, "PN", "Delgado^M "));
    file += explicitElement(0x00100010, "PN", "Delgado^Marisol ");
    file += explicitElement(0x00100020, "LO", "MRN4471 ");
    file += explicitElement(0x00100030, "DA", "19610304");
    file += explicitElement(0x00101060, "PN", "Ruiz^Ana");
    file += explicitElement(0x00101090, "LO", "MRN4471 ");
    file += explicitElement(0x001021B0, "LT", "SSN 123-45-6789 ");
    file += explicitElement(0x00181030, "LO", "Delgado protocol");
    file += explicitElement(0x00184000, "LT", "Call 555-0123");
    file += explicitElement(0x0020000D, "UI", "1.2.3.4471.1");
    file += explicitElement(0x00204000, "LT", "Lives on Elm Street");
    // Odd group numbers are private in DICOM. This file has four such elements, two in group 0021
    // and one each in 0043 and 0045, and the summary is checked for that count.
    file += explicitElement(0x00210010, "LO", "ACME 1.0");
    file += explicitElement(0x00211010, "LO", "Delgado private");
    file += explicitElement(0x00280301, "CS", "NO");
    file += explicitElement(0x00321032, "PN", "Ruiz^Dr ");
    file += explicitElement(0x00380010, "LO", "MRN4471 ");
    // Structured-report content.
    file += sequence(0x0040A730,
        explicitElement(0x0040A123, "PN", "Delgado^Marisol ") + explicitElement(0x0040A160, "UT", "Marisol fell"));
    file += explicitElement(0x00431001, "UN", "Delgado unknown");
    file += explicitElement(0x00450010, "UN", "Delgado unknown");
    // An attribute the dictionary here does not name, written as UN.
    file += explicitElement(0x00761234, "UN", "Delgado??");
    file += explicitElement(0x60000022, "LO", "Delgado overlay");
    file += explicitElement(0x60003000, "OW", QByteArray(8, '\x01'));
    // Sixteen equal bytes, easy to find again in the output, show whether the pixel data came
    // through.
    file += explicitElement(0x7FE00010, "OW", QByteArray(16, '\x02'));
    return file;
}

} // namespace

TEST(FileDeidentifier, FormatComesFromTheExtensionOnly)
{
    // The letter case of the extension does not count, and only the last extension is looked at,
    // so "archive.dcm.gz" is no DICOM name. A name without a known extension gives no format.
    const std::vector<std::pair<QString, std::optional<Format>>> cases {
        { "/data/scan.dcm", Format::dicom },
        { "/data/scan.DCM", Format::dicom },
        { "study.Dicom", Format::dicom },
        { "eeg.edf", Format::edf },
        { "EEG.EDF", Format::edf },
        { "notes.txt", std::nullopt },
        { "/data/study", std::nullopt },
        { "archive.dcm.gz", std::nullopt },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(FileDeidentifier::format(path), expected) << path.toStdString();
}

TEST(FileDeidentifier, DetectLooksAtTheContent)
{
    // The DICOM mark stands after a preamble of 128 bytes and ends at byte 132. A file of 132
    // bytes has nothing behind the mark and is not detected; one of 140 has room for a short
    // element header and is.
    QByteArray dicm140(140, '\0');
    dicm140.replace(128, 4, "DICM");
    QByteArray dicm132(132, '\0');
    dicm132.replace(128, 4, "DICM");
    // An EDF header starts with a version field of 8 bytes holding "0" and spaces, and its fixed
    // part is 256 bytes long. The cases miss this by one byte of length, or by digits that follow
    // the zero.
    const QByteArray edf256 = QByteArray("0") + QByteArray(255, ' ');
    const QByteArray edf255 = QByteArray("0") + QByteArray(254, ' ');
    const QByteArray edfZeroFirst = QByteArray("0123") + QByteArray(252, ' ');
    EXPECT_EQ(FileDeidentifier::detect(dicm140), Format::dicom);
    EXPECT_EQ(FileDeidentifier::detect(dicm132), std::nullopt);
    EXPECT_EQ(FileDeidentifier::detect(edf256), Format::edf);
    EXPECT_EQ(FileDeidentifier::detect(edf255), std::nullopt);
    EXPECT_EQ(FileDeidentifier::detect(edfZeroFirst), std::nullopt);
    EXPECT_EQ(FileDeidentifier::detect(QByteArray(300, 'x')), std::nullopt);
    EXPECT_EQ(FileDeidentifier::detect({}), std::nullopt);

    // Detected, but too short to hold a data set.
    EXPECT_EQ(FileDeidentifier::deidentify(dicm140, Format::dicom), std::nullopt);
    EXPECT_EQ(FileDeidentifier::deidentify(dicm132, Format::dicom), std::nullopt);
}

TEST(FileDeidentifier, FormatsAreStoredByName)
{
    EXPECT_EQ(rawValue(Format::dicom), "dicom");
    EXPECT_EQ(rawValue(Format::edf), "edf");
    EXPECT_EQ(fromRawValue<Format>("edf"), Format::edf);
    // Stored names must match exactly, unlike file extensions, where upper case is accepted.
    EXPECT_EQ(fromRawValue<Format>("DICOM"), std::nullopt);
    // Pins the size of the tag list, so that a tag dropped or added by accident shows up here.
    EXPECT_EQ(FileDeidentifier::dicomPHITags().size(), 33u);
}

// Every place the person was written: each is removed, emptied, given a
// dummy or a new UID, and the file still reads.
TEST(FileDeidentifier, AppliesTheConfidentialityProfileEverywhere)
{
    const QByteArray input = hostileDicom();
    const DeidentificationResult result = FileDeidentifier::deidentify(input, Format::dicom, roadOptions());
    expectNoPersonValue(result.data);
    // The record number also stands inside the old UIDs as bare digits, as in "1.2.3.4471.1",
    // where a search for "MRN4471" would miss it.
    EXPECT_FALSE(result.data.contains("4471"));
    EXPECT_EQ(result.data.left(128), QByteArray(128, '\0'));
    EXPECT_EQ(result.data.mid(128, 4), "DICM");
    EXPECT_TRUE(result.data.contains(QByteArray(16, '\x02'))) << "the pixel data is kept";
    ASSERT_EQ(result.summary.size(), 3);
    EXPECT_TRUE(result.summary[0].startsWith("DICOM: applied the basic confidentiality profile"))
        << result.summary[0].toStdString();
    EXPECT_TRUE(result.summary[1].contains("4 private element(s)")) << result.summary[1].toStdString();
    EXPECT_EQ(result.summary[2],
        "Not modified: the pixel data, which is not read for text burned into the image (the file does not declare "
        "any). Review before sharing.");

    // The output is read back by dcmdump, a reader independent of the code under test. An exit
    // code of 0 shows that the headers, lengths and sequence ends still fit together after
    // elements were taken out.
    DcmtkFixtures fixtures;
    const ToolRun listing = fixtures.dump(result.data);
    ASSERT_EQ(listing.exitCode, 0) << listing.standardError.toStdString();
    const QByteArray& dump = listing.standardOutput;
    for (const std::uint32_t gone : { 0x00020013u, 0x00020016u, 0x00081030u, 0x0008103Eu, 0x00101060u, 0x00101090u,
             0x001021B0u, 0x00184000u, 0x00204000u, 0x00321032u, 0x00380010u, 0x0040A730u, 0x60003000u })
        EXPECT_TRUE(topLevelLine(dump, gone).isEmpty()) << std::hex << gone;
    // Searches the whole listing and not just its top level, so elements of these groups nested in
    // a sequence would be found as well.
    EXPECT_FALSE(dump.contains("(0021,") || dump.contains("(0043,") || dump.contains("(6000,"));
    // An emptied element must still be there: dcmdump prints this text for an element of length
    // zero, while a removed one has no line at all and would fail the check.
    for (const std::uint32_t emptied : { 0x00100010u, 0x00100020u, 0x00100030u, 0x00080070u })
        EXPECT_TRUE(topLevelLine(dump, emptied).contains("(no value available)")) << std::hex << emptied;
    EXPECT_TRUE(topLevelLine(dump, 0x00081010).contains("[ANONYMOUS]"));
    EXPECT_TRUE(topLevelLine(dump, 0x0008002A).contains("[20000101000000]"));

    // One new UID for one old one: the meta group, the instance and the
    // reference inside a sequence agree.
    static const QRegularExpression uid(QStringLiteral("\\[(2\\.25\\.[0-9]+)\\]"));
    const auto sop = uid.match(topLevelLine(dump, 0x00080018));
    ASSERT_TRUE(sop.hasMatch());
    EXPECT_TRUE(topLevelLine(dump, 0x00020003).contains(sop.captured(1)));
    // The three places are the media storage UID in the meta group, the instance UID and the
    // reference inside the sequence. A count of 2 would mean that one of them was given a UID of
    // its own.
    EXPECT_EQ(dump.count(sop.captured(1).toLatin1()), 3);
    // DICOM allows a UID at most 64 characters.
    EXPECT_LE(sop.captured(1).size(), 64);
    // The study had a different UID before, so it must not end up sharing the new one of the
    // instance.
    EXPECT_FALSE(topLevelLine(dump, 0x0020000D).contains(sop.captured(1)));

    // The same key gives the same UIDs; another key other ones.
    EXPECT_EQ(FileDeidentifier::deidentify(input, Format::dicom, roadOptions()).data, result.data);
    FileDeidentifier::Options otherKey = roadOptions();
    otherKey.uidKey = QByteArray(32, 'j');
    EXPECT_FALSE(
        FileDeidentifier::deidentify(input, Format::dicom, otherKey).data.contains(sop.captured(1).toLatin1()));
}

// Without a text road the profile still clears every listed attribute; kept
// texts outside it are kept as read. The UID key is fixed: new UIDs are long
// runs of digits, and a random one now and then holds "1961" by chance.
TEST(FileDeidentifier, ProfileHoldsWithoutATextRoad)
{
    FileDeidentifier::Options noRoad;
    noRoad.uidKey = QByteArray(32, 'k');
    const auto result = FileDeidentifier::deidentify(hostileDicom(), Format::dicom, noRoad);
    EXPECT_TRUE(result.data.contains("marisol.delgado@example.com")) << "the manufacturer is not in the profile";
    // The kept manufacturer text holds one of the searched values, the mail address, so it is cut
    // out first. What is left must be free of the person by the profile alone, with no detector
    // helping.
    QByteArray rest = result.data;
    rest.replace("Acme for marisol.delgado@example.com", "");
    expectNoPersonValue(rest);
}

TEST(FileDeidentifier, RefusesBurnedInAnnotation)
{
    // The value is padded with a space to an even length, as DICOM requires, so the comparison
    // with "YES" has to ignore trailing spaces.
    const QByteArray file = dicomPreamble(explicitLE) + explicitElement(patientNameTag, "PN", "Doe^John")
        + explicitElement(0x00280301, "CS", "YES ");
    // The same file is tried through both overloads: one gives the reason, the other just an empty
    // result. A file that declares "NO" is accepted.
    EXPECT_NE(refusal(file, Format::dicom).find("burned-in annotation"), std::string::npos);
    EXPECT_FALSE(FileDeidentifier::deidentify(file, Format::dicom).has_value());
    const QByteArray no = dicomPreamble(explicitLE) + explicitElement(0x00280301, "CS", "NO");
    EXPECT_EQ(refusal(no, Format::dicom), "");
}

// Every little-endian encoding dcmtk writes, with sequences of defined and of
// undefined length, and encapsulated pixel data.
TEST(FileDeidentifier, ReadsAndRewritesEveryDcmtkEncoding)
{
    DcmtkFixtures fixtures;
    std::vector<std::pair<std::string, QByteArray>> inputs;
    // For the DCMTK tools, "+te" writes explicit and "+ti" implicit little endian, and "-e" gives
    // sequences an undefined length in place of a counted one.
    for (const QStringList& options :
        std::vector<QStringList> { { "+te" }, { "+te", "-e" }, { "+ti" }, { "+ti", "-e" } })
        inputs.emplace_back(options.join(' ').toStdString(), fixtures.dataSet(options));
    inputs.emplace_back("dcmconv implicit", fixtures.converted({ "+ti", "-e" }));
    inputs.emplace_back("jpeg", fixtures.encapsulatedJPEG());
    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(input.isEmpty());
        const DeidentificationResult result = FileDeidentifier::deidentify(input, Format::dicom, roadOptions());
        const ToolRun listing = fixtures.dump(result.data);
        ASSERT_EQ(listing.exitCode, 0) << listing.standardError.toStdString();
        for (const PHIValue& phi : fixturePHIValues())
            EXPECT_FALSE(result.data.contains(phi.value)) << phi.value;
        // Checked apart from the fixture's list: values nested in sequences, the old instance UID
        // and the study description must go as well.
        for (const char* gone : { nestedPatientName, nestedPatientID, sopInstanceUID, "Chest study" })
            EXPECT_FALSE(result.data.contains(gone)) << gone;
        // dcmdump prints this name for the UID of the storage class. It would be lost if class
        // UIDs were replaced the way instance UIDs are, and readers could no longer tell what kind
        // of object the file holds.
        EXPECT_TRUE(listing.standardOutput.contains("SecondaryCaptureImageStorage"));
    }
}

TEST(FileDeidentifier, RefusesBigEndianAndDeflatedDataSets)
{
    DcmtkFixtures fixtures;
    const QByteArray bigEndian = fixtures.converted({ "+tb" });
    const QByteArray deflated = fixtures.converted({ "+td" });
    // An empty input would be refused too, for the wrong reason, so a failed conversion has to
    // stop the test here.
    ASSERT_FALSE(bigEndian.isEmpty());
    ASSERT_FALSE(deflated.isEmpty());
    EXPECT_NE(refusal(bigEndian, Format::dicom).find("big endian or deflated"), std::string::npos);
    EXPECT_FALSE(FileDeidentifier::deidentify(deflated, Format::dicom).has_value());
    const QByteArray patient = explicitElement(patientNameTag, "PN", "Doe^John");
    // These name a deflated JPIP encoding, deflated explicit and explicit big endian, the second
    // with a NUL as padding. The bytes behind them are plain little endian, so the refusal must
    // come from the UID and not from a failed read.
    for (const QByteArray& ts : { QByteArray("1.2.840.10008.1.2.4.95"), QByteArray("1.2.840.10008.1.2.1.99\0", 23),
             QByteArray("1.2.840.10008.1.2.2") })
        EXPECT_FALSE(FileDeidentifier::deidentify(dicomPreamble(ts) + patient, Format::dicom)) << ts.toStdString();
}

// Implicit files: sequences are told by the dictionary or by their items,
// retained texts are read for identifiers as text.
TEST(FileDeidentifier, ReadsImplicitFiles)
{
    // All lengths are counted here: the name element takes 8 + 10 = 18 bytes, the item around it 8
    // + 18 = 26, and the sequence header states those 26.
    const QByteArray nested = implicitElement(patientNameTag, "Delgado^M ");
    const QByteArray item = itemHeader(quint32(nested.size())) + nested;
    const QByteArray referenced = implicitHeader(0x00081140, quint32(item.size())) + item;
    // The value is 12 bytes long, an item header of 8 and 4 bytes of text, but the item claims
    // 200. It does not fit in the value, so this cannot be a sequence and has to come out
    // unchanged.
    const QByteArray lookalike = implicitHeader(0x00081234, 12) + itemHeader(200) + QByteArray("abcd");
    // Both forms of padding, a NUL at the end and spaces on either side, must still be recognised
    // as the implicit encoding.
    for (const QByteArray& ts : { QByteArray("1.2.840.10008.1.2\0", 18), QByteArray(" 1.2.840.10008.1.2 ") }) {
        const QByteArray file = dicomPreamble(ts) + referenced + lookalike + implicitElement(0x00080070, "Acme Marisol")
            + implicitElement(patientNameTag, "Delgado^Marisol ");
        const DeidentificationResult result = FileDeidentifier::deidentify(file, Format::dicom, roadOptions());
        expectNoPersonValue(result.data);
        EXPECT_TRUE(result.data.contains(lookalike)) << "a value that only starts like a sequence is a value";
        DcmtkFixtures fixtures;
        EXPECT_EQ(fixtures.dump(result.data).exitCode, 0);
    }
}

TEST(FileDeidentifier, RefusesDamagedFilesWithTheirReason)
{
    const QByteArray head = dicomPreamble(explicitLE);
    const QByteArray patient = explicitElement(patientNameTag, "PN", "Doe^John");
    // Each file breaks off or contradicts itself at a different point. Lengths such as 0xFFFFFFF0
    // lie just below the mark for "undefined"; added to an offset in 32 bits they would wrap round
    // to a small number and seem to fit. The OB element has 8 bytes of header where that type
    // needs 12.
    const std::vector<std::pair<QByteArray, const char*>> cases {
        { head + explicitHeader(patientNameTag, "PN", 200) + "Doe^John", "runs past the end" },
        { head + patient + QByteArray("\x10\x00\x20\x00OB\x00\x00", 8), "ends inside an element header" },
        { head + explicitHeader(0x7FE00010, "OB", 0xFFFFFFF0) + QByteArray(16, '\0'), "runs past the end" },
        { head + explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader() + patient, "ends inside" },
        { head + explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader(0), "ends inside a sequence" },
        { head + explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + patient, "other than items" },
        { dicomPreamble({}, false) + explicitHeader(0x00020010, "UI", 400) + "1.2", "meta element" },
        { dicomPreamble(implicitLE) + implicitHeader(patientNameTag, 0xFFFFFFF8), "runs past the end" },
        { QByteArray(200, '\0'), "lacks the DICM mark" },
    };
    for (const auto& [file, reason] : cases) {
        const std::string why = refusal(file, Format::dicom);
        // Only a part of the message is compared, so the wording around it can change. Both texts
        // are printed on failure.
        EXPECT_NE(why.find(reason), std::string::npos) << reason << " / " << why;
    }
}

// Nested sequences of undefined length, `depth` deep, each in an item.
QByteArray nestedSequences(int depth)
{
    QByteArray open;
    QByteArray close;
    // The closing marks are the same pair at each level, so they can be collected in the same loop
    // and need no reversing. The item is closed before its sequence.
    for (int i = 0; i < depth; ++i) {
        open += explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader();
        close += itemDelimiter() + sequenceDelimiter();
    }
    return open + explicitElement(patientNameTag, "PN", "Nested^1") + close;
}

TEST(FileDeidentifier, RefusesSequencesNestedTooDeeply)
{
    const QByteArray head = dicomPreamble(explicitLE);
    const QByteArray patient = explicitElement(patientNameTag, "PN", "Doe^John");
    // The limit itself is still accepted and one level more is refused, which pins the comparison
    // on both sides.
    const auto atLimit = FileDeidentifier::deidentify(
        head + nestedSequences(FileDeidentifier::maxSequenceDepth) + patient, Format::dicom);
    ASSERT_TRUE(atLimit.has_value());

    EXPECT_FALSE(FileDeidentifier::deidentify(
        head + nestedSequences(FileDeidentifier::maxSequenceDepth + 1) + patient, Format::dicom));
    // A hostile file: a hundred thousand levels, never closed.
    QByteArray hostile = head;
    // A reader that called itself for each level without a limit could run out of stack here and
    // crash, so the depth has to be checked on the way down.
    for (int i = 0; i < 100000; ++i)
        hostile += explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader();
    EXPECT_FALSE(FileDeidentifier::deidentify(hostile, Format::dicom));
}

// In the implicit encoding a value is read as a sequence when it holds items
// whole; a hundred such values nested in one another are each read once, not
// once to try and once again for every level above them.
TEST(FileDeidentifier, ReadsDeepImplicitSequencesOnce)
{
    QByteArray inner = implicitElement(patientNameTag, "Nested^1");
    // Each round adds 16 bytes, an item header and an element header of 8 each, so the 16 bytes of
    // the name element grow to 1616. Reading each level twice would double the work 100 times
    // over, and the test would never finish.
    for (int i = 0; i < 100; ++i) {
        const QByteArray item = itemHeader(static_cast<std::uint32_t>(inner.size())) + inner;
        inner = implicitHeader(0x00291010, static_cast<std::uint32_t>(item.size())) + item;
    }
    const QByteArray file = dicomPreamble(implicitLE) + inner + implicitElement(patientNameTag, "Doe^John");
    const auto result = FileDeidentifier::deidentify(file, Format::dicom);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->data.contains("Nested^1"));
    EXPECT_FALSE(result->data.contains("Doe^John"));
}

// Every prefix and many single-byte corruptions of a real file: each is either
// refused or read whole, never out of bounds (this runs under the address
// sanitizer too).
TEST(FileDeidentifier, SurvivesTruncatedAndCorruptedFiles)
{
    DcmtkFixtures fixtures;
    const QByteArray input = fixtures.dataSet({ "+te", "-e" });
    ASSERT_FALSE(input.isEmpty());
    // Starts at the empty file and ends with the complete one, so a cut falls inside each header,
    // length and value.
    for (qsizetype size = 0; size <= input.size(); ++size) {
        const auto result = FileDeidentifier::deidentify(input.left(size), Format::dicom);
        // Some cuts fall between elements and leave a readable file. Accepting it is fine as long
        // as the name is gone.
        if (result) {
            EXPECT_FALSE(result->data.contains("Doe^John"));
        }
    }
    // The generator starts from a fixed seed and relies on unsigned numbers wrapping round, so
    // each run damages the same bytes and a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 4000; ++round) {
        seed = seed * 1664525u + 1013904223u;
        QByteArray damaged = input;
        // Offsets start at 132, behind the preamble and the DICM mark, so this change leaves the
        // file recognisable and lands in what is parsed. The second change, made in odd rounds,
        // may fall anywhere.
        const qsizetype at = 132 + qsizetype(seed % std::uint32_t(input.size() - 132));
        damaged[at] = char(seed >> 24);
        if (round % 2)
            damaged[qsizetype((seed >> 8) % std::uint32_t(input.size()))] = char(0xFF);
        // The result does not matter here. The overload without options reports a refusal as an
        // empty optional, so an exception leaving this call is a failure.
        FileDeidentifier::deidentify(damaged, Format::dicom);
    }
}

namespace {

// EDF finds its fields by position, so each must fill its width exactly. Short texts are padded
// with spaces and long ones are cut, because a single byte more would shift all that follows.
QByteArray edfField(const QByteArray& text, int width)
{
    return text.leftJustified(width, ' ', true);
}

// Bytes of a literal, NULs included.
template <std::size_t N> QByteArray bytes(const char (&literal)[N])
{
    // The array is one longer than the text, for the NUL the compiler adds. Passing the length
    // keeps NULs written inside the literal, where a plain conversion would stop at the first.
    return QByteArray(literal, N - 1);
}

// An EDF+ recording of one EEG signal of 10 samples and one annotation signal
// of 40 samples a record, 2 records of 1 s; the person is in every text.
struct EdfParts {
    QByteArray version = "0";
    QByteArray reserved = "EDF+C Delgado";
    QByteArray records = "2";
    QByteArray duration = "1";
    // 256 bytes for the fixed part and 256 for each of the two signals.
    QByteArray headerBytes = "768";
    QByteArray signalCount = "2";
    QByteArray samples = "10";
    // One list for each record. It opens with the record's own time and an empty text; 0x14 ends
    // an onset or a text, 0x15 comes before a duration, and a NUL closes each entry. The literals
    // are split because "\x15" followed directly by "1", or "\x14" by the "C" of "Call", would be
    // read as one longer hex number.
    QList<QByteArray> annotations { bytes("+0\x14\x14\0+0.5\x15"
                                          "1\x14Marisol Delgado moved\x14\0"),
        bytes("+1\x14\x14\0+1.2\x14"
              "Call 555-0123\x14\0") };
    // Bytes put after the last record, so that the file size no longer fits the header.
    int extraBytes = 0;
};

QByteArray edfPlus(const EdfParts& parts = {})
{
    QByteArray out = edfField(parts.version, 8) + edfField("MRN4471 F 04-MAR-1961 Marisol_Delgado", 80)
        + edfField("Startdate 04-MAR-2024 EEG-4471 Ruiz Delgado", 80) + "04.03.61" + "10.20.30"
        + edfField(parts.headerBytes, 8) + edfField(parts.reserved, 44) + edfField(parts.records, 8)
        + edfField(parts.duration, 8) + edfField(parts.signalCount, 4);
    // Signal headers are stored field by field, not signal by signal: first both labels, then both
    // transducers, and so on. This gives the offsets used below, with labels at 256, transducers
    // at 288 and units at 448.
    out += edfField("EEG Delgado", 16) + edfField("EDF Annotations", 16);
    out += edfField("AgAgCl Marisol", 80) + edfField("", 80);
    out += edfField("uV", 8) + edfField("", 8);
    out += edfField("-3200", 8) + edfField("-1", 8) + edfField("3200", 8) + edfField("1", 8);
    out += edfField("-32768", 8) + edfField("-32768", 8) + edfField("32767", 8) + edfField("32767", 8);
    out += edfField("HP:0.1Hz 555-0123", 80) + edfField("", 80);
    out += edfField(parts.samples, 8) + edfField("40", 8);
    out += edfField("Delgado res", 32) + edfField("", 32);
    for (const QByteArray& tal : parts.annotations) {
        // Ten samples of two bytes each, then 80 bytes for the 40 annotation samples, make a
        // record of 100 bytes. The whole file is 768 + 2 * 100 = 968 bytes long.
        for (int i = 0; i < 20; ++i)
            out += char(i);
        out += tal.leftJustified(80, '\0', true);
    }
    return out + QByteArray(parts.extraBytes, '\0');
}

} // namespace

TEST(FileDeidentifier, RewritesEveryEdfTextAndKeepsTheSignals)
{
    const QByteArray input = edfPlus();
    const DeidentificationResult result = FileDeidentifier::deidentify(input, Format::edf, roadOptions());
    const QByteArray& out = result.data;
    // All fields are rewritten within their width. A change in size would move the signal data
    // away from where the header puts it.
    ASSERT_EQ(out.size(), input.size());
    expectNoPersonValue(out);
    EXPECT_FALSE(out.contains("4471"));
    EXPECT_EQ(out.left(8), "0       ");
    EXPECT_EQ(out.mid(8, 80), edfField("X X X X", 80));
    EXPECT_EQ(out.mid(88, 80), edfField("Startdate X X X X", 80));
    // Date and time are two fields of 8 bytes side by side, each replaced by a fixed value of the
    // same form.
    EXPECT_EQ(out.mid(168, 16), "01.01.8500.00.00");
    EXPECT_EQ(out.mid(184, 8), edfField("768", 8));
    // The "EDF+C" mark has to stay, because it tells readers that there are annotations. The free
    // text behind it goes.
    EXPECT_EQ(out.mid(192, 44), edfField("EDF+C", 44));
    EXPECT_EQ(out.mid(236, 20), input.mid(236, 20));
    // The patient's name in a label or a transducer is covered where it stands, in the field's length.
    EXPECT_EQ(out.mid(256, 32), edfField("EEG XXXXXXX", 16) + edfField("EDF Annotations", 16));
    EXPECT_EQ(out.mid(288, 160), edfField("AgAgCl XXXXXXX", 80) + edfField("", 80));
    EXPECT_EQ(out.mid(448, 16), input.mid(448, 16)) << "units";
    EXPECT_EQ(out.mid(464, 64), input.mid(464, 64)) << "ranges";
    // The prefilter text goes through the road, so it shows the road's "[ID]" and not the run of X
    // that covers a name in a label.
    EXPECT_EQ(out.mid(528, 160), edfField("HP:0.1Hz [ID]", 80) + edfField("", 80));
    EXPECT_EQ(out.mid(688, 16), input.mid(688, 16)) << "samples";
    EXPECT_EQ(out.mid(704, 64), QByteArray(64, ' ')) << "reserved";
    // The records: samples as read, annotations redacted in their lists.
    EXPECT_EQ(out.mid(768, 20), input.mid(768, 20));
    // The onset and the duration stay, and only the text changes. It becomes six bytes shorter,
    // and NULs fill the list up to its 80 bytes again.
    EXPECT_EQ(out.mid(788, 80),
        bytes("+0\x14\x14\0+0.5\x15"
              "1\x14[ID] [ID] moved\x14\0")
            .leftJustified(80, '\0'));
    EXPECT_EQ(out.mid(868, 20), input.mid(868, 20));
    EXPECT_EQ(out.mid(888, 80),
        bytes("+1\x14\x14\0+1.2\x14"
              "Call [ID]\x14\0")
            .leftJustified(80, '\0'));
    EXPECT_TRUE(result.summary[0].startsWith("EDF+:")) << result.summary[0].toStdString();
    EXPECT_TRUE(result.summary[1].contains("2 annotation text(s) redacted")) << result.summary[1].toStdString();
}

// A redacted text longer than its record holds, and no text road at all:
// the annotation texts are emptied, the lists and the record size kept.
TEST(FileDeidentifier, EmptiesAnnotationsThatCannotBeRedactedInPlace)
{
    EdfParts parts;
    // The list takes 10 + 60 + 2 = 72 of its 80 bytes. With the 70 letters the road returns it
    // would need 82, so the text is dropped and its onset kept.
    parts.annotations[0] = bytes("+0\x14\x14\0+0.5\x14") + QByteArray(60, 'D') + bytes("\x14\0");
    FileDeidentifier::Options longer = roadOptions();
    // Other texts go through the ordinary fake road one at a time. Taking the front is sound
    // because that road returns one text for each it is given.
    longer.redactTexts = [](const QStringList& texts) {
        QStringList out;
        for (const QString& text : texts)
            out.append(text.contains('D') ? QString(70, 'T') : fakeRoad({ text }).front());
        return out;
    };
    const QByteArray out = FileDeidentifier::deidentify(edfPlus(parts), Format::edf, longer).data;
    EXPECT_EQ(out.mid(788, 80), bytes("+0\x14\x14\0+0.5\x14\x14\0").leftJustified(80, '\0'));

    // With no road to find identifiers, annotation texts cannot be kept and are emptied. The name
    // in the label is still covered, so it must come from the file itself, whose patient field
    // holds it.
    const auto plain = FileDeidentifier::deidentify(edfPlus(), Format::edf);
    ASSERT_TRUE(plain.has_value());
    expectNoPersonValue(plain->data);
    EXPECT_EQ(plain->data.mid(256, 16), edfField("EEG XXXXXXX", 16))
        << "labels are kept without a text road, but for the patient's name";
    EXPECT_EQ(plain->data.mid(788, 80),
        bytes("+0\x14\x14\0+0.5\x15"
              "1\x14\x14\0")
            .leftJustified(80, '\0'));
}

TEST(FileDeidentifier, RefusesWhatIsNotAnEdfFile)
{
    // Starts from a recording that is accepted and changes one part of it, so a refusal can be put
    // down to that part alone.
    auto with = [](auto change) {
        EdfParts parts;
        change(parts);
        return edfPlus(parts);
    };
    // The sizes follow from the 968 bytes of the unchanged file: three records would need 1068,
    // and 700 bytes end inside the 768 of the header. The annotation cases leave a text open, put
    // a byte after the end of a list, and give an onset without its sign.
    const std::vector<std::pair<QByteArray, const char*>> cases {
        { with([](EdfParts& p) { p.version = "1"; }), "version" },
        { with([](EdfParts& p) { p.headerBytes = "512"; }), "header size" },
        { with([](EdfParts& p) { p.records = "two"; }), "not numbers" },
        { with([](EdfParts& p) { p.duration = "1s"; }), "not numbers" },
        { with([](EdfParts& p) { p.signalCount = "0"; }), "no signals" },
        { with([](EdfParts& p) { p.samples = "0"; }), "number of samples" },
        { with([](EdfParts& p) { p.records = "3"; }), "data records" },
        { with([](EdfParts& p) { p.extraBytes = 3; }), "data records" },
        { with([](EdfParts& p) { p.annotations[1] = bytes("+1\x14\x14\0+1.2\x14open"); }), "not closed" },
        { with([](EdfParts& p) { p.annotations[1] = bytes("+1\x14\x14\0\0\0x"); }), "not zero" },
        { with([](EdfParts& p) { p.annotations[1] = "1\x14\x14\0"; }), "onset" },
        { edfPlus().left(700), "shorter than its header" },
        { edfPlus().left(255), "shorter than the 256 bytes" },
        { QByteArray("0 this is a plain text note about Marisol Delgado\n").repeated(8), "version" },
    };
    for (const auto& [file, reason] : cases) {
        const std::string why = refusal(file, Format::edf, roadOptions());
        EXPECT_NE(why.find(reason), std::string::npos) << reason << " / " << why;
    }
    // An unknown record count is taken from the size.
    EXPECT_EQ(refusal(with([](EdfParts& p) { p.records = "-1"; }), Format::edf), "");
}

// The content decides: a DICOM file named .edf is read as DICOM, an EDF file
// named .dcm as EDF, and a text file as neither.
TEST(FileDeidentifier, SniffsTheContentWhenTheNameDisagrees)
{
    // The format passed in is wrong on purpose in both calls, and the first summary line tells
    // which reader was really used.
    const DeidentificationResult dicom = FileDeidentifier::deidentify(hostileDicom(), Format::edf, roadOptions());
    EXPECT_TRUE(dicom.summary[0].startsWith("DICOM")) << dicom.summary[0].toStdString();
    expectNoPersonValue(dicom.data);
    const DeidentificationResult edf = FileDeidentifier::deidentify(edfPlus(), Format::dicom, roadOptions());
    EXPECT_TRUE(edf.summary[0].startsWith("EDF+"));
    EXPECT_NE(refusal(QByteArray(400, 'x'), Format::dicom).find("not DICOM"), std::string::npos);
    EXPECT_EQ(FileDeidentifier::detect(edfPlus()), Format::edf);
    // The table starts with "0" and is long enough at 360 bytes, but its first 8 bytes are not a
    // zero followed by spaces.
    EXPECT_EQ(FileDeidentifier::detect(QByteArray("0,1,2\n").repeated(60)), std::nullopt);
}
