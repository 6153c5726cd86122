#include "VeilbrookPlatform/VideoFrameReader.h"

#include "Media/FFmpegSupport.h"

#include <cmath>

namespace veilbrook {

using namespace media;

struct VideoFrameReader::Impl {
    Input input;
    MediaInfo info;
    CodecPtr decoder;
    PacketPtr packet = makePacket();
    FramePtr frame = makeFrame();
    BgraConverter converter;
    bool hasFrame = false;
    bool inputEnded = false; // the demuxer is drained and the decoder flushed
    bool decoderEnded = false;
    double seconds = 0;
    std::int64_t lastPts = AV_NOPTS_VALUE;

    AVStream* stream() const { return input.videoStream(); }

    // The next frame out of the decoder, feeding it packets as it asks.
    bool decodeNext()
    {
        hasFrame = false;
        for (;;) {
            av_frame_unref(frame.get());
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == 0) {
                std::int64_t pts = framePts(frame.get());
                if (pts == AV_NOPTS_VALUE) {
                    // A frame without any time follows its predecessor by one frame.
                    const AVRational tb = stream()->time_base;
                    const std::int64_t step
                        = std::max<std::int64_t>(1, std::llround(info.frameDuration() * tb.den / std::max(1, tb.num)));
                    pts = lastPts == AV_NOPTS_VALUE ? 0 : lastPts + step;
                }
                lastPts = pts;
                seconds = mediaSeconds(pts, stream()->time_base.num, stream()->time_base.den);
                hasFrame = true;
                return true;
            }
            if (r == AVERROR_EOF) {
                decoderEnded = true;
                return false;
            }
            if (r != AVERROR(EAGAIN))
                fail(MediaError::Code::decodeFailed, "cannot decode a video frame", r);
            if (inputEnded)
                fail(MediaError::Code::decodeFailed, "the decoder stopped without its last frames");
            feed();
        }
    }

    void feed()
    {
        for (;;) {
            const int r = av_read_frame(input.format.get(), packet.get());
            if (r == AVERROR_EOF) {
                inputEnded = true;
                avcodec_send_packet(decoder.get(), nullptr);
                return;
            }
            if (r < 0)
                fail(MediaError::Code::unreadable, "cannot read the video", r);
            if (packet->stream_index != input.video) {
                av_packet_unref(packet.get());
                continue;
            }
            const int s = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is the decoder's to conceal; a refused one is a failure.
            if (s < 0 && s != AVERROR_INVALIDDATA)
                fail(MediaError::Code::decodeFailed, "cannot decode the video", s);
            return;
        }
    }

    // To the key frame at or before `timestamp`, or to the start.
    void seekTo(std::optional<std::int64_t> timestamp)
    {
        if (!timestamp || av_seek_frame(input.format.get(), input.video, *timestamp, AVSEEK_FLAG_BACKWARD) < 0)
            rewind(input);
        avcodec_flush_buffers(decoder.get());
        inputEnded = false;
        decoderEnded = false;
        hasFrame = false;
        lastPts = AV_NOPTS_VALUE;
    }
};

VideoFrameReader::VideoFrameReader(const QString& path, int decodeThreads)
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
    d->decoder = openDecoder(d->stream(), decodeThreads);
}

VideoFrameReader::~VideoFrameReader() = default;

const MediaInfo& VideoFrameReader::info() const
{
    return d->info;
}

bool VideoFrameReader::readNext()
{
    if (d->decoderEnded)
        return false;
    return d->decodeNext();
}

double VideoFrameReader::frameSeconds() const
{
    return d->seconds;
}

QImage VideoFrameReader::frameImage()
{
    if (!d->hasFrame)
        fail(MediaError::Code::decodeFailed, "no current frame");
    return d->converter.convert(d->frame.get());
}

std::optional<QImage> VideoFrameReader::frameAt(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double tolerance = d->info.frameDuration() / 5;
    const AVRational tb = d->stream()->time_base;
    auto toStream = [&](double s) { return std::llround(s * tb.den / double(std::max(1, tb.num))); };

    // Reading on from the current frame beats seeking when the asked time is
    // just ahead: the gap repair asks for nearby times in order.
    const bool ahead = d->hasFrame && d->seconds < seconds - tolerance && seconds - d->seconds < 1.0;
    if (!ahead)
        d->seekTo(toStream(seconds - 3 * d->info.frameDuration()));
    bool fromStart = false;
    bool firstAfterSeek = !ahead;
    for (;;) {
        if (!d->decodeNext())
            return std::nullopt;
        const double s = d->seconds;
        if (std::abs(s - seconds) < tolerance)
            return d->converter.convert(d->frame.get());
        if (s > seconds) {
            // A seek that landed past the asked frame (a key frame stamped
            // late): try once more from the very start.
            if (firstAfterSeek && !fromStart) {
                fromStart = true;
                d->seekTo(std::nullopt);
                continue;
            }
            return std::nullopt;
        }
        firstAfterSeek = false;
    }
}

} // namespace veilbrook
