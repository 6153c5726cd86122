#pragma once

#include "VeilbrookKit/DecodedDocument.h"
#include "VeilbrookKit/OCRObservation.h"

#include <QByteArray>
#include <QImage>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace veilbrook {

// Turns one file into something the detection core can scan: its plain text
// or one bitmap per page. Chooses the reader by the lowered file extension.
// Stateless; safe from any thread.
class DocumentDecoder {
public:
    DocumentDecoder() = delete;

    // rtf, rtfd, doc, docx, html, htm, odt, webarchive.
    static const QSet<QString>& richTextExtensions();
    // txt, text, md, markdown, json, ndjson, xml, csv, tsv, hl7, yaml, yml.
    static const QSet<QString>& plainTextExtensions();

    // Caps against hostile files: pixels of one rendered PDF page, of all
    // pages of one decoded document (held in memory together), of all pages
    // of one document read page by page, and bytes of a text file.
    static constexpr qint64 maxPagePixels = 36'000'000;
    static constexpr qint64 maxDocumentPixels = 200'000'000;
    static constexpr qint64 maxStreamedDocumentPixels = 600'000'000;
    static constexpr qint64 maxTextBytes = 256LL * 1024 * 1024;

    // Whether the file is of a kind this decoder reads; looks at the name only.
    static bool supports(const QString& path);
    // Whether a lowered extension names an image format.
    static bool isImageExtension(const QString& loweredExtension);

    // The file's text or pages; nothing when it cannot be read. Any file that
    // is neither PDF, a styled document nor a loadable image is tried as
    // UTF-8 text, whatever its extension.
    static std::optional<DecodedDocument> decode(const QString& path);
    // The same from the file's bytes, already read; `path` gives the
    // extension. Styled documents are not read this way (nothing).
    static std::optional<DecodedDocument> decode(const QByteArray& data, const QString& path);
    // A file's bytes, or the file at `path`, read as `decode` reads a file
    // that is no PDF, styled document or picture: UTF-8 text, with numeric
    // character references decoded where it looks like markup. Nothing when
    // it is empty, not UTF-8 (UTF-16 or UTF-32 without a byte-order mark is
    // not), longer than maxTextBytes or unreadable.
    static std::optional<QString> plainText(const QByteArray& data);
    static std::optional<QString> readPlainText(const QString& path);

    struct NamedImage {
        SendableImage image;
        QString name;
    };
    struct NamedText {
        QString text;
        QString name;
    };
    struct Routed {
        std::vector<NamedImage> images;
        std::vector<NamedText> texts;
    };
    // Decodes each file in order; files that do not decode are skipped. Pages
    // of a document with several are named "name 1", "name 2", ….
    static Routed route(const QStringList& paths);

    // A PDF read one page at a time: a page is drawn when asked for and let
    // go by the caller before the next, so a long document never needs all
    // its bitmaps at once. Not safe to share between threads.
    class PdfPages {
    public:
        // Nothing when the file does not open as a PDF, is locked or has no page.
        static std::unique_ptr<PdfPages> open(const QString& path);
        // The same from the file's bytes.
        static std::unique_ptr<PdfPages> openData(const QByteArray& data);
        ~PdfPages();
        PdfPages(const PdfPages&) = delete;
        PdfPages& operator=(const PdfPages&) = delete;

        int count() const;
        // The page's size in points; empty when the page cannot be read.
        QSizeF pointSize(int index) const;
        // The page drawn at `scale` pixels per point, RGBA premultiplied;
        // null when it cannot be drawn.
        QImage render(int index, double scale) const;
        // The words of the page's text layer in lines, with boxes in pixels
        // at `scale`: the text as the file holds it, whatever its size or
        // colour, also where it is too small or faint to be read from pixels.
        std::vector<OCRObservation> textLines(int index, double scale) const;

    private:
        struct State;
        explicit PdfPages(std::unique_ptr<State> state);
        // Nothing when the state's document did not open, is locked or has no page.
        static std::unique_ptr<PdfPages> opened(std::unique_ptr<State> state);
        std::unique_ptr<State> m_state;
    };

private:
    static std::optional<DecodedDocument> decodePDF(const QString& path);
    static std::optional<DecodedDocument> renderedPages(const PdfPages& pdf);
};

} // namespace veilbrook
