/*
 * Redacts one document into a second file, using a text and an image pipeline built from the same
 * user rules. Arguments, pseudonymiser and paths are checked first, so a bad call ends before the
 * rules are loaded. The finished document is held in memory until it is written, and the counts
 * then feed both the report and the usage log.
 */
#include "DocCommand.h"

#include "FormOutput.h"
#include "InputFile.h"
#include "ToolImagePipeline.h"
#include "ToolPseudonymiser.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookPlatform/AtomicFile.h"

namespace veilbrook::cli {

bool DocCommand::accepts(const QStringList& args) const
{
    // Claims the arguments wherever the flag stands, even when the rest is wrong: "--doc a.pdf" is
    // accepted here, then ends in run with exitUsage because it has one path, not two.
    return args.contains(QStringLiteral("--doc"));
}

int DocCommand::run(const QStringList& args)
{
    bool sawDoc = false;
    // The shape names only the flag, so takesFiles keeps its default of true and paths are
    // collected.
    const auto options = parseOptions(args, { QStringLiteral("--doc") }, &sawDoc);
    if (!options || !sawDoc || options->paths.size() != 2) {
        printUsage(stderr);
        return exitUsage;
    }
    std::optional<Pseudonymiser> pseudonymiser;
    if (!pseudonymiserForFile(options->mode, pseudonymiser))
        return exitFailure;
    const QString& input = options->paths[0];
    const QString& output = options->paths[1];
    if (const QString problem = inputFileProblem(input); !problem.isEmpty()) {
        complain(problem);
        return exitFailure;
    }
    if (isSameFile(input, output)) {
        complain(outputReplacesInput(output));
        return exitFailure;
    }
    try {
        const auto rules = loadToolUserRules();
        const RedactionPipeline text = toolTextPipeline(rules);
        const ImageRedactionPipeline images = toolImagePipeline(rules);
        // The pointer refers to the local optional, which outlives this call; it is null when no
        // pseudonymiser was made.
        const RedactedDocument redacted = DocumentRedaction::redact(
            input, text, images, { options->allowUnchecked, options->mode, pseudonymiser ? &*pseudonymiser : nullptr });
        writeFileAtomically(output, redacted.data, 0644);
        // The report first: what follows it on standard error is a plain line.
        if (options->report && !printCounts(redacted.counts)) {
            complain(QString::fromLatin1(reportUnwritable()));
            return exitFailure;
        }
        std::fprintf(stderr, "%s\n", redacted.summary.toLocal8Bit().constData());
        logRun(CLICommandKind::doc, options->mode, toQMap(redacted.counts));
        return exitOk;
    } catch (const Cancelled&) {
        complain(QStringLiteral("cancelled"));
    } catch (const std::exception& e) {
        complain(describeFailure(e));
    }
    return exitFailure;
}

} // namespace veilbrook::cli
