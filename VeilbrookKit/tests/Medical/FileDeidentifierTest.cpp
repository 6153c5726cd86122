#include "VeilbrookKit/FileDeidentifier.h"

#include "Support/MedicalFixtureSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace veilbrook;
using namespace veilbrook::testing;
using Format = FileDeidentifier::Format;

namespace {

const QByteArray explicitLE = "1.2.840.10008.1.2.1";
const QByteArray implicitLE = "1.2.840.10008.1.2";

QStringList dicomSummary(int blanked)
{
    return { QStringLiteral("DICOM: blanked %1 PHI header tag(s) (name, ID, DOB, sex, dates, physicians, "
                            "institution\u2026).")
                 .arg(blanked),
        QStringLiteral("Not modified: burned-in pixel PHI, UIDs, private elements, and descriptive attributes "
                       "outside this list (such as study, series and protocol descriptions). Review before sharing.") };
}

// The dcmdump line of a top-level element, or an empty string.
QString topLevelLine(const QByteArray& listing, std::uint32_t tag)
{
    const QString prefix
        = QStringLiteral("(%1,%2)").arg(tag >> 16, 4, 16, QLatin1Char('0')).arg(tag & 0xFFFF, 4, 16, QLatin1Char('0'));
    for (const QString& line : QString::fromLatin1(listing).split('\n'))
        if (line.startsWith(prefix))
            return line;
    return {};
}

// Checks a de-identified dcmtk fixture: same length, dcmdump still parses it,
// every identifying element is blank, at the top level and inside nested
// sequences alike, UIDs and descriptions are kept, and no byte changed outside
// the identifying values.
void expectFixtureDeidentified(DcmtkFixtures& fixtures, const QByteArray& input)
{
    ASSERT_FALSE(input.isEmpty()) << "the dcmtk tool did not produce the fixture";
    const auto result = FileDeidentifier::deidentify(input, Format::dicom);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->summary, dicomSummary(35));
    ASSERT_EQ(result->data.size(), input.size());

    const ToolRun listing = fixtures.dump(result->data);
    ASSERT_EQ(listing.exitCode, 0) << listing.standardError.toStdString();
    std::vector<std::pair<qsizetype, qsizetype>> blankedRanges;
    for (const auto& phi : fixturePHIValues()) {
        const QString line = topLevelLine(listing.standardOutput, phi.tag);
        EXPECT_TRUE(line.contains("(no value available)")) << line.toStdString();
        const qsizetype at = input.indexOf(phi.value);
        ASSERT_GE(at, 0) << phi.value;
        ASSERT_EQ(input.lastIndexOf(phi.value), at) << phi.value;
        blankedRanges.emplace_back(at, at + qsizetype(qstrlen(phi.value)));
        EXPECT_EQ(result->data.mid(at, qstrlen(phi.value)), QByteArray(qstrlen(phi.value), ' ')) << phi.value;
    }
    for (const char* nested : { nestedPatientName, nestedPatientID }) {
        const qsizetype at = input.indexOf(nested);
        ASSERT_GE(at, 0) << nested;
        blankedRanges.emplace_back(at, at + qsizetype(qstrlen(nested)));
        EXPECT_FALSE(result->data.contains(nested)) << nested;
    }
    for (const char* kept : { sopInstanceUID, "Chest study" })
        EXPECT_EQ(listing.standardOutput.contains(kept), input.contains(kept)) << kept;

    // Apart from the identifying elements, dcmdump lists the same file.
    const QList<QByteArray> before = fixtures.dump(input).standardOutput.split('\n');
    const QList<QByteArray> after = listing.standardOutput.split('\n');
    ASSERT_EQ(before.size(), after.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (before[i] == after[i])
            continue;
        const QString line = QString::fromLatin1(after[i]).trimmed();
        const bool identifying = std::any_of(fixturePHIValues().begin(), fixturePHIValues().end(),
            [&](const PHIValue& phi) { return topLevelLine(line.toLatin1(), phi.tag) == line; });
        EXPECT_TRUE(identifying) << before[i].toStdString() << " became " << after[i].toStdString();
    }

    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input[i] == result->data[i])
            continue;
        const bool inside = std::any_of(blankedRanges.begin(), blankedRanges.end(),
            [i](const auto& range) { return i >= range.first && i < range.second; });
        EXPECT_TRUE(inside) << "byte " << i << " changed outside the identifying values";
    }
}

} // namespace

