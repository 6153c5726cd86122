#pragma once

#include "VeilbrookAppKit/Annotation.h"
#include "VeilbrookAppKit/VideoExportFormat.h"
#include "VeilbrookKit/RGBA.h"
#include "VeilbrookKit/RedactionStyle.h"
#include "VeilbrookKit/VideoRegionTrack.h"

#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace veilbrook {

// Everything a video export or clip copy needs, taken on the GUI thread
// before its file work starts; the work reads nothing else of the workspace.
struct VideoExportPlan {
    // The clip to write out and the file to write.
    QString source;
    QString destination;
    VideoExportFormat format = VideoExportFormat::mp4;
    // False for an already redacted clip with nothing added to it: it is
    // passed on as it is, cut to its kept range.
    bool reencode = true;
    // What the re-encode paints on each frame, and how.
    VideoRegionTrack track;
    std::vector<Annotation> annotations;
    RedactionStyle style = RedactionStyle::solid;
    std::optional<std::pair<RGBA, RGBA>> gradientColors;
    // Seconds from the start of the source; nothing keeps the whole clip.
    std::optional<std::pair<double, double>> keptRange;
    int gifFramesPerSecond = 12;
    int gifMaxWidth = 960;
    // A file of the recording folder that receives the redacted, cut
    // QuickTime movie whatever the format (the history keeps it); nothing for
    // a clip the history does not keep.
    std::optional<QString> keptClip;
};

// The file work of a video export, off the GUI thread.
namespace VideoExportJob {

using Progress = std::function<void(double fraction)>;

// Blocking. Re-encodes the source with its covers (unless there is nothing
// to re-encode), cuts it to the kept range, and writes the destination in
// the plan's format: the QuickTime movie itself, remuxed as MP4, or an
// animated GIF. The destination is replaced only by a whole new file; a
// failed or stopped job leaves it as it was. Intermediate movies live in the
// recording folder and are removed however the job ends; a kept clip is
// removed when the job fails. Progress: the re-encode 0…1 (0…0.6 for a GIF),
// the GIF encoding 0.6…1, and 1 once the file is written.
//
// Returns the kept clip, or the last movie made (already removed when it
// was an intermediate). Throws Error and Cancelled.
QString run(const VideoExportPlan& plan, const Progress& onProgress, std::stop_token stop);

// Copies a file to `destination` through a temporary file beside it, made
// 0600, renamed over it only once whole. Throws FileError and Cancelled.
void copyFile(const QString& source, const QString& destination, std::stop_token stop);

} // namespace VideoExportJob

} // namespace veilbrook
