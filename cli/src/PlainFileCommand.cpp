/*
 * Redacts a single plain-text file. accepts claims a command line by its options and the file's
 * extension, without touching the file; run parses the arguments again, since accepts passes on
 * only a yes or no, then checks, decodes and hands the text to writeRedactedFile, whose result
 * becomes the exit status.
 */
#include "PlainFileCommand.h"

#include "FileText.h"
#include "FormOutput.h"
#include "InputFile.h"
#include "ToolPseudonymiser.h"
#include "VeilbrookKit/DocumentDecoder.h"

#include <QFileInfo>

namespace veilbrook::cli {

bool PlainFileCommand::accepts(const QStringList& args) const
{
    const auto options = parseOptions(args, {});
    // The count is tested before front() is used. The extension is compared in lower case, so
    // "NOTES.TXT" is looked up as "txt".
    return options && options->paths.size() == 1 && !options->allowUnchecked
        && DocumentDecoder::plainTextExtensions().contains(QFileInfo(options->paths.front()).suffix().toLower());
}

int PlainFileCommand::run(const QStringList& args)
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
    // Such a file is never a styled document, a PDF or a picture: the other
    // program reads it as this text too.
    const auto text = DocumentDecoder::readPlainText(path);
    if (!text) {
        complain(QStringLiteral("%1 could not be read as a document or as UTF-8 text; nothing was redacted").arg(path));
        return exitFailure;
    }
    // A null pointer stands for no pseudonymiser; otherwise the local object outlives the call.
    return writeRedactedFile(*text, *options, pseudonymiser ? &*pseudonymiser : nullptr);
}

} // namespace veilbrook::cli
