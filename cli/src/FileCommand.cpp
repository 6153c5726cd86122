#include "FileCommand.h"

#include "FormOutput.h"
#include "InputFile.h"
#include "ToolPseudonymiser.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/AttributedRedactor.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/RedactionPipeline.h"
#include "VeilbrookKit/StyledDocument.h"

#include <QFileInfo>

#include <new>

namespace veilbrook::cli {

bool FileCommand::accepts(const QStringList& args) const
{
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
    try {
        pseudonymiser = toolPseudonymiser(options->mode);
    } catch (const std::exception& e) {
        complain(pseudonymKeyUnavailable(e, QLatin1String("nothing was written")));
        return exitFailure;
    }
    const QString& path = options->paths.front();
    if (const QString problem = inputFileProblem(path); !problem.isEmpty()) {
        complain(problem);
        return exitFailure;
    }
    // A styled document is redacted as the document form writes it, and its
    // text printed as written: each value as it went into the file.
    std::unique_ptr<StyledDocument> styled;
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
    const auto decoded = styled ? std::optional<DecodedDocument>(DecodedDocument::text(styled->text().string()))
                                : DocumentDecoder::decode(path);
    if (!decoded) {
        complain(QStringLiteral("%1 could not be read as a document or as UTF-8 text; nothing was redacted").arg(path));
        return exitFailure;
    }
    if (decoded->isImages()) {
        complain(QStringLiteral("%1 holds pages, not text: use --image %1 OUT").arg(path));
        return exitFailure;
    }
    try {
        const RedactionPipeline pipeline = toolTextPipeline(loadToolUserRules());
        const RedactionResult result
            = pipeline.run(decoded->textValue(), options->mode, pseudonymiser ? &*pseudonymiser : nullptr);
        std::vector<DetectedEntity> redacted;
        for (const DetectedEntity& e : result.entities)
            if (e.isEnabled)
                redacted.push_back(e);
        const auto counts = entityCounts(redacted);
        // The report goes first, so that a report that cannot be written
        // leaves nothing on standard output.
        if (options->report && !printCounts(counts)) {
            complain(QString::fromLatin1(reportUnwritable()));
            return exitFailure;
        }
        QString text = result.redactedText;
        if (styled) {
            styled->write(AttributedRedactor::apply(result.entities, styled->text()));
            text = styled->writtenText();
        }
        const QByteArray out = text.toUtf8();
        if (std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout) != static_cast<size_t>(out.size())
            || std::fflush(stdout) != 0) {
            complain(QStringLiteral("cannot write standard output"));
            return exitFailure;
        }
        logRun(CLICommandKind::doc, options->mode, toQMap(counts));
        return exitOk;
    } catch (const Cancelled&) {
        complain(QStringLiteral("cancelled"));
    } catch (const ToolRulesError& e) {
        complain(QString::fromUtf8(e.what()));
    } catch (const DetectionIncompleteError& e) {
        complain(QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        complain(QString::fromLatin1(outOfMemory()));
    } catch (const std::exception& e) {
        complain(describeFailure(e) + QStringLiteral("; nothing was redacted"));
    }
    return exitFailure;
}

} // namespace veilbrook::cli
