#include "VeilbrookKit/DocumentRedaction.h"

#include "VeilbrookKit/AttributedRedactor.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookKit/StyledDocument.h"

#include <QFileInfo>

#include <algorithm>

namespace veilbrook {

namespace {

std::vector<DetectedEntity> enabled(const std::vector<DetectedEntity>& findings)
{
    std::vector<DetectedEntity> out;
    for (const DetectedEntity& e : findings)
        if (e.isEnabled)
            out.push_back(e);
    return out;
}

DocumentRedactionError unsupported()
{
    return DocumentRedactionError(DocumentRedactionError::Kind::unsupported,
        "That file type can't be redacted here. Try a PDF, Office/RTF/HTML doc, image, or "
        "text file.");
}

DocumentRedactionError redactionFailed(const std::string& why)
{
    return DocumentRedactionError(DocumentRedactionError::Kind::redaction, why);
}

} // namespace

const QSet<QString>& DocumentRedaction::richText()
{
    static const QSet<QString> set { QStringLiteral("rtf"), QStringLiteral("rtfd"), QStringLiteral("doc"),
        QStringLiteral("docx"), QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("odt") };
    return set;
}

QString DocumentRedaction::outputName(const QString& inputPath, const QString& ext)
{
    return QFileInfo(inputPath).completeBaseName() + QStringLiteral("-redacted.") + ext;
}

QString DocumentRedaction::textSummary(qint64 count)
{
    return QString::number(count) + QStringLiteral(" identifier(s) redacted.");
}

QString DocumentRedaction::imageSummary(qint64 count, qsizetype pages, bool pdf)
{
    if (!pdf)
        return QString::number(count) + QStringLiteral(" region(s) redacted.");
    const QString across = pages >= 2 ? QStringLiteral(" across %1 pages").arg(pages) : QString();
    return QString::number(count) + QStringLiteral(" region(s) redacted") + across + QStringLiteral(".");
}

RedactedDocument DocumentRedaction::redact(const QString& path, const RedactionPipeline& text,
    const ImageRedactionPipeline& images, Options options, std::stop_token stop)
{
    if (richText().contains(QFileInfo(path).suffix().toLower()))
        return redactRichText(path, text, options, stop);
    return redactByDecoder(path, text, images, options, stop);
}

RedactedDocument DocumentRedaction::redactRichText(
    const QString& path, const RedactionPipeline& text, Options options, std::stop_token stop)
{
    std::unique_ptr<StyledDocument> document;
    try {
        document = StyledDocument::read(path);
    } catch (const StyledDocumentError&) {
        throw unsupported();
    }
    const StyledText& styled = document->text();
    const RedactionResult result = text.run(styled.string(), options.mode, options.pseudonymiser, stop);
    const StyledText redacted = AttributedRedactor::apply(result.entities, styled);

    RedactedDocument out;
    out.data = document->write(redacted);
    const QFileInfo info(path);
    const QString lowered = info.suffix().toLower();
    // A rich-text package is written as one RTF file, and a .doc in the
    // format it really holds: the binary Word format is never written here.
    if (lowered == QLatin1String("rtfd"))
        out.ext = QStringLiteral("rtf");
    else if (lowered == QLatin1String("doc"))
        out.ext = StyledDocument::extension(document->format());
    else
        out.ext = info.suffix();
    const auto redactedFindings = enabled(result.entities);
    out.counts = entityCounts(redactedFindings);
    out.summary = textSummary(static_cast<qint64>(redactedFindings.size()));
    if (lowered == QLatin1String("doc"))
        out.summary += QStringLiteral(" Saved as .%1, because .doc files cannot be written here.").arg(out.ext);
    return out;
}

RedactedDocument DocumentRedaction::redactByDecoder(const QString& path, const RedactionPipeline& text,
    const ImageRedactionPipeline& images, Options options, std::stop_token stop)
{
    const auto decoded = DocumentDecoder::decode(path);
    if (!decoded)
        throw unsupported();
    if (decoded->isImages())
        return redactPages(path, images, options, stop);

    const RedactionResult result = text.run(decoded->textValue(), options.mode, options.pseudonymiser, stop);
    RedactedDocument out;
    out.data = result.redactedText.toUtf8();
    const QFileInfo info(path);
    const QString lowered = info.suffix().toLower();
    // A web archive is read as styled text but written as its plain text.
    if (info.suffix().isEmpty() || lowered == QLatin1String("webarchive"))
        out.ext = QStringLiteral("txt");
    else
        out.ext = info.suffix();
    const auto redactedFindings = enabled(result.entities);
    out.counts = entityCounts(redactedFindings);
    out.summary = textSummary(static_cast<qint64>(redactedFindings.size()));
    return out;
}

RedactedDocument DocumentRedaction::redactPages(
    const QString& path, const ImageRedactionPipeline& images, Options options, std::stop_token stop)
{
    const auto decoded = DocumentDecoder::decode(path);
    if (!decoded || !decoded->isImages())
        throw unsupported();
    const auto& pages = decoded->imagesValue();

    std::vector<QImage> painted;
    std::vector<DetectedEntity> redactedRegions;
    const ImageRedactor painter;
    for (const SendableImage& page : pages) {
        throwIfStopped(stop);
        const std::size_t pageStart = redactedRegions.size();
        const ImageRegionScan scan = images.detectRegions(page.cgImage(), {}, stop);
        if (!scan.notChecked.empty() && !options.allowUnchecked) {
            const SkippedImageCheck& check = scan.notChecked.front();
            throw redactionFailed(QStringLiteral("%1 could not be checked (%2), so nothing was written")
                                      .arg(check.name(), check.reason)
                                      .toStdString());
        }
        auto image = painter.flattened(page.cgImage(), scan.regions, RedactionStyle::solid);
        if (!image)
            throw redactionFailed("a redacted page could not be painted");
        painted.push_back(std::move(*image));
        // Only what was painted counts: flagged regions stay switched off,
        // and a box found twice is painted once.
        for (const DetectedEntity& e : scan.regions) {
            if (!e.isEnabled || !e.locus.isRegion())
                continue;
            const bool again
                = std::any_of(redactedRegions.begin() + static_cast<std::ptrdiff_t>(pageStart), redactedRegions.end(),
                    [&](const DetectedEntity& seen) { return seen.type == e.type && seen.locus == e.locus; });
            if (!again)
                redactedRegions.push_back(e);
        }
    }

    RedactedDocument out;
    const bool pdf = QFileInfo(path).suffix().toLower() == QLatin1String("pdf") || painted.size() >= 2;
    if (pdf) {
        const auto data = PDFAssembler::pdfData(painted);
        if (!data)
            throw redactionFailed("the redacted pages could not be assembled into a PDF");
        out.data = *data;
        out.ext = QStringLiteral("pdf");
    } else {
        const auto data = ImageRedactor::encodePNG(painted.front());
        if (!data)
            throw redactionFailed("the redacted image could not be encoded");
        out.data = *data;
        out.ext = QStringLiteral("png");
    }
    out.pages = static_cast<int>(painted.size());
    out.counts = entityCounts(redactedRegions);
    out.summary
        = imageSummary(static_cast<qint64>(redactedRegions.size()), static_cast<qsizetype>(painted.size()), pdf);
    return out;
}

} // namespace veilbrook
