/*
 * Turns history sessions into files and reports a failure as a sentence for the user. save() sorts
 * its targets into one document, one image or several images; the first two are encoded before the
 * user is asked for a path, the last asks for a folder first and then encodes image by image. A
 * cancelled prompt and a success both return nothing. Files in a chosen folder go through
 * writeNewFile, which numbers a name that is taken, while a single path goes to writeDescribed.
 */
#include "Sidebar/SessionSaver.h"

#include "Foundation/FileEgress.h"
#include "VeilbrookKit/ImageRedactor.h"
#include "VeilbrookKit/PDFAssembler.h"
#include "VeilbrookPlatform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <unistd.h>

#include <cerrno>

namespace veilbrook {

std::optional<QString> writeDescribed(const QByteArray& data, const QString& path, const QString& what)
{
    try {
        FileEgress::write(path, data);
    } catch (const FileError& error) {
        // Both texts go into one arg() call, so a "%2" inside the first is not taken for a
        // placeholder.
        return QStringLiteral("Couldn’t save %1: %2.").arg(what, FileEgress::reason(error));
    }
    return std::nullopt;
}

SessionSaver::SessionSaver(SavePrompt savePrompt, FolderPrompt folderPrompt)
    : m_savePrompt(std::move(savePrompt))
    , m_folderPrompt(std::move(folderPrompt))
{
}

std::optional<QByteArray> SessionSaver::imagePNG(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    return ImageRedactor::encodePNG(image);
}

// Each separator or control character becomes one underscore, so "a/b" gives "a_b". Blanks are
// trimmed and leading dots dropped, so " ..notes " gives "notes" and ".." gives nothing. The
// length limit counts UTF-8 bytes, since one character can take several.
std::optional<QString> SessionSaver::safeFileStem(const QString& name)
{
    QString stem;
    stem.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control || c == QChar(0))
            stem += u'_';
        else
            stem += c;
    }
    stem = stem.trimmed();
    // A leading dot would hide the file, and "." or ".." name no file at all.
    while (stem.startsWith(u'.'))
        stem.remove(0, 1);
    if (stem.isEmpty())
        return std::nullopt;
    // Room for " 1000.png" within the usual 255-byte limit of a name.
    while (stem.toUtf8().size() > 200)
        stem.chop(1);
    return stem;
}

QString SessionSaver::writeNewFile(
    const QString& folder, const QString& stem, const QString& extension, const QByteArray& data)
{
    const QDir dir(folder);
    // The bytes reach the disk under a private name first; the final name is
    // then linked, which fails rather than replace a file already there.
    const QString temporary
        = dir.filePath(QStringLiteral(".veilbrook-save-%1.tmp").arg(QUuid::createUuid().toString(QUuid::Id128)));
    FileEgress::write(temporary, data);
    const auto cleanup = [&] { QFile::remove(temporary); };
    for (int n = 1; n <= maxNameSuffix; ++n) {
        const QString name = n == 1 ? QStringLiteral("%1.%2").arg(stem, extension)
                                    : QStringLiteral("%1 %2.%3").arg(stem).arg(n).arg(extension);
        const QString path = dir.filePath(name);
        // link() tests for the name and claims it in one step, so no other program can slip a file
        // in between. The temporary file sits in the same folder because a hard link cannot cross
        // file systems.
        if (::link(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0) {
            // Both names now point to the same data, so removing the temporary one leaves the
            // saved file whole.
            cleanup();
            syncDirectory(folder);
            return path;
        }
        // Read before cleanup(), whose own system calls may overwrite errno.
        const int error = errno;
        // Only a taken name is worth another number; any other error ends the search.
        if (error != EEXIST) {
            cleanup();
            throw FileError("could not name the saved file", error);
        }
    }
    cleanup();
    throw FileError("every file name is taken", EEXIST);
}

std::optional<QString> SessionSaver::save(const std::vector<HistorySession>& targets) const
{
    // Pages are saved only when their session is the sole target; among several targets the loop
    // below passes over sessions with pages.
    if (targets.size() == 1 && targets.front().pages)
        return saveDocument(targets.front());
    std::vector<const HistorySession*> images;
    for (const HistorySession& session : targets)
        if (session.isImage && session.thumbnail && !session.pages)
            images.push_back(&session);
    if (images.empty())
        return std::nullopt;
    if (images.size() == 1) {
        const HistorySession& session = *images.front();
        // An image that cannot be encoded is reported at once, rather than
        // after asking for a folder.
        const auto png = imagePNG(*session.thumbnail);
        if (!png)
            return QString::fromUtf8(encodeFailure);
        const auto path = m_savePrompt(session.name.value_or(QStringLiteral("redacted")) + QStringLiteral(".png"),
            QStringLiteral("PNG image (*.png)"));
        if (!path || path->isEmpty())
            return std::nullopt;
        return writeDescribed(*png, *path, QStringLiteral("the redacted image"));
    }
    return saveImages(images);
}

std::optional<QString> SessionSaver::saveDocument(const HistorySession& session) const
{
    std::vector<QImage> bitmaps;
    for (const DocumentPageImage& page : *session.pages) {
        // One empty page fails the whole document, so no PDF is written with a page left out.
        if (page.image.isNull())
            return QString::fromUtf8(documentFailure);
        bitmaps.push_back(page.image.convertToFormat(QImage::Format_RGBA8888_Premultiplied));
    }
    // A session whose page list is empty takes the same failure path without calling the
    // assembler.
    const auto pdf = bitmaps.empty() ? std::nullopt : PDFAssembler::pdfData(bitmaps);
    if (!pdf)
        return QString::fromUtf8(documentFailure);
    const auto path = m_savePrompt(session.name.value_or(QStringLiteral("redacted")) + QStringLiteral(".pdf"),
        QStringLiteral("PDF document (*.pdf)"));
    if (!path || path->isEmpty())
        return std::nullopt;
    return writeDescribed(*pdf, *path, QStringLiteral("the redacted document"));
}

std::optional<QString> SessionSaver::saveImages(const std::vector<const HistorySession*>& images) const
{
    const auto folder = m_folderPrompt();
    if (!folder || folder->isEmpty())
        return std::nullopt;
    int failures = 0;
    int number = 0;
    for (const HistorySession* session : images) {
        // Counted for every image, named or not, so a third image without a usable name becomes
        // "redacted-3" even if the first two had names.
        ++number;
        const QString fallback = QStringLiteral("redacted-%1").arg(number);
        const QString stem = session->name ? safeFileStem(*session->name).value_or(fallback) : fallback;
        const auto png = imagePNG(*session->thumbnail);
        if (!png) {
            ++failures;
            continue;
        }
        try {
            writeNewFile(*folder, stem, QStringLiteral("png"), *png);
        } catch (const FileError&) {
            // One failed write does not stop the rest; the closing sentence gives the total, such
            // as 2 of 5.
            ++failures;
        }
    }
    if (failures == 0)
        return std::nullopt;
    return QStringLiteral("Couldn’t save %1 of %2 images to that folder.").arg(failures).arg(images.size());
}

} // namespace veilbrook