TEST(FileDeidentifier, FormatComesFromTheExtensionOnly)
{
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
    QByteArray dicm140(140, '\0');
    dicm140.replace(128, 4, "DICM");
    QByteArray dicm132(132, '\0');
    dicm132.replace(128, 4, "DICM");
    const QByteArray edf256 = QByteArray("0") + QByteArray(255, ' ');
    const QByteArray edf255 = QByteArray("0") + QByteArray(254, ' ');
    EXPECT_EQ(FileDeidentifier::detect(dicm140), Format::dicom);
    EXPECT_EQ(FileDeidentifier::detect(dicm132), std::nullopt);
    EXPECT_EQ(FileDeidentifier::detect(edf256), Format::edf);
    EXPECT_EQ(FileDeidentifier::detect(edf255), std::nullopt);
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
    EXPECT_EQ(fromRawValue<Format>("DICOM"), std::nullopt);
    EXPECT_EQ(FileDeidentifier::dicomPHITags().size(), 33u);
}

// Every little-endian encoding dcmtk writes, with sequences of defined and of
// undefined length.
TEST(FileDeidentifier, BlanksAllIdentifyingElementsOfDcmtkFiles)
{
    DcmtkFixtures fixtures;
    const std::vector<QStringList> dump2dcmOptions { { "+te" }, { "+te", "-e" }, { "+ti" }, { "+ti", "-e" } };
    for (const auto& options : dump2dcmOptions) {
        SCOPED_TRACE(options.join(' ').toStdString());
        expectFixtureDeidentified(fixtures, fixtures.dataSet(options));
    }
    SCOPED_TRACE("dcmconv implicit, undefined lengths");
    expectFixtureDeidentified(fixtures, fixtures.converted({ "+ti", "-e" }));
}

TEST(FileDeidentifier, StepsOverEncapsulatedPixelData)
{
    DcmtkFixtures fixtures;
    const QByteArray input = fixtures.encapsulatedJPEG();
    ASSERT_TRUE(input.contains("1.2.840.10008.1.2.4.50"));
    expectFixtureDeidentified(fixtures, input);
}

TEST(FileDeidentifier, RefusesBigEndianAndDeflatedDataSets)
{
    DcmtkFixtures fixtures;
    const QByteArray bigEndian = fixtures.converted({ "+tb" });
    const QByteArray deflated = fixtures.converted({ "+td" });
    ASSERT_FALSE(bigEndian.isEmpty());
    ASSERT_FALSE(deflated.isEmpty());
    EXPECT_EQ(FileDeidentifier::deidentify(bigEndian, Format::dicom), std::nullopt);
    EXPECT_EQ(FileDeidentifier::deidentify(deflated, Format::dicom), std::nullopt);

    // The deflated image syntax, which dcmtk does not write.
    const QByteArray patient = explicitElement(patientNameTag, "PN", "Doe^John");
    for (const QByteArray& ts : { QByteArray("1.2.840.10008.1.2.4.95"), QByteArray("1.2.840.10008.1.2.1.99\0", 23),
             QByteArray("1.2.840.10008.1.2.2") }) {
        EXPECT_EQ(FileDeidentifier::deidentify(dicomPreamble(ts) + patient, Format::dicom), std::nullopt)
            << ts.toStdString();
    }
}

TEST(FileDeidentifier, ReadsTheTransferSyntaxTrimmedOfPadding)
{
    const QByteArray value = "Doe^John";
    // Implicit syntax padded with NUL or spaces: the data set is read implicitly.
    for (const QByteArray& ts : { QByteArray("1.2.840.10008.1.2\0", 18), QByteArray(" 1.2.840.10008.1.2 ") }) {
        const QByteArray file = dicomPreamble(ts) + implicitElement(patientNameTag, value);
        const auto result = FileDeidentifier::deidentify(file, Format::dicom);
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->data.endsWith(QByteArray(8, ' ')));
        EXPECT_EQ(result->summary, dicomSummary(1));
    }
    // No transfer syntax, or one that is not ASCII: explicit VR little endian.
    for (const QByteArray& preamble :
        { dicomPreamble({}, false), dicomPreamble("1.2.840.10008.1.2\xC3\xA9"), dicomPreamble(explicitLE) }) {
        const QByteArray file = preamble + explicitElement(patientNameTag, "PN", value);
        const auto result = FileDeidentifier::deidentify(file, Format::dicom);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->data, file.left(file.size() - 8) + QByteArray(8, ' '));
    }
}

TEST(FileDeidentifier, KeepsLengthsAndCountsEmptyValues)
{
    const QByteArray head = dicomPreamble(explicitLE);
    const QByteArray file = head + explicitElement(patientNameTag, "PN", "Doe^John")
        + explicitElement(0x00100020, "LO", "") + explicitElement(studyDescriptionTag, "LO", "Chest");
    const auto result = FileDeidentifier::deidentify(file, Format::dicom);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->summary, dicomSummary(2));
    const QByteArray expected = head + explicitHeader(patientNameTag, "PN", 8) + QByteArray(8, ' ')
        + explicitElement(0x00100020, "LO", "") + explicitElement(studyDescriptionTag, "LO", "Chest");
    EXPECT_EQ(result->data, expected);
}

