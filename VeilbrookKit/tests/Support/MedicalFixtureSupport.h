#pragma once

// Fixtures for the medical-file tests: DICOM files made with the dcmtk tools,
// hand-made DICOM elements for shapes the tools refuse to write, and EDF headers.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

namespace veilbrook::testing {

struct ToolRun {
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a dcmtk tool (or any program) and waits for it.
ToolRun runTool(const QString& program, const QStringList& arguments);

QByteArray readAll(const QString& path);
void writeAll(const QString& path, const QByteArray& data);

// One identifying element of the fixture: tag, dictionary VR and its value.
struct PHIValue {
    std::uint32_t tag;
    const char* vr;
    const char* value;
};

// All 33 identifying elements with values that occur nowhere else in the
// fixture, so their place in the file can be found by searching.
const std::vector<PHIValue>& fixturePHIValues();

// Values kept inside sequence items; de-identification must leave them.
inline constexpr const char* nestedPatientName = "Nested^Name";
inline constexpr const char* nestedPatientID = "NESTED-PID-5";
inline constexpr const char* sopInstanceUID = "1.2.826.0.1.3680043.2.1143.777";

// Builds DICOM fixtures with dump2dcm, dcmconv and img2dcm in a temporary
// folder that lives as long as this object.
class DcmtkFixtures {
public:
    DcmtkFixtures();
    // The full data set (identifying elements at the top level and inside
    // nested sequences) written with dump2dcm and the given options, e.g.
    // {"+te"}, {"+ti", "-e"}. Empty on failure.
    QByteArray dataSet(const QStringList& dump2dcmOptions);
    // The data set converted by dcmconv with the given options.
    QByteArray converted(const QStringList& dcmconvOptions);
    // The data set wrapped around a JPEG image by img2dcm: encapsulated pixel
    // data of undefined length with fragment items.
    QByteArray encapsulatedJPEG();
    // dcmdump's listing of `data`; exit code 0 means the file parses.
    ToolRun dump(const QByteArray& data);
    QString path(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// Hand-made DICOM, little endian. A file is dicomPreamble(ts) + elements.
QByteArray dicomPreamble(const QByteArray& transferSyntax, bool withTransferSyntax = true);
QByteArray explicitElement(std::uint32_t tag, const char* vr, const QByteArray& value);
QByteArray explicitHeader(std::uint32_t tag, const char* vr, std::uint32_t length);
QByteArray implicitElement(std::uint32_t tag, const QByteArray& value);
QByteArray implicitHeader(std::uint32_t tag, std::uint32_t length);
// Item, item delimiter and sequence delimiter headers (8 bytes in every encoding).
QByteArray itemHeader(std::uint32_t length = 0xFFFFFFFFu);
QByteArray itemDelimiter();
QByteArray sequenceDelimiter();

inline constexpr std::uint32_t patientNameTag = 0x00100010;
inline constexpr std::uint32_t studyDescriptionTag = 0x00081030;

// An EDF file of one signal and one record of 4 samples: version "0",
// identification fields, start date and time, and `reserved` at byte 192.
QByteArray edfFile(const QByteArray& patient, const QByteArray& recording, const QByteArray& reserved);

} // namespace veilbrook::testing
