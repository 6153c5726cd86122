#pragma once

#include "VeilbrookPlatform/MediaFile.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace veilbrook {

// Which way a reader hands out frames: as the clip is displayed (its display
// matrix's quarter turns and mirroring applied, MediaInfo::uprightTurn), or as
// they are stored in the file.
enum class FrameOrientation { displayed, stored };

// Decodes the first video stream of a file, in presentation order, to 32-bit
// BGRA images (QImage::Format_ARGB32_Premultiplied, opaque), by default as the
// clip is displayed: a phone clip stored sideways comes out upright, so what
// is found on a frame lies where a viewer sees it. One reader serves one
// thread.
class VideoFrameReader {
public:
    // Opens the file and its decoder. `decodeThreads` 0 lets the decoder use
    // every active processor. Throws MediaError: unreadable, noVideoStream,
    // tooLarge, decodeFailed (no decoder for the stream).
    explicit VideoFrameReader(
        const QString& path, int decodeThreads = 0, FrameOrientation orientation = FrameOrientation::displayed);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    // The file's facts; width and height there are the stored size.
    const MediaInfo& info() const;
    FrameOrientation orientation() const;
    // Size of the frames handed out: the display size, or the stored size.
    QSize frameSize() const;

    // Decodes the next frame; false after the last one. Throws MediaError when
    // the file cannot be read or a frame cannot be decoded.
    bool readNext();
    // Presentation time of the current frame (mediaSeconds). Two frames may
    // share a time when the file says so.
    double frameSeconds() const;
    // Frames presented before `seconds` that no other frame is decoded from
    // may be left undecoded from now on, for a reader that has no use for
    // them: readNext() then passes over them. Times of the frames it gives
    // are unchanged. Stays in force across frameAt(), which also passes over
    // such frames before the one asked for when it reads on to it.
    void skipUnreferencedBefore(double seconds);
    // The current frame as BGRA. Throws MediaError (decodeFailed) when it
    // cannot be converted. Precondition: readNext() returned true.
    QImage frameImage();

    // The frame presented at `seconds`: the one whose time lies strictly
    // within a fifth of a frame duration of it. Seeks to the key frame before
    // and decodes forward, so the exact frame is returned whatever its time
    // stamp's rounding; nothing when no frame is that close. Moves the
    // reader's position. Throws MediaError when reading fails.
    std::optional<QImage> frameAt(double seconds);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace veilbrook
