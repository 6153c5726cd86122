/*
 * Turns a file, by its extension, into either text or a list of page images, and gives page-level
 * access to PDFs. decode tries PDF, styled text, image and plain text in that order; a failed
 * image read falls through to plain text, while the PDF and styled branches do not. PDFs go
 * through PdfPages, which holds an opened Poppler document for counting, measuring, rendering and
 * reading lines; renderedPages draws it whole within pixel limits. route runs decode over many
 * paths and sorts the results into texts and images.
 */
#include "VeilbrookKit/DocumentDecoder.h"

#include "VeilbrookKit/ImageFileReader.h"
#include "VeilbrookKit/StyledDocument.h"
#include "VeilbrookKit/VisionTextRecognizer.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <poppler-qt6.h>

namespace veilbrook {

namespace {

// Unreadable documents and documents without words give the same empty result, so callers cannot
// tell the two apart.
std::optional<QString> readStyled(const QString& path)
{
    try {
        // The words a reader sees; the values a writer also reads (names of
        // styles, attributes) are no text of the document.
        const auto document = StyledDocument::read(path);
        const QString text = document->words();
        if (text.isEmpty())
            return std::nullopt;
        return text;
    } catch (const StyledDocumentError&) {
        return std::nullopt;
    }
}

} // namespace

const QSet<QString>& DocumentDecoder::richTextExtensions()
{
    static const QSet<QString> set { QStringLiteral("rtf"), QStringLiteral("rtfd"), QStringLiteral("doc"),
        QStringLiteral("docx"), QStringLiteral("html"), QStringLiteral("htm"), QStringLiteral("odt"),
        QStringLiteral("webarchive") };
    return set;
}

// Asks Qt's MIME database with a made-up file name, so no file is opened. One extension can match
// several types, and a single image type is enough.
bool DocumentDecoder::isImageExtension(const QString& ext)
{
    if (ext.isEmpty())
        return false;
    static const QMimeDatabase db;
    const auto types = db.mimeTypesForFileName(QStringLiteral("file.") + ext);
    for (const QMimeType& type : types)
        if (type.name().startsWith(QLatin1String("image/")))
            return true;
    return false;
}

// Goes by the name alone. A path without an extension is refused here, though decode would still
// try it as plain text.
bool DocumentDecoder::supports(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext.isEmpty())
        return false;
    if (ext == QLatin1String("pdf") || richTextExtensions().contains(ext) || plainTextExtensions().contains(ext))
        return true;
    return isImageExtension(ext);
}

std::optional<DecodedDocument> DocumentDecoder::decode(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("pdf"))
        return decodePDF(path);
    if (richTextExtensions().contains(ext)) {
        const auto text = readStyled(path);
        if (!text)
            return std::nullopt;
        return DecodedDocument::text(*text);
    }
    if (isImageExtension(ext)) {
        try {
            // Every frame of an animation or a multi-page file is a page.
            std::vector<SendableImage> pages;
            for (QImage& frame : ImageFileReader::readFrames(path))
                pages.emplace_back(std::move(frame));
            return DecodedDocument::images(std::move(pages));
        } catch (const std::exception&) {
            // Not an image after all: tried as text below.
        }
    }
    const auto text = readPlainText(path);
    if (!text)
        return std::nullopt;
    return DecodedDocument::text(*text);
}

// The path gives the extension and is handed to the image reader; the content comes from data.
std::optional<DecodedDocument> DocumentDecoder::decode(const QByteArray& data, const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("pdf")) {
        const auto pdf = PdfPages::openData(data);
        if (!pdf)
            return std::nullopt;
        return renderedPages(*pdf);
    }
    // Styled formats are refused here and do not fall through to plain text, where markup would
    // pass for the document's words.
    if (richTextExtensions().contains(ext))
        return std::nullopt;
    if (isImageExtension(ext)) {
        try {
            std::vector<SendableImage> pages;
            for (QImage& frame : ImageFileReader::readFrames(data, path))
                pages.emplace_back(std::move(frame));
            return DecodedDocument::images(std::move(pages));
        } catch (const std::exception&) {
            // Not an image after all: tried as text below.
        }
    }
    const auto text = plainText(data);
    if (!text)
        return std::nullopt;
    return DecodedDocument::text(*text);
}

// Defined here so that the class declaration needs no Poppler types.
struct DocumentDecoder::PdfPages::State {
    std::unique_ptr<Poppler::Document> document;
};

DocumentDecoder::PdfPages::PdfPages(std::unique_ptr<State> state)
    : m_state(std::move(state))
{
}

DocumentDecoder::PdfPages::~PdfPages() = default;

std::unique_ptr<DocumentDecoder::PdfPages> DocumentDecoder::PdfPages::open(const QString& path)
{
    auto state = std::make_unique<State>();
    state->document = Poppler::Document::load(path);
    return opened(std::move(state));
}

std::unique_ptr<DocumentDecoder::PdfPages> DocumentDecoder::PdfPages::openData(const QByteArray& data)
{
    auto state = std::make_unique<State>();
    state->document = Poppler::Document::loadFromData(data);
    return opened(std::move(state));
}

// Both ways of opening end here. What passes is loaded, unlocked and has at least one page, so the
// other methods use m_state->document without a check.
std::unique_ptr<DocumentDecoder::PdfPages> DocumentDecoder::PdfPages::opened(std::unique_ptr<State> state)
{
    if (!state->document || state->document->isLocked() || state->document->numPages() < 1)
        return nullptr;
    state->document->setRenderHint(Poppler::Document::Antialiasing);
    state->document->setRenderHint(Poppler::Document::TextAntialiasing);
    return std::unique_ptr<PdfPages>(new PdfPages(std::move(state)));
}

