/*
 * Carries a text from detection to standard output by one of two routes. With no callback, a plan
 * is made and its output is streamed in pieces; with one, a full result is built and the callback
 * turns it into the text to print. Both routes fill the same counts, print the report before any
 * text, and meet again at the usage log. The handlers at the end turn exceptions into a sentence
 * and exitFailure.
 */
#include "FileText.h"

#include "FormOutput.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/RedactionPlan.h"
#include "VeilbrookKit/TextRedactor.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <new>

namespace veilbrook::cli {

int writeRedactedFile(const QString& text, const Command::Options& options, const Pseudonymiser* pseudonymiser,
    const std::function<QString(const RedactionResult&)>& written)
{
    try {
        const RedactionPipeline pipeline = toolTextPipeline(loadToolUserRules());
        // The enabled findings by type, counted where they lie.
        std::map<QString, std::int64_t> counts;
        // The report goes first, so that a report that cannot be written
        // leaves nothing on standard output.
        const auto report = [&] {
            // Without --report this succeeds and prints nothing, so both routes can call it
            // unconditionally.
            if (options.report && !printCounts(counts)) {
                complain(QString::fromLatin1(reportUnwritable()));
                return false;
            }
            return true;
        };
        if (!written) {
            // The plain text is written from the plan, as standard input's
            // is: the findings are held compactly and the redacted text is
            // never held whole.
            const RedactionPlan plan
                = TextRedactor().plan(text, pipeline.detectHeld(text), options.mode, pseudonymiser);
            // Each planned row points into the held findings, which give its type. Two enabled
            // rows of one type and a disabled third make a count of 2.
            for (const RedactionPlan::TokenedRow& t : plan.tokenedRows)
                if (const HeldFindings::Row& row = plan.held[t.row]; row.isEnabled())
                    ++counts[plan.held.type(row).identifier()];
            if (!report())
                return exitFailure;
            const bool wrote = plan.writeUtf8(
                text, [](const char* bytes, std::size_t size) { return std::fwrite(bytes, 1, size, stdout) == size; });
            // The flush is part of the check: fwrite may only have filled the buffer, and a full
            // disk can first show when it is emptied.
            if (!wrote || std::fflush(stdout) != 0) {
                complain(QStringLiteral("cannot write standard output"));
                return exitFailure;
            }
        } else {
            const RedactionResult result = pipeline.run(text, options.mode, pseudonymiser);
            for (const DetectedEntity& e : result.entities)
                if (e.isEnabled)
                    ++counts[e.type.identifier()];
            if (!report())
                return exitFailure;
            // The whole text is made before the first byte is written, so a callback that throws
            // leaves standard output empty.
            const QByteArray out = written(result).toUtf8();
            if (std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout)
                    != static_cast<std::size_t>(out.size())
                || std::fflush(stdout) != 0) {
                complain(QStringLiteral("cannot write standard output"));
                return exitFailure;
            }
        }
        // Reached only once the output has been flushed, so failed runs are not logged.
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
        // The specific handlers above must stay first; they print their message without this
        // ending.
        complain(describeFailure(e) + QStringLiteral("; nothing was redacted"));
    }
    return exitFailure;
}

} // namespace veilbrook::cli
