#pragma once

#include "VeilbrookPlatform/MediaFile.h"

#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace veilbrook {

// Decodes the first video stream of a file, in presentation order, to 32-bit
// BGRA images (QImage::Format_ARGB32_Premultiplied, opaque) of the stored
// frame: the display transform is not applied. One reader serves one thread.
class VideoFrameReader {
public:
    // Opens the file and its decoder. `decodeThreads` 0 lets the decoder use
    // every active processor. Throws MediaError: unreadable, noVideoStream,
    // tooLarge, decodeFailed (no decoder for the stream).
    explicit VideoFrameReader(const QString& path, int decodeThreads = 0);
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    const MediaInfo& info() const;

    // Decodes the next frame; false after the last one. Throws MediaError when
    // the file cannot be read or a frame cannot be decoded.
    bool readNext();
    // Presentation time of the current frame (mediaSeconds).
    double frameSeconds() const;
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
