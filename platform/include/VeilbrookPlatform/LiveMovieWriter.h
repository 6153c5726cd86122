#pragma once

#include "VeilbrookPlatform/MediaFile.h"
#include "VeilbrookPlatform/MovieFiles.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

namespace veilbrook {

// A movie written frame by frame as its frames are made: H.264 (libx264,
// yuv420p, a real-time preset) without audio in a QuickTime movie. It is
// written to a file beside the destination (created 0600) and renamed over
// the destination by finish(); a writer taken apart unfinished removes it, so
// nothing of a failed or abandoned movie is left.
class LiveMovieWriter {
public:
    struct Settings {
        QSize frameSize; // of the frames handed in and of the movie (an odd side is padded to even)
        int fps = 30; // the time base is 1/fps: a frame's time is its tick
        H264Settings h264 { QStringLiteral("ultrafast"), 20 };
    };

    virtual ~LiveMovieWriter() = default;

    // Encodes a 32-bit BGRA frame (Format_RGB32 or ARGB32) shown from
    // tick / fps seconds; ticks strictly increase (a frame whose tick does not
    // is left out, answering false). A frame of another size is scaled to the
    // movie's. Throws MediaError.
    virtual bool append(const QImage& frame, std::int64_t tick) = 0;

    // Drains the encoder, writes the movie's index and puts the file in
    // place. Throws MediaError (the file is then removed).
    virtual void finish() = 0;
};

// Throws MediaError when the file cannot be created or the encoder opened.
std::unique_ptr<LiveMovieWriter> openLiveMovieWriter(
    const QString& destination, const LiveMovieWriter::Settings& settings);

} // namespace veilbrook
