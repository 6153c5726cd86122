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
// The format at a position of the dialog's list; mp4 for any other index.
VideoExportFormat atIndex(int index);

} // namespace VideoExportFormats

} // namespace veilbrook
