#include "VeilbrookKit/DocumentRedaction.h"

#include "VeilbrookKit/AttributedRedactor.h"
#include "VeilbrookKit/DocumentDecoder.h"
#include "VeilbrookKit/EntityCounts.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/OCRLayout.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookKit/StyledDocument.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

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

// A document of a handled kind that could not be read, with the reader's
// reason: beyond a cap, damaged, or not what its name says.
DocumentRedactionError unreadable(const std::string& why)
{
    return DocumentRedactionError(
        DocumentRedactionError::Kind::unreadable, "The document could not be redacted: " + why + ".");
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
    } catch (const StyledDocumentError& e) {
        throw unreadable(e.what());
    }
    const StyledText& styled = document->text();
    const RedactionResult result = text.run(styled.string(), options.mode, options.pseudonymiser, stop);
    const StyledText redacted = AttributedRedactor::apply(result.entities, styled);

    RedactedDocument out;
    try {
        out.data = document->write(redacted);
    } catch (const StyledDocumentError& e) {
        throw unreadable(e.what());
    }
    const QFileInfo info(path);
    const QString lowered = info.suffix().toLower();
    // A rich-text package is written as one RTF file, and a .doc in the
    // format it really holds: a binary Word file as a Word XML document
    // holding its text, since the binary format is never written here.
    if (lowered == QLatin1String("rtfd"))
        out.ext = QStringLiteral("rtf");
    else if (lowered == QLatin1String("doc"))
        out.ext = StyledDocument::extension(document->format());
    else
        out.ext = info.suffix();
    const auto redactedFindings = enabled(result.entities);
    out.counts = entityCounts(redactedFindings);
    out.summary = textSummary(static_cast<qint64>(redactedFindings.size()));
    if (document->keepsOnlyText())
        out.summary += QStringLiteral(" Saved as .%1 with its text only (no formatting, pictures or objects), because "
                                      ".doc files cannot be written here.")
                           .arg(out.ext);
    else if (lowered == QLatin1String("doc"))
        out.summary += QStringLiteral(" Saved as .%1, because .doc files cannot be written here.").arg(out.ext);
    return out;
}

