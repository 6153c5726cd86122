#pragma once

#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/RawValue.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>

namespace veilbrook {

class RedactionPipeline;

// A de-identified copy of a medical file and what was and was not changed,
// in lines for the user.
struct DeidentificationResult {
    QByteArray data;
    QStringList summary;
};

// Why a medical file was refused; what() is a sentence for the user, such as
// "the EDF header's size does not match its number of signals".
class DeidentificationError : public Error {
public:
    using Error::Error;
};

// De-identifies DICOM part-10 and EDF files. The copy is written from what
// was read: a DICOM file is rebuilt element by element under the basic
// confidentiality profile (attributes removed, emptied, given dummy values,
// UIDs replaced), without private groups, overlays or preamble; an EDF file
// is rebuilt with its identification, start date and time anonymised, its
// free texts cleared or redacted and the texts of its annotations redacted.
// Whatever cannot be read with confidence is refused. No file access, no
// shared state; callable from any thread.
class FileDeidentifier {
public:
    // Stored by name: "dicom", "edf".
    enum class Format { dicom, edf };

    // Redacts free texts: the same number of texts back, in order, each with
    // its identifiers replaced. Throws when it cannot do its whole job; the
    // file is then refused.
    using TextRedaction = std::function<QStringList(const QStringList&)>;

    struct Options {
        // Without it, texts that only a reader of text could judge are
        // cleared: EDF annotation texts and the free texts of its signals.
        TextRedaction redactTexts;
        // The key of the UIDs given for old ones (an HMAC key); empty: a
        // random key for this call, so UIDs agree within the file only.
        QByteArray uidKey;
    };

    // The DICOM elements the first version blanked, each as
    // group << 16 | element; the profile covers every one of them.
    static const std::set<std::uint32_t>& dicomPHITags();

    // Files larger than this are refused before they are read.
    static constexpr qint64 maxFileBytes = qint64(1) << 30;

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

    // The same with texts redacted by `options`; a refusal throws
    // DeidentificationError with its reason. A file whose content is of the
    // other format than `format` says (a DICOM file named .edf) is read as
    // what it holds.
    static DeidentificationResult deidentify(const QByteArray& data, Format format, const Options& options);

    // The free texts of one file redacted by `pipeline` as one text, so that a name found in one of them (an
    // annotation) is a name in every other (a signal label): one pass over them all, split again at a separator no
    // finding may cross; when one did, each text on its own. What the command-line tool and the window give
    // Options::redactTexts. Throws what the pipeline throws.
    static QStringList redactTogether(const RedactionPipeline& pipeline, const QStringList& texts);

    FileDeidentifier() = delete;
};

QString rawValue(FileDeidentifier::Format format);
template <> std::optional<FileDeidentifier::Format> fromRawValue<FileDeidentifier::Format>(const QString& raw);

} // namespace veilbrook
