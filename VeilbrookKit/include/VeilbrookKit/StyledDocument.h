#pragma once

#include "VeilbrookKit/Error.h"
#include "VeilbrookKit/StyledText.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

namespace veilbrook {

// A styled document that could not be read: not of its format, damaged, or
// beyond the caps that guard against hostile files.
class StyledDocumentError : public Error {
public:
    using Error::Error;
};

// A word-processor or web document read into a styled text, and written back
// in its own format with the text replaced and the formatting kept.
//
// Besides the body, the text holds every other place of the file where
// people write words (headers, footers, footnotes, comments, link targets),
// each after a blank line, so that one redaction reaches all of them. What a
// writer cannot redact is dropped: document properties (author, title),
// tracked deletions and their authors, embedded thumbnails and comments of
// the markup.
class StyledDocument {
public:
    enum class Format { docx, odt, html, rtf };

    // The format read for a lowered file extension: docx, odt, html/htm,
    // rtf/rtfd. Nothing for any other.
    static std::optional<Format> formatForExtension(const QString& loweredExtension);
    // The extension written for a format: "docx", "odt", "html", "rtf".
    static QString extension(Format format);

    // Reads a file (an .rtfd package is read through its TXT.rtf). Throws
    // StyledDocumentError.
    static std::unique_ptr<StyledDocument> read(const QString& path);
    // Reads bytes of a known format. Throws StyledDocumentError.
    static std::unique_ptr<StyledDocument> fromData(const QByteArray& data, Format format);

    // Files larger than this are refused.
    static constexpr qint64 maxFileBytes = 256LL * 1024 * 1024;
    // A zip container (DOCX, ODT) whose parts unpack to more than this is refused.
    static constexpr qint64 maxUnpackedBytes = 512LL * 1024 * 1024;
    static constexpr qint64 maxZipEntries = 10'000;
    // The markup parts read from a container, together: a few megabytes of
    // zip can unpack to hundreds of megabytes of markup, whose parsed form
    // takes several times that.
    static constexpr qint64 maxMarkupBytes = 128LL * 1024 * 1024;
    // The text read for detection (body, every value, every place), in
    // UTF-16 units, and the number of its runs.
    static constexpr qsizetype maxTextLength = 16 * 1024 * 1024;
    static constexpr std::size_t maxTextRuns = 2'000'000;

    virtual ~StyledDocument() = default;

    virtual Format format() const = 0;
    const StyledText& text() const { return m_text; }
    // The document's words as a reader sees them (the body, then each other
    // place people write in after a blank line), without the values that
    // `text()` also holds so that a redaction reaches them: attributes,
    // names of styles, link targets. What a window shows of the document.
    QString words() const { return m_words ? *m_words : m_text.string(); }

    // The document in its own format with `text` (this document's text with
    // some ranges replaced) in place of its own. Throws StyledDocumentError.
    virtual QByteArray write(const StyledText& text) const = 0;

    // The text as the last write wrote it: each value as it went into the
    // file, without the forms of values read only to find identifiers in
    // them. Before any write, the text read.
    QString writtenText() const { return m_written ? *m_written : m_text.string(); }

    // Read from a binary Word file: only its text was read, so only its
    // text is written (as a Word XML document).
    bool keepsOnlyText() const { return m_textOnly; }

protected:
    friend std::unique_ptr<StyledDocument> readWordBinary(const QByteArray& data);

    StyledText m_text;
    // Set by the readers whose text holds values besides the words.
    std::optional<QString> m_words;
    mutable std::optional<QString> m_written;
    bool m_textOnly = false;
};

} // namespace veilbrook
