/*
 * Turns one input file into a de-identified copy in a straight line of checks: read the input,
 * refuse an output that is the same file, settle the format, build the result in memory, then
 * write it. Each step returns exitFailure with a sentence when it fails, and the output is not
 * written until everything before it has succeeded. The summary and the usage record follow a
 * finished write.
 */
#include "DeidCommand.h"

#include "InputFile.h"
#include "ToolUserRules.h"
#include "VeilbrookKit/CLIUsageLog.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/FileDeidentifier.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDateTime>
#include <QUuid>

#include <algorithm>

namespace veilbrook::cli {

namespace {

void printError(const QString& message)
{
    std::fprintf(stderr, "veilbrook: %s\n", message.toUtf8().constData());
}

// Adds the run to the usage log while its switch is on. The log is a
// convenience: failing to write it never fails the run.
void logRun()
{
    try {
        const QString folder = CLIUsageLog::directForCLI();
        const auto config = CLIUsageLog::loadConfig(folder);
        // A missing configuration counts as switched off.
        if (!config || !config->loggingEnabled)
            return;
        // This form takes no --mode, so the record states redact, with its last field left empty.
        CLIUsageLog::append(CLIUsageRecord { QUuid::createUuid(), QDateTime::currentDateTimeUtc(), OutputMode::redact,
                                CLICommandKind::deid, {} },
            folder);
    } catch (const std::exception&) {
    }
}

} // namespace

bool DeidCommand::accepts(const QStringList& args) const
{
    // The flag counts only as the first argument; wrong counts after it are still claimed here and
    // answered with the usage text by run.
    return !args.isEmpty() && args.first() == QLatin1String("--deid");
}

int DeidCommand::run(const QStringList& args)
{
    // The three are the flag, the input and the output.
    if (args.size() != 3) {
        printUsage(stderr);
        return exitUsage;
    }
    const QString& input = args[1];
    const QString& output = args[2];

    QString problem;
    const auto data = readInputFile(input, &problem, FileDeidentifier::maxFileBytes);
    if (!data) {
        printError(problem);
        return exitFailure;
    }
    // This has to come before the write, which would otherwise replace the user's original.
    if (isSameFile(input, output)) {
        printError(outputReplacesInput(output));
        return exitFailure;
    }

    // The path is asked first, and the bytes already read are consulted only when it gives no
    // format.
    auto format = FileDeidentifier::format(input);
    if (!format)
        format = FileDeidentifier::detect(*data);
    if (!format) {
        printError(
            QStringLiteral("Not a supported file: %1 isn't a DICOM or EDF file; nothing was written").arg(input));
        return exitFailure;
    }
    std::optional<DeidentificationResult> result;
    try {
        std::optional<RedactionPipeline> pipeline;
        FileDeidentifier::Options options;
        // The pipeline is built on the first call and reused by later ones, so the rules are
        // loaded once at most, and not at all if no texts are handed over. The callback captures
        // the pipeline by reference, so it must not outlive this block.
        options.redactTexts = [&](const QStringList& texts) {
            if (!pipeline)
                pipeline.emplace(toolTextPipeline(loadToolUserRules()));
            return FileDeidentifier::redactTogether(*pipeline, texts);
        };
        result = FileDeidentifier::deidentify(*data, *format, options);
    } catch (const DeidentificationError& e) {
        printError(QStringLiteral("Not a supported file: %1: %2; nothing was written")
                       .arg(input, QString::fromUtf8(e.what())));
        return exitFailure;
    } catch (const DetectionEngineError&) {
        // This handler has to stay above the std::exception one, as the first matching handler
        // wins.
        printError(QStringLiteral("no detector could check the file's texts; nothing was written"));
        return exitFailure;
    } catch (const std::exception& e) {
        printError(QStringLiteral("the file's texts could not be checked (%1); nothing was written")
                       .arg(QString::fromUtf8(e.what())));
        return exitFailure;
    }

    try {
        writeFileAtomically(output, result->data);
    } catch (const std::exception& error) {
        printError(QStringLiteral("Save failed: %1").arg(QString::fromLocal8Bit(error.what())));
        return exitFailure;
    }
    for (const QString& line : result->summary)
        std::printf("%s\n", line.toUtf8().constData());
    logRun();
    return exitOk;
}

} // namespace veilbrook::cli
