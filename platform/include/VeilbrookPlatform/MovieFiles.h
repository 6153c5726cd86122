#pragma once

#include "VeilbrookPlatform/MediaFile.h"

#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace veilbrook {

// Movie files written by the engines. Every writer puts its output in a
// temporary file beside the destination and renames it over the destination
// only when the whole file was written: on any failure or cancellation the
// destination is left as it was and no temporary file remains. The written
// file is created 0600.

enum class MovieContainer { quickTime, mpeg4 };

// H.264 settings of the re-encode (libx264, yuv420p).
struct H264Settings {
    // x264 preset and constant rate factor.
    QString preset = QStringLiteral("veryfast");
    int crf = 20;
};

// One decoded frame handed to a rewrite: its time and, on demand, its pixels.
struct RewriteFrame {
    double seconds = 0;
    std::function<QImage()> image;
};

struct RewriteResult {
    int framesWritten = 0;
    bool audioCopied = false; // the first audio stream's packets as they were
    bool audioTranscoded = false; // the first audio stream re-encoded as AAC
};

// Re-encodes the first video stream of `source` as H.264 in a QuickTime movie
// at `destination`, frame by frame through `frame`: it returns the picture to
// encode at that frame's own time (stored size, BGRA), or nothing to leave the
// frame out. Nothing is re-timed. A stored size that is odd is made even by
// repeating the last row or column. The display matrix is copied. The first
// audio stream is interleaved as it was demuxed: its packets copied unchanged,
// or re-encoded as AAC when the container cannot hold its codec.
// `onFrameWritten` gets each written frame's time. Throws MediaError
// (noFramesWritten when `frame` kept none), Cancelled, or what `frame` throws.
RewriteResult rewriteMovie(const QString& source, const QString& destination,
    const std::function<std::optional<QImage>(const RewriteFrame&)>& frame, const H264Settings& settings = {},
    const std::function<void(double seconds)>& onFrameWritten = {}, std::stop_token stop = {});

// Copies every video and audio stream of `source` into `destination`
// unchanged; an audio stream whose codec the container cannot hold is
// re-encoded as AAC, a video stream it cannot hold fails (unsupported).
// Other streams (data, subtitles) are left out. Throws MediaError, Cancelled.
void remuxMovie(const QString& source, const QString& destination, MovieContainer container, std::stop_token stop = {});

// Copies the range [start, end) seconds of `source` into a QuickTime movie
// without re-encoding: video from the key frame at or before `start`, with an
// edit list so that playback begins at the frame presented at `start`; audio
// packets of the range. Both times are clamped by the caller. Throws
// MediaError, Cancelled.
void trimMovie(const QString& source, const QString& destination, double start, double end, std::stop_token stop = {});

} // namespace veilbrook
