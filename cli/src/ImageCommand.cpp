#include "ImageCommand.h"

#include "DocumentOptions.h"
#include "ToolPseudonymiser.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookKit/ImageFileReader.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QFileInfo>
#include <QMap>

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>

namespace veilbrook::cli {

namespace {

struct Options {
    OutputMode mode = OutputMode::redact;
    bool report = false;
    bool allowUnchecked = false;
    QString input;
    QString output;
};

std::optional<Options> parse(const QStringList& args)
{
    bool sawImage = false;
    const auto shared = DocumentOptions::parse(args, QStringLiteral("--image"), &sawImage);
    if (!shared || !sawImage || shared->paths.size() != 2)
        return std::nullopt;
    return Options { shared->mode, shared->report, shared->allowUnchecked, shared->paths[0], shared->paths[1] };
}

// Painted findings per type identifier.
QMap<QString, qint64> paintedCounts(const std::vector<DetectedEntity>& regions)
{
    QMap<QString, qint64> counts;
    for (const DetectedEntity& e : regions)
        if (e.isEnabled && e.locus.isRegion())
            ++counts[e.type.identifier()];
    return counts;
}

// In pseudonymise mode every region read from the text shows its keyed
// pseudonym on a light box; faces and codes, which have no text, stay black.
QHash<QUuid, QString> pseudonyms(const std::vector<DetectedEntity>& regions, const Pseudonymiser& pseudonymiser)
{
    QHash<QUuid, QString> tokens;
    for (const DetectedEntity& e : regions) {
        if (e.source == DetectionSource::face || e.source == DetectionSource::vision)
            continue;
        tokens.insert(e.id, pseudonymiser.token(e.value, e.type));
    }
    return tokens;
}

// Per-type counts and the painted regions, without any value, on standard error.
void printReport(const std::vector<DetectedEntity>& regions, const std::vector<SkippedImageCheck>& notChecked)
{
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    const auto painted = paintedCounts(regions);
    for (auto it = painted.cbegin(); it != painted.cend(); ++it)
        counts[it.key().toStdString()] = it.value();
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const DetectedEntity& e : regions) {
        if (!e.isEnabled)
            continue;
        const QRectF r = e.locus.rect();
        nlohmann::ordered_json row;
        row["type"] = e.type.identifier().toStdString();
        row["confidence"] = e.confidence;
        row["source"] = rawValue(e.source).toStdString();
        row["x"] = r.x();
        row["y"] = r.y();
        row["width"] = r.width();
        row["height"] = r.height();
        rows.push_back(row);
    }
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const SkippedImageCheck& check : notChecked)
        skipped.push_back(check.name().toStdString());
    nlohmann::ordered_json report;
    report["counts"] = std::move(counts);
    report["findings"] = std::move(rows);
    report["notChecked"] = std::move(skipped);
    JsonStyle style;
    style.sortedKeys = false;
    style.escapeSlashes = false;
    std::fprintf(stderr, "%s\n", writeJson(report, style).c_str());
}

// A PDF: every page painted over, written as a PDF of page pictures with no
// text layer.
int runPdf(const Options& options)
{
    try {
        const ImageRedactionPipeline pipeline = ImageRedactionPipeline::makeDefault(loadToolUserRules());
        const RedactedDocument redacted
            = DocumentRedaction::redactPages(options.input, pipeline, { options.allowUnchecked });
        writeFileAtomically(options.output, redacted.data, 0644);
        if (options.report)
            printCounts(redacted.counts);
        logRun(CLICommandKind::image, options.mode, toQMap(redacted.counts));
        return exitOk;
    } catch (const Cancelled&) {
        complain(QStringLiteral("cancelled"));
    } catch (const std::exception& e) {
        complain(describeFailure(e));
    }
    return exitFailure;
}

} // namespace

bool ImageCommand::wantsFonts(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--image") == 0)
            return true;
    return false;
}

bool ImageCommand::accepts(const QStringList& args) const
{
    return args.contains(QStringLiteral("--image"));
}

int ImageCommand::run(const QStringList& args)
{
    const auto options = parse(args);
    if (!options) {
        printUsage(stderr);
        return exitUsage;
    }

    if (QFileInfo(options->input).suffix().toLower() == QLatin1String("pdf"))
        return runPdf(*options);

    try {
        const QImage image = ImageFileReader::read(options->input);
        std::optional<Pseudonymiser> pseudonymiser;
        try {
            pseudonymiser = toolPseudonymiser(options->mode);
        } catch (const std::exception&) {
            complain(QString::fromUtf8(pseudonymKeyUnavailable()));
            return exitFailure;
        }
        const ImageRedactionPipeline pipeline = ImageRedactionPipeline::makeDefault(loadToolUserRules());
        const ImageRegionScan scan = pipeline.detectRegions(image);

        for (const SkippedImageCheck& check : scan.notChecked)
            complain(QStringLiteral("%1 were not checked: %2").arg(check.name(), check.reason));
        if (!scan.notChecked.empty() && !options->allowUnchecked) {
            complain(QStringLiteral("nothing was written, because part of the image could not be checked "
                                    "(--allow-unchecked writes it all the same)"));
            return exitFailure;
        }

        const ImageRedactor redactor;
        const auto painted = pseudonymiser ? redactor.flattened(image, scan.regions, RedactionStyle::solid,
                                 std::nullopt, std::nullopt, pseudonyms(scan.regions, *pseudonymiser))
                                           : redactor.flattened(image, scan.regions, RedactionStyle::solid);
        const auto png = painted ? ImageRedactor::encodePNG(*painted) : std::nullopt;
        if (!png) {
            complain(QStringLiteral("the redacted image could not be encoded"));
            return exitFailure;
        }
        writeFileAtomically(options->output, *png, 0644);
        if (options->report)
            printReport(scan.regions, scan.notChecked);
        try {
            logRun(CLICommandKind::image, options->mode, paintedCounts(scan.regions));
        } catch (const std::exception&) {
            // The image is written; an unreadable usage-log switch is not its failure.
        }
        return exitOk;
    } catch (const Cancelled&) {
        complain(QStringLiteral("cancelled"));
    } catch (const DetectionEngineError&) {
        complain(QStringLiteral("no detector could read the text of the image"));
    } catch (const std::exception& e) {
        complain(QString::fromUtf8(e.what()));
    }
    return exitFailure;
}

} // namespace veilbrook::cli
