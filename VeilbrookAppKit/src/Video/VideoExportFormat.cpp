/*
 * Maps each export format to its menu title and file extension, and fits a path to the chosen
 * format. pathFor() takes its suffix from extension(), and values outside the known formats or
 * indexes fall back to MP4.
 */
#include "VeilbrookAppKit/VideoExportFormat.h"

#include <QStringList>

namespace veilbrook::VideoExportFormats {

QString title(VideoExportFormat format)
{
    switch (format) {
    case VideoExportFormat::mp4:
        return QStringLiteral("MP4 (H.264)");
    case VideoExportFormat::movie:
        return QStringLiteral("QuickTime Movie (.mov)");
    case VideoExportFormat::gif:
        return QStringLiteral("Animated GIF (.gif)");
    }
    return QStringLiteral("MP4 (H.264)");
}

QString extension(VideoExportFormat format)
{
    switch (format) {
    case VideoExportFormat::mp4:
        return QStringLiteral("mp4");
    case VideoExportFormat::movie:
        return QStringLiteral("mov");
    case VideoExportFormat::gif:
        return QStringLiteral("gif");
    }
    return QStringLiteral("mp4");
}

QString pathFor(const QString& path, VideoExportFormat format)
{
    const QString wanted = extension(format);
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name (".mp4") or lies in a folder's name is no
    // extension.
    const bool hasExtension = dot > slash + 1;
    const QString current = hasExtension ? path.mid(dot + 1).toLower() : QString();
    // Compared in lower case, so "clip.MP4" stays exactly as typed when MP4 is wanted.
    if (current == wanted)
        return path;
    static const QStringList videoExtensions { QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
        QStringLiteral("gif") };
    // Only a known video extension is replaced: for MP4, "clip.mov" becomes "clip.mp4", but
    // "clip.v2" becomes "clip.v2.mp4", since "v2" belongs to the name.
    if (hasExtension && videoExtensions.contains(current))
        return path.left(dot + 1) + wanted;
    return path + QLatin1Char('.') + wanted;
}

VideoExportFormat atIndex(int index)
{
    // The numbers must stay in step with the order in which the formats are offered.
    switch (index) {
    case 1:
        return VideoExportFormat::movie;
    case 2:
        return VideoExportFormat::gif;
    default:
        return VideoExportFormat::mp4;
    }
}

} // namespace veilbrook::VideoExportFormats
