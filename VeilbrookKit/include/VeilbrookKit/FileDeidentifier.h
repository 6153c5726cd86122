#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>

namespace veilbrook {

// A de-identified copy of a medical file (same length as the input) and what
// was and was not changed, in lines for the user.
struct DeidentificationResult {
    QByteArray data;
    QStringList summary;
};

// Blanks the identifying header values of DICOM part-10 and EDF files. Works on
// bytes in memory, never changes the length of the file or of any element, and
// refuses (returns nothing) whatever it cannot parse with confidence. Pure: no
// file access, no shared state; callable from any thread.
class FileDeidentifier {
public:
    // Stored by name: "dicom", "edf".
    enum class Format { dicom, edf };

    // The top-level DICOM elements whose values are blanked, each as
    // group << 16 | element.
    static const std::set<std::uint32_t>& dicomPHITags();

    // Deepest nesting of undefined-length sequences a DICOM file may have;
    // deeper files are refused.
    static constexpr int maxSequenceDepth = 128;

    // From the file name's extension only (case-insensitive).
    static std::optional<Format> format(const QString& path);

    // From the content only.
    static std::optional<Format> detect(const QByteArray& data);

    // Nothing means refused: too short, not the expected structure, an
    // unsupported encoding, or damaged.
    static std::optional<DeidentificationResult> deidentify(const QByteArray& data, Format format);

    FileDeidentifier() = delete;
};

QString rawValue(FileDeidentifier::Format format);
template <> std::optional<FileDeidentifier::Format> fromRawValue<FileDeidentifier::Format>(const QString& raw);

} // namespace veilbrook
