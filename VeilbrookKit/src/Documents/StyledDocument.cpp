/*
 * Picks the reader for a styled document and hands back the object that reader builds. A path goes
 * through its lowercased extension, a size limit and a look at the first bytes before the data
 * reaches a reader; data already in memory can enter at the last step with its format given.
 * Failures on the way are thrown as StyledDocumentError, so a caller gets a document or an
 * exception.
 */
#include "VeilbrookKit/StyledDocument.h"

#include "Documents/CompoundFile.h"
#include "Documents/OfficeDocuments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace veilbrook {

// Matches lowercase extensions without a dot; "DOCX" gives nullopt, which is why read() lowercases
// the suffix first.
std::optional<StyledDocument::Format> StyledDocument::formatForExtension(const QString& ext)
{
    if (ext == QLatin1String("docx"))
        return Format::docx;
    if (ext == QLatin1String("odt"))
        return Format::odt;
    if (ext == QLatin1String("html") || ext == QLatin1String("htm"))
        return Format::html;
    if (ext == QLatin1String("rtf") || ext == QLatin1String("rtfd"))
        return Format::rtf;
    return std::nullopt;
}

// Not an exact inverse of formatForExtension: "htm" comes back as "html" and "rtfd" as "rtf".
QString StyledDocument::extension(Format format)
{
    switch (format) {
    case Format::docx:
        return QStringLiteral("docx");
    case Format::odt:
        return QStringLiteral("odt");
    case Format::html:
        return QStringLiteral("html");
    case Format::rtf:
        return QStringLiteral("rtf");
    }
    return {};
}

std::unique_ptr<StyledDocument> StyledDocument::read(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    // Stays empty for "doc" and "webarchive", which are settled further down from the content.
    auto format = formatForExtension(ext);
    const bool webArchive = ext == QLatin1String("webarchive");
    if (!format && ext != QLatin1String("doc") && !webArchive)
        throw StyledDocumentError("this kind of document is not read here");
    QString file = path;
    // A rich-text package is a folder holding its text as TXT.rtf.
    if (QFileInfo(path).isDir())
        file = QDir(path).filePath(QStringLiteral("TXT.rtf"));
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw StyledDocumentError("the document could not be opened");
    if (in.size() > maxFileBytes)
        throw StyledDocumentError("the document is too large to be read safely");
    // Asks for one byte over the limit, so a file that grew after the size check is still caught
    // by the next test.
    const QByteArray data = in.read(maxFileBytes + 1);
    if (data.size() > maxFileBytes)
        throw StyledDocumentError("the document is too large to be read safely");
    // A web archive is read as its main page.
    if (webArchive)
        return readHtml(webArchiveMainResource(data));
    // Each branch returns, sets the format or throws, so the format can be dereferenced below.
    if (!format) {
        // A .doc holds the binary Word format, or RTF, Word XML or HTML
        // under that name.
        if (CompoundFile::looksLike(data))
            return readWordBinary(data);
        if (data.startsWith("{\\rtf"))
            format = Format::rtf;
        else if (data.startsWith("PK"))
            format = Format::docx;
        else if (data.trimmed().startsWith('<'))
            format = Format::html;
        else
            throw StyledDocumentError("the file is named .doc but holds no Word document");
    }
    // The content decides, not the name: a Word file named .html is not
    // read as a page, nor a page named .docx as a container.
    const bool zip = data.startsWith("PK\x03\x04");
    const bool rtf = data.startsWith("{\\rtf");
    if ((*format == Format::docx || *format == Format::odt) && !zip)
        throw StyledDocumentError("the file is named ." + ext.toStdString() + " but is not a zip container");
    if (*format == Format::rtf && !rtf)
        throw StyledDocumentError("the file is named ." + ext.toStdString() + " but does not hold RTF");
    // A zero byte also rules out pages stored as UTF-16, where ASCII characters contain one.
    if (*format == Format::html && (zip || rtf || data.startsWith("%PDF") || data.contains('\0')))
        throw StyledDocumentError("the file is named ." + ext.toStdString() + " but does not hold a web page");
    return fromData(data, *format);
}

// Makes none of the size or signature checks of read(); the data goes to the chosen reader as it
// is.
std::unique_ptr<StyledDocument> StyledDocument::fromData(const QByteArray& data, Format format)
{
    switch (format) {
    case Format::docx:
        return readDocx(data);
    case Format::odt:
        return readOdt(data);
    case Format::html:
        return readHtml(data);
    case Format::rtf:
        return readRtf(data);
    }
    throw StyledDocumentError("this kind of document is not read here");
}

} // namespace veilbrook
