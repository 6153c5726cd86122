/*
 * Redacts one picture or PDF into a new file. run parses the arguments and checks both paths, then
 * hands a PDF to runPdf; any other input is read as frames, and each frame is scanned, painted and
 * kept until all are done. Only then are the pages encoded and the output written, so a refusal at
 * an earlier step leaves the output untouched. Report and usage log come after the write: a report
 * that fails gives a failure status although the output is already there.
 */
#include "ImageCommand.h"

#include "FormOutput.h"
#include "InputFile.h"
#include "ToolImagePipeline.h"
#include "ToolPseudonymiser.h"
#include "ToolUserRules.h"
#include "UsageLogging.h"
#include "VeilbrookAppKit/PictureRecipe.h"
#include "VeilbrookKit/DetectionEngine.h"
#include "VeilbrookKit/DocumentRedaction.h"
#include "VeilbrookKit/ImageFileReader.h"
#include "VeilbrookKit/ImageRedactionPipeline.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/Json.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookKit/Pseudonymiser.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QMap>
#include <QPainter>

#include <nlohmann/json.hpp>

#include <cstring>
#include <optional>

namespace veilbrook::cli {

namespace {

// parse fills this by position, so the order of the members must match the braces there.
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
    const auto shared = Command::parseOptions(args, { QStringLiteral("--image") }, &sawImage);
    // Exactly two paths are required before either is indexed: the first is the input, the second
    // the output.
    if (!shared || !sawImage || shared->paths.size() != 2)
        return std::nullopt;
    return Options { shared->mode, shared->report, shared->allowUnchecked, shared->paths[0], shared->paths[1] };
}

// Painted findings per type identifier.
QMap<QString, qint64> paintedCounts(const std::vector<DetectedEntity>& regions)
{
    QMap<QString, qint64> counts;
    // A type with no painted finding gets no entry at all, not a zero: two enabled regions and a
    // disabled one of the same type count as 2, and the disabled one alone leaves the type out.
    for (const DetectedEntity& e : regions)
        if (e.isEnabled && e.locus.isRegion())
            ++counts[e.type.identifier()];
    return counts;
}

// In pseudonymise mode every region read from the text shows its keyed
// pseudonym on a light box; faces and codes, which have no text, stay black.
QHash<QUuid, QString> pseudonyms(const std::vector<DetectedEntity>& regions, const Pseudonymiser& pseudonymiser)
{
    // Keyed by the finding's id and not its value, so that findings with equal text have an entry
    // each. Disabled findings get a token too; only the source is looked at here.
    QHash<QUuid, QString> tokens;
    for (const DetectedEntity& e : regions) {
        if (e.source == DetectionSource::face || e.source == DetectionSource::vision)
            continue;
        tokens.insert(e.id, pseudonymiser.token(e.value, e.type));
    }
    return tokens;
}

// Per-type counts and the painted regions, without any value, on standard error.
bool printReport(const std::vector<DetectedEntity>& regions, const std::vector<SkippedImageCheck>& notChecked)
{
    nlohmann::ordered_json counts = nlohmann::ordered_json::object();
    const auto painted = paintedCounts(regions);
    for (auto it = painted.cbegin(); it != painted.cend(); ++it)
        counts[it.key().toStdString()] = it.value();
    // An explicit array, as for the skipped checks below, so that a picture without findings
    // reports [] and not null.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const DetectedEntity& e : regions) {
        if (!e.isEnabled)
            continue;
        // The rectangle is within the finding's own frame. Rows carry no frame number: run joins
        // the regions of all frames in frame order before they come here.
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
    // Keeps the order of insertion: counts, findings, notChecked, and within a row the type first.
    style.sortedKeys = false;
    style.escapeSlashes = false;
    const std::string line = writeJson(report, style) + '\n';
    return std::fwrite(line.data(), 1, line.size(), stderr) == line.size() && std::fflush(stderr) == 0;
}

// A PDF: every page painted over, written as a PDF of page pictures with no
// text layer.
int runPdf(const Options& options)
{
    try {
        const ImageRedactionPipeline pipeline = toolImagePipeline(loadToolUserRules());
        // The whole document is redacted in memory before the output is touched, so an exception
        // thrown here leaves an existing output as it was.
        const RedactedDocument redacted
            = DocumentRedaction::redactPages(options.input, pipeline, { options.allowUnchecked });
        writeFileAtomically(options.output, redacted.data, 0644);
        if (options.report && !printCounts(redacted.counts)) {
            complain(QString::fromLatin1(reportUnwritable()));
            return exitFailure;
        }
        logRun(CLICommandKind::image, options.mode, toQMap(redacted.counts));
        return exitOk;
    } catch (const Cancelled&) {
        complain(QStringLiteral("cancelled"));
    } catch (const std::exception& e) {
        complain(describeFailure(e));
    }
    return exitFailure;
}

// How the output is written, told by its name.
struct OutputFormat {
    QByteArray writerFormat; // for QImageWriter; empty for PDF
    bool pdf = false;
};

// The format the output name asks for: its extension, PNG when it has none.
// Nothing when this tool cannot write that format.
std::optional<OutputFormat> outputFormat(const QString& path)
{
    // The suffix is what follows the last dot, in lower case: "scan.v2.JPEG" gives "jpeg", and
    // "scan" gives an empty one, which means PNG.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext.isEmpty() || ext == QLatin1String("png"))
        return OutputFormat { "png", false };
    if (ext == QLatin1String("pdf"))
        return OutputFormat { {}, true };
    static const QStringList writable { "jpg", "jpeg", "bmp", "tif", "tiff", "webp" };
    if (!writable.contains(ext))
        return std::nullopt;
    // Two spellings are folded into one, so that encoded has a single name to compare: "jpeg"
    // becomes "jpg" and "tif" becomes "tiff", while "webp" stays as it is.
    const QByteArray format = ext == QLatin1String("jpeg") ? QByteArray("jpg")
        : ext == QLatin1String("tif")                      ? QByteArray("tiff")
                                                           : ext.toLatin1();
    // What Qt can write depends on the image plugins present at run time, so a name from the list
    // above can still be refused here.
    if (!QImageWriter::supportedImageFormats().contains(format))
        return std::nullopt;
    return OutputFormat { format, false };
}

// For a single picture only; run sends PDF output to PDFAssembler instead. Nothing is returned
// when the buffer cannot be opened or the writer fails.
std::optional<QByteArray> encoded(const QImage& image, const OutputFormat& format)
{
    if (format.writerFormat == "png")
        return ImageRedactor::encodePNG(image);
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, format.writerFormat);
    // Formats without transparency show the painted image on white.
    QImage out = image;
    if (format.writerFormat == "jpg" || format.writerFormat == "bmp") {
        // A new QImage holds undefined pixels, so it is filled before the picture is drawn over
        // it. A black pixel at alpha 128 then comes out as a grey of about 127, where dropping the
        // alpha would have made it plain black.
        out = QImage(image.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        // The painter lives only in this block, so painting has ended before the writer reads the
        // picture.
        QPainter painter(&out);
        painter.drawImage(0, 0, image);
    }
    if (format.writerFormat == "jpg")
        writer.setQuality(95);
    if (!writer.write(out))
        return std::nullopt;
    return data;
}

} // namespace

