#pragma once

#include "VeilbrookPlatform/MediaFile.h"

#include <QImage>
#include <QString>

#include <memory>

namespace veilbrook {

// Writes an endlessly looping animated GIF with one palette for the whole
// animation, in two passes over the same frames: first every frame is shown to
// the palette (addPaletteFrame), then every frame is written (addFrame) and
// mapped to that palette with dithering. Frames are BGRA images of exactly the
// given size. The file appears at the destination only on finish(); until then
// it is a temporary file beside it, removed when the writer is dropped.
class GifWriter {
public:
    struct FrameRate {
        int framesPerSecond = 12;
    };
    // Throws MediaError (writeFailed) when the temporary file cannot be made.
    // Every frame is shown for the same delay.
    GifWriter(const QString& destination, int width, int height, int delayCentiseconds);
    // Frames at a rate (1 to 50 a second): each starts at the whole
    // centisecond nearest its time, so the delays alternate (8, 8, 9 … at 12
    // a second) and the animation lasts as long as its frames did.
    GifWriter(const QString& destination, int width, int height, FrameRate rate);
    ~GifWriter();
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    // Throws MediaError (encodeFailed).
    void addPaletteFrame(const QImage& frame);
    void addFrame(const QImage& frame);
    int framesWritten() const;
    // Writes the trailer and puts the file in place. Throws MediaError
    // (noFramesWritten, encodeFailed, writeFailed).
    void finish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace veilbrook