RedactedDocument DocumentRedaction::redactByDecoder(const QString& path, const RedactionPipeline& text,
    const ImageRedactionPipeline& images, Options options, std::stop_token stop)
{
    // A PDF is read page by page on the page road, once.
    if (QFileInfo(path).suffix().toLower() == QLatin1String("pdf"))
        return redactPages(path, images, options, stop);
    // A web archive is written as the plain text of its page, each value as
    // the page would be written with it.
    if (QFileInfo(path).suffix().toLower() == QLatin1String("webarchive"))
        return redactWebArchive(path, text, options, stop);
    const auto decoded = DocumentDecoder::decode(path);
    if (!decoded)
        throw unsupported();
    if (decoded->isImages())
        return redactImages(path, decoded->imagesValue(), images, options, stop);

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

RedactedDocument DocumentRedaction::redactWebArchive(
    const QString& path, const RedactionPipeline& text, Options options, std::stop_token stop)
{
    std::unique_ptr<StyledDocument> document;
    try {
        document = StyledDocument::read(path);
    } catch (const StyledDocumentError& e) {
        throw DocumentRedactionError(DocumentRedactionError::Kind::unsupported, e.what());
    }
    const StyledText& styled = document->text();
    const RedactionResult result = text.run(styled.string(), options.mode, options.pseudonymiser, stop);
    document->write(AttributedRedactor::apply(result.entities, styled));
    RedactedDocument out;
    out.data = document->writtenText().toUtf8();
    out.ext = QStringLiteral("txt");
    const auto redactedFindings = enabled(result.entities);
    out.counts = entityCounts(redactedFindings);
    out.summary = textSummary(static_cast<qint64>(redactedFindings.size()));
    return out;
}

namespace {

// Pixels per point at which a PDF page is read: enough for text of 7 points
// to stand about 20 pixels high for the recogniser, less for large pages
// (a read page of more than `readingPixels` costs more memory and time than
// it gains), never less than the output's 2.
double readingScale(const QSizeF& points)
{
    constexpr double preferred = 4.0;
    constexpr double readingPixels = 25'000'000;
    const double area = points.width() * points.height();
    return std::clamp(std::sqrt(readingPixels / area), 2.0, preferred);
}

// The share of a box's sampled pixels that are dark: the ink of its glyphs.
double inkIn(const QImage& page, const QRectF& box)
{
    const QRect r = box.toAlignedRect().intersected(page.rect());
    if (r.isEmpty())
        return 0;
    const int step = std::max(1, static_cast<int>(std::sqrt(double(r.width()) * r.height() / 4000.0)));
    int dark = 0;
    int seen = 0;
    for (int y = r.top(); y <= r.bottom(); y += step)
        for (int x = r.left(); x <= r.right(); x += step) {
            ++seen;
            dark += qGray(page.pixel(x, y)) < 160 ? 1 : 0;
        }
    return seen ? double(dark) / seen : 0;
}

// Text drawn with a flipped matrix stands on the other side of its baseline
// than the box the text layer gives it. A line whose box holds clearly less
// ink than the same box above or below it takes that side too, word boxes
// with it.
void coverFlippedText(const QImage& page, std::vector<OCRObservation>& lines)
{
    for (OCRObservation& line : lines) {
        const QRectF box = line.box;
        const double inside = inkIn(page, box);
        const double below = inkIn(page, box.translated(0, box.height()));
        const double above = inkIn(page, box.translated(0, -box.height()));
        const double side = std::max(below, above);
        if (!(side > 0.02 && side > inside * 2))
            continue;
        const double shift = below >= above ? box.height() : -box.height();
        line.box = box.united(box.translated(0, shift));
        for (auto& word : line.wordBoxes)
            word.box = word.box.united(word.box.translated(0, shift));
    }
}

// Redacts pages one at a time: each is detected and painted, and the caller
// lets it go before the next is read.
class PageRedaction {
public:
    PageRedaction(const ImageRedactionPipeline& images, DocumentRedaction::Options options, std::stop_token stop)
        : m_images(images)
        , m_options(options)
        , m_stop(std::move(stop))
    {
    }

    // `textLayer`: lines the file holds as text, in the page's pixels; their
    // findings are painted too.
    QImage redact(const QImage& page, const std::vector<OCRObservation>& textLayer)
    {
        throwIfStopped(m_stop);
        ImageRegionScan scan = m_images.detectRegions(page, {}, m_stop);
        if (!scan.notChecked.empty() && !m_options.allowUnchecked) {
            const SkippedImageCheck& check = scan.notChecked.front();
            throw redactionFailed(QStringLiteral("%1 could not be checked (%2), so nothing was written")
                                      .arg(check.name(), check.reason)
                                      .toStdString());
        }
        if (!textLayer.empty()) {
            const OCRLayout layout(textLayer, QStringLiteral("\n"));
            auto detect = [&] { return m_images.engine().detect(DetectionInput::text(layout.text()), m_stop); };
            const auto findings = m_images.diagnostics() ? m_images.diagnostics()->runPass(detect) : detect();
            const auto regions = imageRegionEntities(findings, layout);
            scan.regions.insert(scan.regions.end(), regions.begin(), regions.end());
        }
        auto image = m_painter.flattened(page, scan.regions, RedactionStyle::solid);
        if (!image)
            throw redactionFailed("a redacted page could not be painted");
        count(scan.regions);
        return std::move(*image);
    }

    const std::vector<DetectedEntity>& redacted() const { return m_redacted; }

private:
    // Only what was painted counts: flagged regions stay switched off, and a
    // box found twice on a page (by its pixels and by its text) is painted once.
    void count(const std::vector<DetectedEntity>& regions)
    {
        const std::size_t pageStart = m_redacted.size();
        for (const DetectedEntity& e : regions) {
            if (!e.isEnabled || !e.locus.isRegion())
                continue;
            const bool again = std::any_of(m_redacted.begin() + static_cast<std::ptrdiff_t>(pageStart),
                m_redacted.end(), [&](const DetectedEntity& seen) { return seen.type == e.type && sameBox(seen, e); });
            if (!again)
                m_redacted.push_back(e);
        }
    }

    static bool sameBox(const DetectedEntity& a, const DetectedEntity& b)
    {
        if (a.locus == b.locus)
            return true;
        const QRectF ra = a.locus.rect();
        const QRectF rb = b.locus.rect();
        const QRectF common = ra.intersected(rb);
        const double smaller = std::min(ra.width() * ra.height(), rb.width() * rb.height());
        return smaller > 0 && common.width() * common.height() >= 0.5 * smaller;
    }

    const ImageRedactionPipeline& m_images;
    DocumentRedaction::Options m_options;
    std::stop_token m_stop;
    ImageRedactor m_painter;
    std::vector<DetectedEntity> m_redacted;
};

RedactedDocument pagesResult(
    QByteArray data, QString ext, int pages, const std::vector<DetectedEntity>& redacted, bool pdf)
{
    RedactedDocument out;
    out.data = std::move(data);
    out.ext = std::move(ext);
    out.pages = pages;
    out.counts = entityCounts(redacted);
    out.summary = DocumentRedaction::imageSummary(static_cast<qint64>(redacted.size()), pages, pdf);
    return out;
}

} // namespace

RedactedDocument DocumentRedaction::redactPages(
    const QString& path, const ImageRedactionPipeline& images, Options options, std::stop_token stop)
{
    if (QFileInfo(path).suffix().toLower() != QLatin1String("pdf")) {
        const auto decoded = DocumentDecoder::decode(path);
        if (!decoded || !decoded->isImages())
            throw unsupported();
        return redactImages(path, decoded->imagesValue(), images, options, stop);
    }

    const auto pdf = DocumentDecoder::PdfPages::open(path);
    if (!pdf)
        throw unreadable("the PDF is damaged, locked with a password, or has no pages");
    // Every page is measured before any is read: a file beyond the caps is
    // refused before work starts.
    const int count = pdf->count();
    std::vector<QSizeF> sizes;
    qint64 documentPixels = 0;
    for (int i = 0; i < count; ++i) {
        const QSizeF points = pdf->pointSize(i);
        const double pixels = points.width() * 2 * points.height() * 2;
        if (!(points.width() * 2 > 1) || !(points.height() * 2 > 1))
            throw unreadable(QStringLiteral("page %1 has no size").arg(i + 1).toStdString());
        if (pixels > DocumentDecoder::maxPagePixels)
            throw unreadable(QStringLiteral("page %1 is too large to be read safely").arg(i + 1).toStdString());
        if (documentPixels + pixels > DocumentDecoder::maxStreamedDocumentPixels)
            throw unreadable("the PDF has more pages than can be read safely in one run");
        documentPixels += static_cast<qint64>(pixels);
        sizes.push_back(points);
    }

    PageRedaction redaction(images, options, stop);
    PDFAssembler::Stream assembled;
    for (int i = 0; i < count; ++i) {
        const double scale = readingScale(sizes[static_cast<std::size_t>(i)]);
        QImage painted;
        {
            const QImage page = pdf->render(i, scale);
            if (page.isNull())
                throw unreadable(QStringLiteral("page %1 could not be drawn").arg(i + 1).toStdString());
            auto lines = pdf->textLines(i, scale);
            coverFlippedText(page, lines);
            painted = redaction.redact(page, lines);
        }
        // Written at twice the page's size in points, whatever it was read at.
        const QSize output(qRound(sizes[static_cast<std::size_t>(i)].width() * 2),
            qRound(sizes[static_cast<std::size_t>(i)].height() * 2));
        if (painted.size() != output)
            painted = painted.scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (painted.isNull() || !assembled.addPage(painted))
            throw redactionFailed("the redacted pages could not be assembled into a PDF");
    }
    auto data = assembled.finish();
    if (!data)
        throw redactionFailed("the redacted pages could not be assembled into a PDF");
    return pagesResult(std::move(*data), QStringLiteral("pdf"), count, redaction.redacted(), true);
}

RedactedDocument DocumentRedaction::redactImages(const QString& path, const std::vector<SendableImage>& pages,
    const ImageRedactionPipeline& images, Options options, std::stop_token stop)
{
    PageRedaction redaction(images, options, stop);
    std::vector<QImage> painted;
    for (const SendableImage& page : pages)
        painted.push_back(redaction.redact(page.cgImage(), {}));
    const bool pdf = QFileInfo(path).suffix().toLower() == QLatin1String("pdf") || painted.size() >= 2;
    const int count = static_cast<int>(painted.size());
    if (pdf) {
        const auto data = PDFAssembler::pdfData(painted);
        if (!data)
            throw redactionFailed("the redacted pages could not be assembled into a PDF");
        return pagesResult(*data, QStringLiteral("pdf"), count, redaction.redacted(), true);
    }
    const auto data = ImageRedactor::encodePNG(painted.front());
    if (!data)
        throw redactionFailed("the redacted image could not be encoded");
    return pagesResult(*data, QStringLiteral("png"), count, redaction.redacted(), false);
}

} // namespace veilbrook
