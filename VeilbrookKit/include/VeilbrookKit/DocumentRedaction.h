#pragma once

#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/RedactionPipeline.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <map>
#include <stop_token>

namespace veilbrook {

// Why a document could not be redacted.
class DocumentRedactionError : public Error {
public:
    enum class Kind {
        unsupported, // not readable as a document of any handled kind
        unreadable, // of a handled kind, but damaged, beyond a cap or not what its name says (the reason in what())
        redaction, // a page could not be checked, painted, assembled or encoded
    };
    DocumentRedactionError(Kind kind, const std::string& what)
        : Error(what)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// A redacted copy of a document, ready to be written.
struct RedactedDocument {
    QByteArray data;
    QString ext; // the extension the copy is written under
    QString summary; // e.g. "4 identifier(s) redacted."
    // Redacted findings per type identifier (never any value).
    std::map<QString, std::int64_t> counts;
    int pages = 0; // pages painted; 0 for text
};

// Redacts one document into a new file of the same kind: styled documents
// keep their formatting and format, PDFs and images are painted over page by
// page and come back as a PDF or a PNG, text comes back as UTF-8 text.
//
// A user rule that runs out of time fails the whole redaction (the
// pipelines' own time-out collectors decide), so a document is never
// reported redacted with a rule's findings missing.
class DocumentRedaction {
public:
    DocumentRedaction() = delete;

    // rtf, rtfd, doc, docx, html, htm, odt: the styled path.
    static const QSet<QString>& richText();

    struct Options {
        // Write pages even when their faces or codes could not be checked.
        bool allowUnchecked = false;
        // Text is written with numbered tokens, or with keyed pseudonyms when
        // asked for and a pseudonymiser is given (pages are painted either way).
        OutputMode mode = OutputMode::redact;
        const Pseudonymiser* pseudonymiser = nullptr;
    };

    // Throws DocumentRedactionError, the pipelines' errors (UserRuleError,
    // DetectionEngineError, RecognitionError, Cancelled) and the styled
    // writer's StyledDocumentError.
    static RedactedDocument redact(const QString& path, const RedactionPipeline& text,
        const ImageRedactionPipeline& images, Options options, std::stop_token stop = {});
    static RedactedDocument redactRichText(
        const QString& path, const RedactionPipeline& text, Options options, std::stop_token stop = {});
    static RedactedDocument redactByDecoder(const QString& path, const RedactionPipeline& text,
        const ImageRedactionPipeline& images, Options options, std::stop_token stop = {});
    // A web archive: the plain text of its page, as UTF-8 text ("txt").
    static RedactedDocument redactWebArchive(
        const QString& path, const RedactionPipeline& text, Options options, std::stop_token stop = {});
    // Only the page road: a PDF or an image painted over, as PDF or PNG. A
    // PDF is read, painted and written one page at a time; the words of its
    // text layer are looked at as well as its pixels.
    static RedactedDocument redactPages(
        const QString& path, const ImageRedactionPipeline& images, Options options, std::stop_token stop = {});
    // Decoded pages painted over: a PDF when the file is one or there are
    // several pages, else a PNG.
    static RedactedDocument redactImages(const QString& path, const std::vector<SendableImage>& pages,
        const ImageRedactionPipeline& images, Options options, std::stop_token stop = {});

    // The input's name without its extension, "-redacted." and `ext`.
    static QString outputName(const QString& inputPath, const QString& ext);
    static QString textSummary(qint64 count);
    static QString imageSummary(qint64 count, qsizetype pages, bool pdf);
};

} // namespace veilbrook
