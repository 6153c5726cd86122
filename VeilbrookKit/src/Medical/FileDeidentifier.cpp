#include "VeilbrookKit/FileDeidentifier.h"

#include "Medical/Deidentifiers.h"

#include <QFileInfo>

namespace veilbrook {

namespace medical {

QStringList redactTexts(const QStringList& texts, const FileDeidentifier::Options& options)
{
    if (texts.isEmpty())
        return {};
    QStringList redacted = options.redactTexts(texts);
    if (redacted.size() != texts.size())
        throw DeidentificationError("the texts of the file could not all be checked for identifiers");
    return redacted;
}

} // namespace medical

const std::set<std::uint32_t>& FileDeidentifier::dicomPHITags()
{
    static const std::set<std::uint32_t> tags {
        0x00080020, // Study Date
        0x00080021, // Series Date
        0x00080022, // Acquisition Date
        0x00080023, // Content Date
        0x00080030, // Study Time
        0x00080031, // Series Time
        0x00080032, // Acquisition Time
        0x00080033, // Content Time
        0x00080050, // Accession Number
        0x00080080, // Institution Name
        0x00080081, // Institution Address
        0x00080090, // Referring Physician's Name
        0x00080092, // Referring Physician's Address
        0x00080094, // Referring Physician's Telephone Numbers
        0x00081040, // Institutional Department Name
        0x00081048, // Physician(s) of Record
        0x00081050, // Performing Physician's Name
        0x00081060, // Name of Physician(s) Reading Study
        0x00081070, // Operators' Name
        0x00100010, // Patient's Name
        0x00100020, // Patient ID
        0x00100021, // Issuer of Patient ID
        0x00100030, // Patient's Birth Date
        0x00100032, // Patient's Birth Time
        0x00100040, // Patient's Sex
        0x00101000, // Other Patient IDs
        0x00101001, // Other Patient Names
        0x00101005, // Patient's Birth Name
        0x00101010, // Patient's Age
        0x00101040, // Patient's Address
        0x00102154, // Patient's Telephone Numbers
        0x00104000, // Patient Comments
        0x00200010, // Study ID
    };
    return tags;
}

std::optional<FileDeidentifier::Format> FileDeidentifier::format(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("dcm") || extension == QLatin1String("dicom"))
        return Format::dicom;
    if (extension == QLatin1String("edf"))
        return Format::edf;
    return std::nullopt;
}

std::optional<FileDeidentifier::Format> FileDeidentifier::detect(const QByteArray& data)
{
    if (medical::looksLikeDicom(data))
        return Format::dicom;
    if (medical::looksLikeEdf(data))
        return Format::edf;
    return std::nullopt;
}

std::optional<DeidentificationResult> FileDeidentifier::deidentify(const QByteArray& data, Format format)
{
    try {
        return deidentify(data, format, Options {});
    } catch (const DeidentificationError&) {
        return std::nullopt;
    }
}

DeidentificationResult FileDeidentifier::deidentify(const QByteArray& data, Format format, const Options& options)
{
    if (data.size() > maxFileBytes)
        throw DeidentificationError("the file is larger than the 1 GiB read here");
    // The content decides over the name: a DICOM file named .edf is DICOM.
    if (medical::looksLikeDicom(data))
        return medical::deidentifyDicom(data, options);
    if (format == Format::dicom && !medical::looksLikeEdf(data))
        throw DeidentificationError("the file is not DICOM: it lacks the DICM mark at byte 128");
    return medical::deidentifyEdf(data, options);
}

QString rawValue(FileDeidentifier::Format format)
{
    return format == FileDeidentifier::Format::dicom ? QStringLiteral("dicom") : QStringLiteral("edf");
}

template <> std::optional<FileDeidentifier::Format> fromRawValue<FileDeidentifier::Format>(const QString& raw)
{
    if (raw == QLatin1String("dicom"))
        return FileDeidentifier::Format::dicom;
    if (raw == QLatin1String("edf"))
        return FileDeidentifier::Format::edf;
    return std::nullopt;
}

} // namespace veilbrook
