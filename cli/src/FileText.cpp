#include "FileText.h"

#include "FormOutput.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/EntityCounts.h"

#include <cstdio>
#include <new>
#include <vector>

namespace veilbrook::cli {

int writeRedactedFile(const QString& text, const Command::Options& options, const Pseudonymiser* pseudonymiser,
    const std::function<QString(const RedactionResult&)>& written)
{
    try {
        const RedactionPipeline pipeline = toolTextPipeline(loadToolUserRules());
        const RedactionResult result = pipeline.run(text, options.mode, pseudonymiser);
        std::vector<DetectedEntity> redacted;
        for (const DetectedEntity& e : result.entities)
            if (e.isEnabled)
                redacted.push_back(e);
        const auto counts = entityCounts(redacted);
        // The report goes first, so that a report that cannot be written
        // leaves nothing on standard output.
        if (options.report && !printCounts(counts)) {
            complain(QString::fromLatin1(reportUnwritable()));
            return exitFailure;
        }
        const QByteArray out = (written ? written(result) : result.redactedText).toUtf8();
        if (std::fwrite(out.constData(), 1, static_cast<size_t>(out.size()), stdout) != static_cast<size_t>(out.size())
            || std::fflush(stdout) != 0) {
            complain(QStringLiteral("cannot write standard output"));
            return exitFailure;
        }
        logRun(CLICommandKind::doc, options.mode, toQMap(counts));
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
