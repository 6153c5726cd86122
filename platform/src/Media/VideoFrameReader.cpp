#include "VeilbrookPlatform/VideoFrameReader.h"

#include "Media/FFmpegSupport.h"
#include "Media/FrameDecoder.h"

#include <algorithm>
#include <cmath>

namespace veilbrook {

using namespace media;

struct VideoFrameReader::Impl {
    Input input;
    MediaInfo info;
    FrameOrientation orientation = FrameOrientation::displayed;
    QTransform turn; // identity when frames are handed out as stored
    std::optional<FrameDecoder> decoder;
    BgraConverter converter;

    QImage convert()
    {
        QImage image = converter.convert(decoder->frame());
        if (turn.isIdentity())
            return image;
        image = image.transformed(turn);
        if (image.isNull())
            fail(MediaError::Code::decodeFailed, "no memory for the frame");
        return image;
    }
};

VideoFrameReader::VideoFrameReader(const QString& path, int decodeThreads, FrameOrientation orientation)
    : d(std::make_unique<Impl>())
{
    d->input = openInput(path);
    d->info = describe(d->input);
    if (!d->info.hasVideo)
        fail(MediaError::Code::noVideoStream, "the file has no video");
    checkFrameSize(d->info.width, d->info.height);
    // Only the video stream's packets are needed.
    for (unsigned i = 0; i < d->input.format->nb_streams; ++i)
        if (int(i) != d->input.video)
            d->input.format->streams[i]->discard = AVDISCARD_ALL;
    d->orientation = orientation;
    if (orientation == FrameOrientation::displayed)
        d->turn = d->info.uprightTurn();
    d->decoder.emplace(d->input, d->info, decodeThreads);
}

VideoFrameReader::~VideoFrameReader() = default;

const MediaInfo& VideoFrameReader::info() const
{
    return d->info;
}

FrameOrientation VideoFrameReader::orientation() const
{
    return d->orientation;
}

QSize VideoFrameReader::frameSize() const
{
    return d->orientation == FrameOrientation::displayed ? d->info.displaySize() : QSize(d->info.width, d->info.height);
}

bool VideoFrameReader::readNext()
{
    return d->decoder->next();
}

double VideoFrameReader::frameSeconds() const
{
    return d->decoder->seconds();
}

void VideoFrameReader::skipUnreferencedBefore(double seconds)
{
    d->decoder->skipUnreferencedBefore(seconds);
}

QImage VideoFrameReader::frameImage()
{
    if (!d->decoder->hasFrame())
        fail(MediaError::Code::decodeFailed, "no current frame");
    return d->convert();
}

std::optional<QImage> VideoFrameReader::frameAt(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    FrameDecoder& decoder = *d->decoder;
    const double tolerance = d->info.frameDuration() / 5;
    const AVRational tb = decoder.timeBase();
    auto toStream = [&](double s) { return std::llround(s * tb.den / double(std::max(1, tb.num))); };

    // Reading on from the current frame beats seeking when the asked time is
    // just ahead: the gap repair asks for nearby times in order.
    const bool ahead
        = decoder.hasFrame() && decoder.seconds() < seconds - tolerance && seconds - decoder.seconds() < 1.0;
    if (!ahead)
        decoder.seekTo(toStream(seconds - 3 * d->info.frameDuration()));
    // Reading on, the frames before the asked one that no other frame is
    // decoded from need not be decoded. (After a seek every frame is: the
    // first one tells whether the seek landed past the asked frame.)
    struct Skipping {
        FrameDecoder& decoder;
        const double before = decoder.skippingBefore();
        ~Skipping() { decoder.skipUnreferencedBefore(before); }
    } skipping { decoder };
    if (ahead)
        decoder.skipUnreferencedBefore(std::max(skipping.before, seconds - tolerance));
    bool fromStart = false;
    bool firstAfterSeek = !ahead;
    for (;;) {
        if (!decoder.next())
            return std::nullopt;
        const double s = decoder.seconds();
        if (std::abs(s - seconds) < tolerance)
            return d->convert();
        if (s > seconds) {
            // A seek that landed past the asked frame (a key frame stamped
            // late): try once more from the very start.
            if (firstAfterSeek && !fromStart) {
                fromStart = true;
                decoder.seekTo(std::nullopt);
                continue;
            }
            return std::nullopt;
        }
        firstAfterSeek = false;
    }
}

} // namespace veilbrook
