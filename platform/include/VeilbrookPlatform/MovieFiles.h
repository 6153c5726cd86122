#pragma once

#include "VeilbrookPlatform/MediaFile.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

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

// One decoded frame handed to a rewrite: its time and, on demand, its pixels
// as displayed (upright, BGRA, MediaInfo::displaySize()).
struct RewriteFrame {
    double seconds = 0;
    // Presented at the same time as the frame decoded before it (the file
    // says so); such a frame is still written, a moment after that one.
    bool sharesTime = false;
    std::function<QImage()> image;
};

// What a rewrite writes for one frame.
struct RewriteOutput {
    enum class Kind {
        leaveOut, // nothing: the frame is not in the output
        repeatLast, // the last written picture again at this frame's time (left out before any)
        coverBoxes, // the frame itself with `boxes` painted opaque black
        picture, // `picture` (upright, the frame's size)
    };
    Kind kind = Kind::leaveOut;
    // Whole pixels of the upright frame.
    std::vector<QRect> boxes;
    QImage picture;

    static RewriteOutput leftOut() { return {}; }
    static RewriteOutput repeated() { return { Kind::repeatLast, {}, {} }; }
    static RewriteOutput covered(std::vector<QRect> boxes) { return { Kind::coverBoxes, std::move(boxes), {} }; }
    static RewriteOutput of(QImage picture) { return { Kind::picture, {}, std::move(picture) }; }
};

// A range of presentation times [start, end) in seconds.
struct KeptRange {
    double start = 0;
    double end = 0;
};

struct RewriteOptions {
    H264Settings settings;
    // Only the frames presented from `start` (a millionth of a second early
    // still counts) to before `end` are handed to the rewrite, and the file
    // holds only what it writes of them: its first written frame is at 0 s,
    // with no edit list and nothing of the source before or after; the audio
    // keeps the packets wholly inside that written stretch, moved alike.
    std::optional<KeptRange> keptRange;
    // Each written frame's source time.
    std::function<void(double seconds)> onFrameWritten;
    std::stop_token stop;
};

struct RewriteResult {
    int framesWritten = 0;
    // Frames that shared their time with the frame before and were written a
    // tick of the output's time base after it.
    int framesRetimed = 0;
    // The written picture size (upright; an odd side is kept).
    QSize size;
    bool audioCopied = false; // the first audio stream's packets as they were
    bool audioTranscoded = false; // the first audio stream re-encoded as AAC
};

// Re-encodes the first video stream of `source` as H.264 in a QuickTime movie
// at `destination`, frame by frame through `frame`, which says what to write
// for it (RewriteOutput). The movie is written upright, at the display size,
// without a display matrix: a clip stored sideways is turned, so its frames,
// and boxes placed on them, are what a viewer of the source sees. Frames keep
// their source times (moved to start at 0 with a kept range); the output's
// time base is finer than the source's, so a frame sharing its time with the
// one before still gets a time of its own. A size that is odd is made even by
// repeating the last row or column. The first audio stream is interleaved as
// it was demuxed: its packets copied unchanged, or re-encoded as AAC when the
// container cannot hold its codec. Throws MediaError (noFramesWritten when
// nothing was written), Cancelled, or what `frame` throws.
RewriteResult rewriteMovie(const QString& source, const QString& destination,
    const std::function<RewriteOutput(const RewriteFrame&)>& frame, const RewriteOptions& options = {});

// Copies every video and audio stream of `source` into `destination`
// unchanged; an audio stream whose codec the container cannot hold is
// re-encoded as AAC, a video stream it cannot hold fails (unsupported).
// Other streams (data, subtitles) are left out. Throws MediaError, Cancelled.
void remuxMovie(const QString& source, const QString& destination, MovieContainer container, std::stop_token stop = {});

// Copies the range [start, end) seconds of `source` into a QuickTime movie
// without re-encoding: video from the key frame at or before `start`, with an
// edit list so that playback begins at the frame presented at `start`; audio
// packets of the range. Both times are clamped by the caller. The frames
// before `start` stay in the file behind the edit list: a range of a movie
// that was never redacted is cut by rewriteMovie's kept range instead. Throws
// MediaError, Cancelled.
void trimMovie(const QString& source, const QString& destination, double start, double end, std::stop_token stop = {});

} // namespace veilbrook
