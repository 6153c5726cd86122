#include "VeilbrookAppKit/VideoExportFormat.h"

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

VideoExportFormat atIndex(int index)
{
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