TEST(FileDeidentifier, BlanksValuesInsideSequences)
{
    const QByteArray nested = explicitElement(patientNameTag, "PN", "Nested^1");
    const QByteArray definedItem = itemHeader(nested.size()) + nested;
    const std::vector<QByteArray> sequences {
        // defined-length sequence holding a defined-length item
        explicitHeader(0x00400275, "SQ", definedItem.size()) + definedItem,
        // undefined-length sequence holding an undefined-length item
        explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader() + nested + itemDelimiter() + sequenceDelimiter(),
        // undefined-length sequence holding a defined-length item
        explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + definedItem + sequenceDelimiter(),
        // UN of undefined length: its items are implicit VR, whatever the file
        explicitHeader(0x00091010, "UN", 0xFFFFFFFF) + itemHeader() + implicitElement(patientNameTag, "Nested^1")
            + itemDelimiter() + sequenceDelimiter(),
    };
    for (const QByteArray& sequence : sequences) {
        const QByteArray file
            = dicomPreamble(explicitLE) + sequence + explicitElement(patientNameTag, "PN", "Doe^John");
        const auto result = FileDeidentifier::deidentify(file, Format::dicom);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->summary, dicomSummary(2));
        EXPECT_FALSE(result->data.contains("Nested^1"));
        EXPECT_FALSE(result->data.contains("Doe^John"));
        EXPECT_EQ(result->data.size(), file.size());
    }
}

// Without value representations a sequence of defined length is told by its
// first item; a value that only starts like one is left as it is.
TEST(FileDeidentifier, FindsImplicitSequencesByTheirItems)
{
    const QByteArray nested = implicitElement(patientNameTag, "Nested^1");
    const QByteArray item = itemHeader(quint32(nested.size())) + nested;
    const QByteArray sequence = implicitHeader(0x00081120, quint32(item.size())) + item;
    const QByteArray lookalike = implicitHeader(0x00091001, 12) + itemHeader(200) + QByteArray("abcd");
    const QByteArray file
        = dicomPreamble(implicitLE) + sequence + lookalike + implicitElement(patientNameTag, "Doe^John");
    const auto result = FileDeidentifier::deidentify(file, Format::dicom);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->summary, dicomSummary(2));
    EXPECT_FALSE(result->data.contains("Nested^1"));
    EXPECT_TRUE(result->data.contains(lookalike));
}

// OV, SV and UV carry 32-bit lengths like OB: read with a 16-bit length, the
// element after them would be misread.
TEST(FileDeidentifier, ReadsTheLongFormOfEveryLongVR)
{
    for (const char* vr : { "OB", "OW", "OF", "OD", "OL", "OV", "SV", "UV", "UT", "UN", "UC", "UR" }) {
        const QByteArray file = dicomPreamble(explicitLE) + explicitElement(0x00091001, vr, QByteArray(8, '\x01'))
            + explicitElement(patientNameTag, "PN", "Doe^John");
        const auto result = FileDeidentifier::deidentify(file, Format::dicom);
        ASSERT_TRUE(result.has_value()) << vr;
        EXPECT_EQ(result->summary, dicomSummary(1)) << vr;
        EXPECT_TRUE(result->data.endsWith(QByteArray(8, ' '))) << vr;
    }
}

TEST(FileDeidentifier, AcceptsAFewTrailingBytes)
{
    const QByteArray file = dicomPreamble(explicitLE) + explicitElement(patientNameTag, "PN", "Doe^John");
    for (int extra = 1; extra <= 7; ++extra) {
        const auto result = FileDeidentifier::deidentify(file + QByteArray(extra, '\x01'), Format::dicom);
        ASSERT_TRUE(result.has_value()) << extra;
        EXPECT_EQ(result->data.size(), file.size() + extra);
    }
}

TEST(FileDeidentifier, RefusesDamagedFiles)
{
    const QByteArray head = dicomPreamble(explicitLE);
    const QByteArray patient = explicitElement(patientNameTag, "PN", "Doe^John");
    const std::vector<std::pair<const char*, QByteArray>> cases {
        { "value past the end", head + explicitHeader(patientNameTag, "PN", 200) + "Doe^John" },
        { "long header cut short", head + patient + QByteArray("\x10\x00\x20\x00OB\x00\x00", 8) },
        { "length near 2^32", head + explicitHeader(0x7FE00010, "OB", 0xFFFFFFF0) + QByteArray(16, '\0') },
        { "unfinished sequence", head + explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader() + patient },
        { "sequence without delimiter", head + explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader(0) },
        { "meta value past the end", dicomPreamble({}, false) + explicitHeader(0x00020010, "UI", 400) + "1.2" },
        { "implicit length past the end", dicomPreamble(implicitLE) + implicitHeader(patientNameTag, 0xFFFFFFF8) },
    };
    for (const auto& [name, file] : cases) {
        const auto result = FileDeidentifier::deidentify(file, Format::dicom);
        EXPECT_FALSE(result.has_value()) << name;
    }
}

