/*
 * Makes DICOM and EDF fixtures for tests. DcmtkFixtures writes a text dump into its directory, and
 * DCMTK's tools turn that into a data set, which the conversion and JPEG methods take as their
 * input. The free functions build DICOM elements and an EDF file directly in memory, with no tool
 * involved. A tool that fails gives an empty array, while a fixture that cannot be written throws.
 */
#include "Support/MedicalFixtureSupport.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <stdexcept>

namespace veilbrook::testing {

ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // A tool that does not start or finish in time leaves the result as ToolRun's defaults, with
    // no output collected.
    if (!process.waitForStarted(10000) || !process.waitForFinished(30000))
        return run;
    // The exit code means nothing after a crash, so -1 stands in for it.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = process.readAllStandardOutput();
    run.standardError = process.readAllStandardError();
    return run;
}

// A file that cannot be opened and an empty one both give an empty array.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A short write throws too, so no test goes on with part of a fixture.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write fixture " + path.toStdString());
}

const std::vector<PHIValue>& fixturePHIValues()
{
    // The dump is written from this same list, so a value changed here changes in the fixture and
    // in what callers compare with.
    static const std::vector<PHIValue> values {
        { 0x00080020, "DA", "20240101" },
        { 0x00080021, "DA", "20240102" },
        { 0x00080022, "DA", "20240103" },
        { 0x00080023, "DA", "20240104" },
        { 0x00080030, "TM", "101001" },
        { 0x00080031, "TM", "101002" },
        { 0x00080032, "TM", "101003" },
        { 0x00080033, "TM", "101004" },
        { 0x00080050, "SH", "ACC12345" },
        { 0x00080080, "LO", "Mercy General" },
        { 0x00080081, "ST", "1 Elm Street Springfield" },
        { 0x00080090, "PN", "Ref^Alice" },
        { 0x00080092, "ST", "2 Oak Road Shelbyville" },
        { 0x00080094, "SH", "555-0101" },
        { 0x00081040, "LO", "Cardiology Dept" },
        { 0x00081048, "PN", "Record^Bob" },
        { 0x00081050, "PN", "Perform^Carol" },
        { 0x00081060, "PN", "Reader^Dan" },
        { 0x00081070, "PN", "Operator^Eve" },
        { 0x00100010, "PN", "Doe^John" },
        { 0x00100020, "LO", "PID998877" },
        { 0x00100021, "LO", "HOSP-ISSUER" },
        { 0x00100030, "DA", "19700131" },
        { 0x00100032, "TM", "063015" },
        { 0x00100040, "CS", "FEMALE" },
        { 0x00101000, "LO", "OTHER-ID-77" },
        { 0x00101001, "PN", "Roe^Jane" },
        { 0x00101005, "PN", "Birthname^Jo" },
        { 0x00101010, "AS", "042Y" },
        { 0x00101040, "LO", "9 Pine Lane Ogdenville" },
        { 0x00102154, "SH", "555-0199" },
        { 0x00104000, "LT", "Allergic to penicillin" },
        { 0x00200010, "SH", "STUDY-42" },
    };
    return values;
}

