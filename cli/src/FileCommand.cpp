/*
 * Reads one file and passes its text to writeRedactedFile, which redacts and prints it. Rich text
 * formats are opened as a styled document, and everything else goes through the decoder. Both
 * routes end in a decoded text, but the styled one also supplies a callback that produces the
 * printed text from the written document.
 */
#include "FileCommand.h"

#include "FileText.h"
#include "FormOutput.h"
#include "InputFile.h"
#include "ToolPseudonymiser.h"
#include "VeilbrookKit/AttributedRedactor.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookKit/StyledDocument.h"

#include <QFileInfo>

namespace veilbrook::cli {

bool FileCommand::accepts(const QStringList& args) const
{
    // An empty shape has no flag of its own and takes files: "--report a.txt" is accepted, while
    // two paths or another form's flag such as --doc are not.
    const auto options = parseOptions(args, {});
    return options && options->paths.size() == 1;
}

int FileCommand::run(const QStringList& args)
{
    const auto options = parseOptions(args, {});
    if (!options || options->paths.size() != 1) {
        printUsage(stderr);
        return exitUsage;
    }
    std::optional<Pseudonymiser> pseudonymiser;
    if (!pseudonymiserForFile(options->mode, pseudonymiser))
        return exitFailure;
    const QString& path = options->paths.front();
    if (const QString problem = inputFileProblem(path); !problem.isEmpty()) {
        complain(problem);
        return exitFailure;
    }
    // A styled document is redacted as the document form writes it, and its
    // text printed as written: each value as it went into the file.
    std::unique_ptr<StyledDocument> styled;
    // The suffix is lowered so that "A.RTF" takes the same route as "a.rtf".
    const QString extension = QFileInfo(path).suffix().toLower();
    if (DocumentRedaction::richText().contains(extension) || extension == QLatin1String("webarchive")) {
        try {
            styled = StyledDocument::read(path);
        } catch (const StyledDocumentError& e) {
            complain(QStringLiteral("%1 could not be read as a document (%2); nothing was redacted")
                         .arg(path, QString::fromUtf8(e.what())));
            return exitFailure;
        }
    }
    // The styled document's own string is what gets searched, because the entities found in it are
    // later applied to that same styled text.
    const auto decoded = styled ? std::optional<DecodedDocument>(DecodedDocument::text(styled->text().string()))
                                : DocumentDecoder::decode(path);
    if (!decoded) {
        complain(QStringLiteral("%1 could not be read as a document or as UTF-8 text; nothing was redacted").arg(path));
        return exitFailure;
    }
    // Pages have no text to print here, so the user is pointed to the image form.
    if (decoded->isImages()) {
        complain(QStringLiteral("%1 holds pages, not text: use --image %1 OUT").arg(path));
        return exitFailure;
    }
    if (!styled)
        return writeRedactedFile(decoded->textValue(), *options, pseudonymiser ? &*pseudonymiser : nullptr);
    // The callback runs inside writeRedactedFile's try block, so an exception thrown while writing
    // the styled document is reported there. The write must come before writtenText is asked for.
    return writeRedactedFile(
        decoded->textValue(), *options, pseudonymiser ? &*pseudonymiser : nullptr, [&](const RedactionResult& result) {
            styled->write(AttributedRedactor::apply(result.entities, styled->text()));
            return styled->writtenText();
        });
}

} // namespace veilbrook::cli