// Nested sequences of undefined length, `depth` deep, each in an item.
QByteArray nestedSequences(int depth)
{
    QByteArray open;
    QByteArray close;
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
    const auto atLimit = FileDeidentifier::deidentify(
        head + nestedSequences(FileDeidentifier::maxSequenceDepth) + patient, Format::dicom);
    ASSERT_TRUE(atLimit.has_value());
    EXPECT_EQ(atLimit->summary, dicomSummary(2));

    EXPECT_FALSE(FileDeidentifier::deidentify(
        head + nestedSequences(FileDeidentifier::maxSequenceDepth + 1) + patient, Format::dicom));
    // A hostile file: a hundred thousand levels, never closed.
    QByteArray hostile = head;
    for (int i = 0; i < 100000; ++i)
        hostile += explicitHeader(0x00400275, "SQ", 0xFFFFFFFF) + itemHeader();
    EXPECT_FALSE(FileDeidentifier::deidentify(hostile, Format::dicom));
}

// Every prefix and many single-byte corruptions of a real file: each is either
// refused or returned whole, never read out of bounds (this runs under the
// address sanitizer too).
TEST(FileDeidentifier, SurvivesTruncatedAndCorruptedFiles)
{
    DcmtkFixtures fixtures;
    const QByteArray input = fixtures.dataSet({ "+te", "-e" });
    ASSERT_FALSE(input.isEmpty());
    for (qsizetype size = 0; size <= input.size(); ++size) {
        const auto result = FileDeidentifier::deidentify(input.left(size), Format::dicom);
        if (result) {
            EXPECT_EQ(result->data.size(), size);
        }
    }
    std::uint32_t seed = 12345;
    for (int round = 0; round < 4000; ++round) {
        seed = seed * 1664525u + 1013904223u;
        QByteArray damaged = input;
        const qsizetype at = 132 + qsizetype(seed % std::uint32_t(input.size() - 132));
        damaged[at] = char(seed >> 24);
        if (round % 2)
            damaged[qsizetype((seed >> 8) % std::uint32_t(input.size()))] = char(0xFF);
        const auto result = FileDeidentifier::deidentify(damaged, Format::dicom);
        if (result) {
            EXPECT_EQ(result->data.size(), damaged.size());
        }
    }
}

TEST(FileDeidentifier, ClearsEDFIdentificationFields)
{
    const QByteArray input = edfFile("MCH-0234567 F 02-MAY-1951 Haagse_Harry", "Recording of J. Smith", "", 300);
    const auto result = FileDeidentifier::deidentify(input, Format::edf);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->summary,
        QStringList { QStringLiteral("EDF: cleared patient identification (bytes 8\u201388) and recording "
                                     "identification (88\u2013168); signal data unchanged.") });
    EXPECT_EQ(result->data.size(), input.size());
    EXPECT_EQ(result->data.left(8), input.left(8));
    EXPECT_EQ(result->data.mid(8, 160), QByteArray(160, ' '));
    EXPECT_EQ(result->data.mid(168), input.mid(168));

    EXPECT_EQ(FileDeidentifier::deidentify(input.left(255), Format::edf), std::nullopt);
    EXPECT_TRUE(FileDeidentifier::deidentify(input.left(256), Format::edf).has_value());

    // The caller's format decides: a first byte other than "0" is processed too.
    QByteArray notZero = input;
    notZero[0] = '1';
    const auto forced = FileDeidentifier::deidentify(notZero, Format::edf);
    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(forced->data.mid(8, 160), QByteArray(160, ' '));
}

TEST(FileDeidentifier, WritesTheAnonymousFormsIntoEDFPlusFields)
{
    for (const QByteArray& reserved : { QByteArray("EDF+C"), QByteArray("EDF+D") }) {
        const QByteArray input = edfFile(
            "MCH-0234567 F 02-MAY-1951 Haagse_Harry", "Startdate 02-MAR-2002 PSG-1234/2002 NN Telemetry03", reserved);
        const auto result = FileDeidentifier::deidentify(input, Format::edf);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->data.mid(8, 80), QByteArray("X X X X").leftJustified(80, ' '));
        EXPECT_EQ(result->data.mid(88, 80), QByteArray("Startdate X X X X").leftJustified(80, ' '));
        EXPECT_EQ(result->data.left(8), input.left(8));
        EXPECT_EQ(result->data.mid(168), input.mid(168));
    }
}