int DocumentDecoder::PdfPages::count() const
{
    return m_state->document->numPages();
}

// A page that cannot be loaded gives the default QSizeF of -1 by -1, which the size check in
// renderedPages turns down.
QSizeF DocumentDecoder::PdfPages::pointSize(int index) const
{
    const std::unique_ptr<Poppler::Page> page = m_state->document->page(index);
    return page ? page->pageSizeF() : QSizeF();
}

QImage DocumentDecoder::PdfPages::render(int index, double scale) const
{
    const std::unique_ptr<Poppler::Page> page = m_state->document->page(index);
    if (!page)
        return {};
    // Poppler takes dots per inch and a point is 1/72 inch, so one point becomes scale pixels: at
    // scale 2 a page of 612 by 792 points is drawn at 144 dpi, as 1224 by 1584 pixels.
    const QImage image = page->renderToImage(72.0 * scale, 72.0 * scale);
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

// Builds lines from the PDF's text layer by following Poppler's links between words. The boxes fit
// the image from render only when both calls get the same scale.
std::vector<OCRObservation> DocumentDecoder::PdfPages::textLines(int index, double scale) const
{
    const std::unique_ptr<Poppler::Page> page = m_state->document->page(index);
    if (!page)
        return {};
    auto inPixels = [scale](const QRectF& r) {
        return QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale);
    };
    std::vector<OCRObservation> lines;
    std::vector<QRectF> boxes;
    QStringList words;
    auto endLine = [&] {
        if (words.isEmpty())
            return;
        OCRObservation line;
        line.text = words.join(QLatin1Char(' '));
        for (const QRectF& box : boxes)
            line.box = line.box.isNull() ? box : line.box.united(box);
        // Each word keeps its own box when the line's words split the same way.
        const auto ranges = whitespaceSeparatedWordRanges(line.text);
        // A box whose text has a space inside gives more ranges than boxes. The line then keeps
        // just its overall box, since pairing by index would put later words in the wrong place.
        if (ranges.size() == boxes.size())
            for (std::size_t i = 0; i < ranges.size(); ++i)
                line.wordBoxes.push_back({ ranges[i].first, ranges[i].second, boxes[i] });
        lines.push_back(std::move(line));
        words.clear();
        boxes.clear();
    };
    const auto list = page->textList();
    const Poppler::TextBox* previous = nullptr;
    for (const auto& box : list) {
        const QString text = box->text().simplified();
        // When the previous box does not link to this one, the words gathered so far are a
        // finished line.
        if (previous && previous->nextWord() != box.get())
            endLine();
        // Set before the empty check, so that a blank box in the middle of a line does not break
        // the chain for the one after it.
        previous = box.get();
        if (text.isEmpty())
            continue;
        words.append(text);
        boxes.push_back(inPixels(box->boundingBox()));
    }
    // No box follows the last line to close it.
    endLine();
    return lines;
}

std::optional<DecodedDocument> DocumentDecoder::decodePDF(const QString& path)
{
    const auto pdf = PdfPages::open(path);
    if (!pdf)
        return std::nullopt;
    return renderedPages(*pdf);
}

// All or nothing: one page that is too small, over a limit or fails to render refuses the
// document, so a caller does not take part of it for the whole.
std::optional<DecodedDocument> DocumentDecoder::renderedPages(const PdfPages& pdf)
{
    const int count = pdf.count();
    std::vector<SendableImage> pages;
    pages.reserve(static_cast<std::size_t>(count));
    qint64 documentPixels = 0;
    for (int i = 0; i < count; ++i) {
        // Twice the page's size in points.
        const QSizeF points = pdf.pointSize(i);
        const double width = points.width() * 2;
        const double height = points.height() * 2;
        // Negated comparisons, so that NaN fails as well as sizes of 1 or less.
        if (!(width > 1) || !(height > 1))
            return std::nullopt;
        const double pixels = width * height;
        // Tested before rendering, so an oversized page takes no image memory. A page of 612 by
        // 792 points counts as 1224 * 1584 = 1,938,816 pixels.
        if (pixels > maxPagePixels || documentPixels + pixels > maxDocumentPixels)
            return std::nullopt;
        documentPixels += static_cast<qint64>(pixels);
        // The scale must match the factor 2 above, or the limits would be tested against a size
        // other than the one drawn.
        QImage image = pdf.render(i, 2.0);
        if (image.isNull())
            return std::nullopt;
        pages.emplace_back(std::move(image));
    }
    return DecodedDocument::images(std::move(pages));
}

// Files that cannot be decoded are skipped without an entry, so the result may cover fewer files
// than were passed in.
DocumentDecoder::Routed DocumentDecoder::route(const QStringList& paths)
{
    Routed routed;
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).completeBaseName();
        const auto decoded = decode(path);
        if (!decoded)
            continue;
        if (decoded->isText()) {
            routed.texts.push_back({ decoded->textValue(), name });
            continue;
        }
        const auto& pages = decoded->imagesValue();
        if (pages.size() == 1) {
            routed.images.push_back({ pages.front(), name });
            continue;
        }
        // Numbered from 1: a two-page scan.pdf gives "scan 1" and "scan 2". An empty page list
        // adds nothing.
        for (std::size_t i = 0; i < pages.size(); ++i)
            routed.images.push_back({ pages[i], name + QLatin1Char(' ') + QString::number(i + 1) });
    }
    return routed;
}

} // namespace veilbrook
