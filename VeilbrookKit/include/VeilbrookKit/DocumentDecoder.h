#pragma once

#include "VeilbrookKit/DecodedDocument.h"

#include <QSet>
#include <QString>
#include <QStringList>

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
    // pages of one document, and bytes of a text file.
    static constexpr qint64 maxPagePixels = 100'000'000;
    static constexpr qint64 maxDocumentPixels = 600'000'000;
    static constexpr qint64 maxTextBytes = 256LL * 1024 * 1024;

    // Whether the file is of a kind this decoder reads; looks at the name only.
    static bool supports(const QString& path);
    // Whether a lowered extension names an image format.
    static bool isImageExtension(const QString& loweredExtension);

    // The file's text or pages; nothing when it cannot be read. Any file that
    // is neither PDF, a styled document nor a loadable image is tried as
    // UTF-8 text, whatever its extension.
    static std::optional<DecodedDocument> decode(const QString& path);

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

private:
    static std::optional<DecodedDocument> decodePDF(const QString& path);
};

} // namespace veilbrook
