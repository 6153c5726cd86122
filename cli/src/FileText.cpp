#include "FileText.h"

#include "FormOutput.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>

namespace veilbrook::cli {

namespace {

// Writes `text` to standard output as UTF-8, a slice at a time, so that a
// long text is never held a second time whole; false when it cannot be
// written. A slice never ends between the two halves of a surrogate pair.
bool writeUtf8(const QString& text)
{
    constexpr qsizetype kSlice = qsizetype(1) << 20;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + kSlice);
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            --end;
        const QByteArray bytes = QStringView(text).sliced(at, end - at).toUtf8();
        if (std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout)
            != static_cast<std::size_t>(bytes.size()))
            return false;
        at = end;
    }
    return true;
}

} // namespace

int writeRedactedFile(const QString& text, const Command::Options& options, const Pseudonymiser* pseudonymiser,
    const std::function<QString(const RedactionResult&)>& written)
{
    try {
        const RedactionPipeline pipeline = toolTextPipeline(loadToolUserRules());
        const RedactionResult result = pipeline.run(text, options.mode, pseudonymiser);
        // The enabled findings by type, counted where they lie.
        std::map<QString, std::int64_t> counts;
        for (const DetectedEntity& e : result.entities)
            if (e.isEnabled)
                ++counts[e.type.identifier()];
        // The report goes first, so that a report that cannot be written
        // leaves nothing on standard output.
        if (options.report && !printCounts(counts)) {
            complain(QString::fromLatin1(reportUnwritable()));
            return exitFailure;
        }
        if (!writeUtf8(written ? written(result) : result.redactedText) || std::fflush(stdout) != 0) {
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
