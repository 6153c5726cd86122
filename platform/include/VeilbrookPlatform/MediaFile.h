#pragma once

#include "VeilbrookPlatform/Error.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <cstdint>

namespace veilbrook {

// A media file that could not be opened, read, decoded, encoded or written.
// The text names the step and the library's reason; it never holds a path.
class MediaError : public Error {
public:
    enum class Code {
        unreadable, // the file cannot be opened or read, or is no media file
        noVideoStream,
        decodeFailed,
        tooLarge, // a frame beyond the size the engines accept
        encodeFailed,
        writeFailed,
        unsupported, // a stream the destination cannot hold
        noFramesWritten,
    };
    MediaError(Code code, const std::string& message)
        : Error(message)
        , m_code(code)
    {
    }
    Code code() const { return m_code; }

private:
    Code m_code;
};

// The one conversion from a stream's presentation time to seconds. Every time
// that is later compared for equality (sample times, tracked-box keys, exact
// reads) comes from here, so equal frames give bit-identical seconds. The
// time is the stream's own (as ffprobe prints pts_time): a stream whose first
// frame is presented at 1.4 s reads 1.4 for it.
double mediaSeconds(std::int64_t pts, int timeBaseNum, int timeBaseDen);

// Largest frame the engines accept: 8192 pixels a side and 8192 × 4320 in all.
inline constexpr int maxFrameSide = 8192;
inline constexpr std::int64_t maxFramePixels = std::int64_t(8192) * 4320;

// What the engines need to know of a movie file: its first video stream and
// its first audio stream.
struct MediaInfo {
    bool hasVideo = false;
    // Stored (coded) frame size in pixels; the display transform is not applied.
    int width = 0;
    int height = 0;
    // Nominal frames per second: the average rate, else the base rate; 0 when
    // the file states neither.
    double frameRate = 0;
    // Seconds: the container's duration, else the video stream's, else the end
    // of its last packet. 0 only for a file without any timed video packet.
    double duration = 0;
    // The display matrix: maps a stored frame's pixels (origin top-left) to the
    // displayed picture, before the translation to the origin. Identity when
    // the file carries none.
    QTransform displayTransform;
    // Clockwise turn of the displayed picture, 0, 90, 180 or 270.
    int rotation = 0;
    QString videoCodec;
    bool hasAudio = false;
    QString audioCodec;
    int audioStreamCount = 0;

    // 1 / frameRate, or 1/30 s when the rate is unknown.
    double frameDuration() const { return frameRate > 0 ? 1.0 / frameRate : 1.0 / 30.0; }

    // The turn that shows a stored frame as it is displayed: the display
    // transform's quarter turns and mirroring, without translation (a matrix
    // at another angle counts as its nearest quarter turn). Identity for a
    // clip shown as stored.
    QTransform uprightTurn() const;
    // Size of a frame as displayed: the stored size, its sides swapped for a
    // quarter turn.
    QSize displaySize() const;
};

// Reads the header of a movie file. Throws MediaError (unreadable).
MediaInfo probeMedia(const QString& path);

// Processors this process may run on (its affinity mask), at least 1.
int activeProcessorCount();

} // namespace veilbrook
