#pragma once

#include <QString>

namespace veilbrook {

// What a video export writes, in the order the save dialog offers them.
enum class VideoExportFormat { mp4, movie, gif };

namespace VideoExportFormats {

// "MP4 (H.264)", "QuickTime Movie (.mov)", "Animated GIF (.gif)".
QString title(VideoExportFormat format);
// "mp4", "mov", "gif".
QString extension(VideoExportFormat format);
// `path` named for `format`: a video extension of another format ("mp4",
// "m4v", "mov", "gif", any case) is replaced by the format's own, a name
// without it gets the format's own added; a name already ending in it is
// kept as it is.
QString pathFor(const QString& path, VideoExportFormat format);
// The format at a position of the dialog's list; mp4 for any other index.
VideoExportFormat atIndex(int index);

} // namespace VideoExportFormats

} // namespace veilbrook