namespace {

QString tagText(std::uint32_t tag)
{
    // Each half is padded to four hex digits: 0x00081040 becomes (0008,1040).
    return QStringLiteral("(%1,%2)").arg(tag >> 16, 4, 16, QLatin1Char('0')).arg(tag & 0xFFFF, 4, 16, QLatin1Char('0'));
}

QByteArray fixtureDump()
{
    QByteArray dump;
    dump += "(0008,0016) UI =SecondaryCaptureImageStorage\n";
    dump += QByteArray("(0008,0018) UI [") + sopInstanceUID + "]\n";
    for (const auto& phi : fixturePHIValues())
        dump += tagText(phi.tag).toLatin1() + ' ' + phi.vr + " [" + phi.value + "]\n";
    dump += "(0008,1030) LO [Chest study]\n";
    // A sequence whose item holds identifying values and a nested sequence.
    dump += "(0040,0275) SQ (Sequence)\n"
            "  (fffe,e000) na (Item)\n";
    dump += QByteArray("    (0010,0010) PN [") + nestedPatientName + "]\n";
    dump += "    (0040,a730) SQ (Sequence)\n"
            "      (fffe,e000) na (Item)\n";
    dump += QByteArray("        (0010,0020) LO [") + nestedPatientID + "]\n";
    dump += "      (fffe,e00d) na (ItemDelimitationItem)\n"
            "    (fffe,e0dd) na (SequenceDelimitationItem)\n"
            "  (fffe,e00d) na (ItemDelimitationItem)\n"
            "(fffe,e0dd) na (SequenceDelimitationItem)\n";
    dump += "(0020,000d) UI [1.2.826.0.1.3680043.2.1143.778]\n";
    return dump;
}

// Appends the low sixteen bits, low byte first, and drops anything above them.
void put16(QByteArray& out, std::uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void put32(QByteArray& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// The group goes before the element, each low byte first: 0x00100020 becomes 10 00 20 00. put32()
// would swap the halves.
void putTag(QByteArray& out, std::uint32_t tag)
{
    put16(out, tag >> 16);
    put16(out, tag & 0xFFFF);
}

bool isLong(const char* vr)
{
    // In explicit encoding these types have two reserved bytes and a 32-bit length; the others
    // have a 16-bit length.
    for (const char* code : { "OB", "OW", "OF", "OD", "OL", "OV", "SQ", "SV", "UT", "UN", "UC", "UR", "UV" })
        if (vr[0] == code[0] && vr[1] == code[1])
            return true;
    return false;
}

} // namespace

DcmtkFixtures::DcmtkFixtures()
{
    // Written once here; each dataSet() call reads it again.
    writeAll(path("fixture.dump"), fixtureDump());
}

QString DcmtkFixtures::path(const QString& name) const
{
    return m_dir.filePath(name);
}

QByteArray DcmtkFixtures::dataSet(const QStringList& dump2dcmOptions)
{
    const QString out = path("dataset.dcm");
    // Removing the earlier output means that whatever is read back comes from this run.
    QFile::remove(out);
    const auto run = runTool("dump2dcm", dump2dcmOptions + QStringList { path("fixture.dump"), out });
    return run.exitCode == 0 ? readAll(out) : QByteArray();
}

QByteArray DcmtkFixtures::converted(const QStringList& dcmconvOptions)
{
    // Called for the dataset.dcm it leaves behind, which dcmconv reads below; +te asks for
    // explicit little-endian. Any earlier dataset.dcm is replaced.
    if (dataSet({ "+te" }).isEmpty())
        return {};
    const QString out = path("converted.dcm");
    QFile::remove(out);
    const auto run = runTool("dcmconv", dcmconvOptions + QStringList { path("dataset.dcm"), out });
    return run.exitCode == 0 ? readAll(out) : QByteArray();
}

QByteArray DcmtkFixtures::encapsulatedJPEG()
{
    if (dataSet({ "+te" }).isEmpty())
        return {};
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    if (!image.save(path("image.jpg"), "JPEG"))
        return {};
    const QString out = path("jpeg.dcm");
    QFile::remove(out);
    // The -df option takes the other attributes from the data set, so the image file carries the
    // same identifying values.
    const auto run = runTool("img2dcm", { "-i", "JPEG", "-df", path("dataset.dcm"), path("image.jpg"), out });
    return run.exitCode == 0 ? readAll(out) : QByteArray();
}

ToolRun DcmtkFixtures::dump(const QByteArray& data)
{
    writeAll(path("dump-input.dcm"), data);
    // With -E dcmdump stops at a damaged file instead of trying to print it, so the exit code
    // tells whether it could be parsed.
    return runTool("dcmdump", { "-E", path("dump-input.dcm") });
}

QByteArray dicomPreamble(const QByteArray& transferSyntax, bool withTransferSyntax)
{
    // A file opens with 128 free bytes and the DICM mark. The elements of group 0002 that follow
    // are explicit little-endian whatever the transfer syntax says of the rest, hence
    // explicitElement() here. No group length is written.
    QByteArray out(128, '\0');
    out += "DICM";
    out += explicitElement(0x00020001, "OB", QByteArray("\x00\x01", 2));
    if (withTransferSyntax)
        out += explicitElement(0x00020010, "UI", transferSyntax);
    return out;
}

// The header is 8 bytes in the short form and 12 in the long one. Only the long form can hold
// 0xFFFFFFFF, the undefined length; a short-form length must not exceed 65535.
QByteArray explicitHeader(std::uint32_t tag, const char* vr, std::uint32_t length)
{
    QByteArray out;
    putTag(out, tag);
    out += vr[0];
    out += vr[1];
    if (isLong(vr)) {
        put16(out, 0);
        put32(out, length);
    } else {
        put16(out, length);
    }
    return out;
}

// The value goes in as given, without padding. DICOM wants even lengths, so a caller who needs a
// conforming element pads it first.
QByteArray explicitElement(std::uint32_t tag, const char* vr, const QByteArray& value)
{
    return explicitHeader(tag, vr, std::uint32_t(value.size())) + value;
}

// Without a type code the length is always 32 bits, and the header 8 bytes.
QByteArray implicitHeader(std::uint32_t tag, std::uint32_t length)
{
    QByteArray out;
    putTag(out, tag);
    put32(out, length);
    return out;
}

QByteArray implicitElement(std::uint32_t tag, const QByteArray& value)
{
    return implicitHeader(tag, std::uint32_t(value.size())) + value;
}

// Items and delimiters carry no type code even in explicit data, so these three helpers serve both
// encodings. An item of length 0xFFFFFFFF has to be closed with itemDelimiter().
QByteArray itemHeader(std::uint32_t length)
{
    return implicitHeader(0xFFFEE000, length);
}
QByteArray itemDelimiter()
{
    return implicitHeader(0xFFFEE00D, 0);
}
QByteArray sequenceDelimiter()
{
    return implicitHeader(0xFFFEE0DD, 0);
}

QByteArray edfFile(const QByteArray& patient, const QByteArray& recording, const QByteArray& reserved)
{
    // Pads with blanks and cuts what is too long, so a patient text of 90 characters keeps 80 and
    // later fields stay at their offsets.
    auto field = [](const QByteArray& text, int width) { return text.leftJustified(width, ' ', true); };
    // The fixed part adds up to 256 bytes and the one signal's fields below to another 256, which
    // is the 512 stated as the header's size. Changing a width or adding a signal means changing
    // that number.
    QByteArray out = field("0", 8) + field(patient, 80) + field(recording, 80) + "01.02.24" + "10.20.30"
        + field("512", 8) + field(reserved, 44) + field("1", 8) + field("1", 8) + field("1", 4);
    out += field("EEG Fpz-Cz", 16) + field("AgAgCl electrode", 80) + field("uV", 8) + field("-3200", 8)
        + field("3200", 8) + field("-32768", 8) + field("32767", 8) + field("HP:0.1Hz", 80) + field("4", 8)
        + field("", 32);
    // One record of four samples, two bytes each, as the header declares; the whole file is 520
    // bytes.
    return out + QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
}

} // namespace veilbrook::testing