// Works on the raw arguments, since the answer is needed to choose the application object. argv[0]
// is the program's name and is skipped.
bool ImageCommand::wantsFonts(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--image") == 0)
            return true;
    return false;
}

// Takes every command line that holds the flag, even a malformed one, so that run answers it with
// the usage text.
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
    if (const QString problem = inputFileProblem(options->input); !problem.isEmpty()) {
        complain(problem);
        return exitFailure;
    }
    // Tested before anything is read or written, because the final write would otherwise replace
    // the original with its redacted copy.
    if (isSameFile(options->input, options->output)) {
        complain(outputReplacesInput(options->output));
        return exitFailure;
    }

    // The input's extension alone decides this, not its content.
    if (QFileInfo(options->input).suffix().toLower() == QLatin1String("pdf"))
        return runPdf(*options);

    // Settled before the frames are read, so that an output name that cannot be served costs no
    // scan.
    const auto format = outputFormat(options->output);
    if (!format) {
        complain(QStringLiteral("cannot write images of the kind \"%1\" names; name the output .png, .jpg, .tiff, "
                                ".webp, .bmp or .pdf")
                     .arg(QFileInfo(options->output).fileName()));
        return exitFailure;
    }

    try {
        // Every frame of an animation or a multi-page file is a page; pages
        // leave together only as a PDF.
        const std::vector<QImage> frames = ImageFileReader::readFrames(options->input);
        // Three frames with "out.png" stop here, where two of them would otherwise be lost; the
        // same three with "out.pdf" go on as three pages.
        if (frames.size() > 1 && !format->pdf) {
            complain(QStringLiteral("%1 holds %2 frames; name the output .pdf to have every frame redacted as a page")
                         .arg(options->input)
                         .arg(frames.size()));
            return exitFailure;
        }
        // Prepared before the scan, so that a failure here ends the run early. Whether it holds a
        // value decides below if tokens are painted.
        std::optional<Pseudonymiser> pseudonymiser;
        if (!pseudonymiserForFile(options->mode, pseudonymiser))
            return exitFailure;
        const ImageRedactionPipeline pipeline = toolImagePipeline(loadToolUserRules());

        auto sayWhatWasNotChecked = [&](const std::vector<SkippedImageCheck>& notChecked) {
            for (const SkippedImageCheck& check : notChecked)
                complain(QStringLiteral("%1 were not checked: %2").arg(check.name(), check.reason));
        };
        std::vector<DetectedEntity> allRegions;
        std::vector<SkippedImageCheck> allSkipped;
        std::vector<QImage> painted;
        for (const QImage& frame : frames) {
            const ImageRegionScan scan = PictureRecipe::scan(pipeline, frame);
            // One frame with a check that did not run refuses the whole input, even when earlier
            // frames are already painted; those are simply dropped. With --allow-unchecked the
            // loop goes on and the skipped checks are gathered for the end.
            if (!scan.notChecked.empty() && !options->allowUnchecked) {
                sayWhatWasNotChecked(scan.notChecked);
                complain(QStringLiteral("nothing was written, because part of the image could not be checked "
                                        "(--allow-unchecked writes it all the same)"));
                return exitFailure;
            }
            PictureRecipe recipe = PictureRecipe::plain();
            if (pseudonymiser)
                recipe.tokens = pseudonyms(scan.regions, *pseudonymiser);
            const auto page = recipe.painted(frame, scan.regions);
            if (!page) {
                complain(QStringLiteral("the redacted image could not be painted"));
                return exitFailure;
            }
            painted.push_back(*page);
            // Gathered over all frames, so that the report and the log cover the file as a whole.
            // A check skipped on two frames is listed twice.
            allRegions.insert(allRegions.end(), scan.regions.begin(), scan.regions.end());
            allSkipped.insert(allSkipped.end(), scan.notChecked.begin(), scan.notChecked.end());
        }

        // Taking only the first page loses nothing: the frame check above lets several pages
        // through for a PDF alone.
        const auto data = format->pdf ? PDFAssembler::pdfData(painted) : encoded(painted.front(), *format);
        if (!data) {
            complain(QStringLiteral("the redacted image could not be encoded"));
            return exitFailure;
        }
        writeFileAtomically(options->output, *data, 0644);
        // The report first, so that standard error holds it whole; what was
        // not checked follows it (the report lists it too).
        if (options->report && !printReport(allRegions, allSkipped)) {
            complain(QString::fromLatin1(reportUnwritable()));
            return exitFailure;
        }
        sayWhatWasNotChecked(allSkipped);
        try {
            logRun(CLICommandKind::image, options->mode, paintedCounts(allRegions));
        } catch (const std::exception&) {
            // The image is written; an unreadable usage-log switch is not its failure.
        }
        return exitOk;
    } catch (const Cancelled&) {
        // Handlers are tried from the top, so the two particular ones must stand before the one
        // for std::exception. Each only words the failure and falls through to the failure status
        // below.
        complain(QStringLiteral("cancelled"));
    } catch (const DetectionEngineError&) {
        complain(QStringLiteral("no detector could read the text of the image"));
    } catch (const std::exception& e) {
        complain(QString::fromUtf8(e.what()));
    }
    return exitFailure;
}

} // namespace veilbrook::cli
