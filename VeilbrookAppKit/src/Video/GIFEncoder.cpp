/*
 * Turns a movie into an animated GIF by reading it twice, once to gather the palette and once to
 * write the pictures. encode() fixes the output size, opens the writer, and runs the same pass
 * over a fresh reader each time, so both passes choose the same frames. Failures of the writer
 * come out as GIFEncoderError, while reader failures other than a missing video track pass through
 * unchanged.
 */
#include "VeilbrookAppKit/GIFEncoder.h"

#include "VeilbrookPlatform/GifWriter.h"
#include "VeilbrookPlatform/VideoFrameReader.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace veilbrook {

namespace {

const char* describeCode(GIFEncoderError::Code code)
{
    switch (code) {
    case GIFEncoderError::Code::noVideoTrack:
        return "the source has no video track";
    case GIFEncoderError::Code::readFailed:
        return "the source could not be read";
    case GIFEncoderError::Code::encodeFailed:
        return "the GIF could not be written";
    }
    return "GIF encoding failed";
}

std::unique_ptr<VideoFrameReader> openReader(const QString& source)
{
    try {
        return std::make_unique<VideoFrameReader>(source);
    } catch (const MediaError& e) {
        // Only a missing video track is translated; any other media error keeps its own type and
        // message.
        if (e.code() == MediaError::Code::noVideoStream)
            throw GIFEncoderError(GIFEncoderError::Code::noVideoTrack);
        throw;
    }
}

} // namespace

GIFEncoderError::GIFEncoderError(Code code)
    : Error(describeCode(code))
    , m_code(code)
{
}

namespace GIFEncoder {

int delayCentiseconds(int framesPerSecond)
{
    const int rate = std::max(1, framesPerSecond);
    // Whole hundredths of a second, never under 2: 15 frames a second gives 6.67, rounded to 7,
    // and 100 gives 1, raised to 2.
    return std::max(2, int(std::lround(100.0 / rate)));
}

QSize outputSize(QSize storedSize, const QTransform& display, int maxSide)
{
    const QRectF shown = display.mapRect(QRectF(QPointF(0, 0), QSizeF(storedSize)));
    const double width = std::abs(shown.width());
    const double height = std::abs(shown.height());
    const double longer = std::max(width, height);
    const double limit = std::max(1, maxSide);
    // The limit applies to the longer side and never enlarges: with 480, 1920 × 1080 becomes 480 ×
    // 270 and 1080 × 1920 becomes 270 × 480.
    const double scale = longer > 0 ? std::min(1.0, limit / longer) : 1.0;
    return QSize(std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale))));
}

void encode(const QString& source, const QString& destination, int framesPerSecond, int maxWidth,
    const Progress& onProgress, std::stop_token stop, std::optional<QSize> clipSize)
{
    using Code = GIFEncoderError::Code;
    const int rate = std::max(1, framesPerSecond);
    const double frameDelay = 1.0 / rate;

    std::unique_ptr<VideoFrameReader> reader = openReader(source);
    const MediaInfo info = reader->info();
    // The reader hands out frames as the movie is shown.
    // A movie padded beyond the clip's own size is cut back to it.
    const QSize stored = reader->frameSize();
    const QRect shown = clipSize && clipSize->isValid() ? QRect(QPoint(0, 0), stored.boundedTo(*clipSize))
                                                        : QRect(QPoint(0, 0), stored);
    const QSize size = outputSize(shown.size(), QTransform(), maxWidth);
    const double duration = info.duration;

    std::unique_ptr<GifWriter> writer;
    try {
        writer = std::make_unique<GifWriter>(destination, size.width(), size.height(), GifWriter::FrameRate { rate });
    } catch (const MediaError&) {
        throw GIFEncoderError(Code::encodeFailed);
    }

    // Both passes keep the same frames: the first at or after each due time,
    // the due time advancing by the delay from its previous value.
    const auto pass = [&](VideoFrameReader& frames, bool palette) {
        double due = 0.0;
        while (frames.readNext()) {
            throwIfStopped(stop);
            const double t = frames.frameSeconds();
            // The small tolerance absorbs rounding in the summed due time: three steps of 0.1 add
            // up to slightly more than 0.3, and a frame at 0.3 must still count as due.
            if (!(due <= t + 0.000001))
                continue;
            // Advanced before the pixels are fetched, so a frame without pixels uses up its turn.
            // At 10 frames a second, after the frame at 0 the next one kept is the first at or
            // after 0.1.
            due += frameDelay;
            QImage frame;
            try {
                frame = frames.frameImage();
            } catch (const MediaError&) {
                continue; // a frame without pixels is skipped, as in the movie
            }
            if (frame.size() != shown.size())
                frame = frame.copy(shown);
            if (frame.size() != size)
                frame = frame.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (frame.isNull())
                throw GIFEncoderError(Code::encodeFailed);
            try {
                if (palette)
                    writer->addPaletteFrame(frame);
                else
                    writer->addFrame(frame);
            } catch (const MediaError&) {
                throw GIFEncoderError(Code::encodeFailed);
            }
            // The palette pass fills the first half of the progress and the writing pass the
            // second; without a known duration only the final 1.0 is reported.
            if (onProgress && duration > 0)
                onProgress((palette ? 0.0 : 0.5) + 0.5 * std::min(1.0, t / duration));
        }
    };
    pass(*reader, true);
    // The first pass ran the reader to its end, so the second needs a new one.
    reader = openReader(source);
    pass(*reader, false);
    try {
        writer->finish();
    } catch (const MediaError&) {
        throw GIFEncoderError(Code::encodeFailed);
    }
    if (onProgress)
        onProgress(1.0);
}

} // namespace GIFEncoder

} // namespace veilbrook
