#include "Media/FFmpegSupport.h"
#include "Media/H264Encoder.h"
#include "VeilbrookPlatform/MovieFiles.h"

namespace veilbrook {

using namespace media;

RewriteResult rewriteMovie(const QString& source, const QString& destination,
    const std::function<std::optional<QImage>(const RewriteFrame&)>& frame, const H264Settings& settings,
    const std::function<void(double)>& onFrameWritten, std::stop_token stop)
{
    Input in = openInput(source);
    const MediaInfo info = describe(in);
    if (!info.hasVideo)
        fail(MediaError::Code::noVideoStream, "the file has no video");
    checkFrameSize(info.width, info.height);
    AVStream* videoIn = in.videoStream();
    AVStream* audioIn = in.audioStream();
    for (unsigned i = 0; i < in.format->nb_streams; ++i)
        if (int(i) != in.video && int(i) != in.audio)
            in.format->streams[i]->discard = AVDISCARD_ALL;

    CodecPtr decoder = openDecoder(videoIn, 0);
    Output out(destination, "mov");
    H264EncoderSetup setup;
    setup.width = info.width;
    setup.height = info.height;
    // The source's own time base, so every frame keeps its exact time.
    setup.timeBase = videoIn->time_base;
    if (videoIn->avg_frame_rate.num > 0 && videoIn->avg_frame_rate.den > 0)
        setup.frameRate = videoIn->avg_frame_rate;
    setup.sampleAspectRatio = videoIn->codecpar->sample_aspect_ratio;
    setup.settings = settings;
    H264Encoder encoder(out, setup);
    copyDisplayMatrix(videoIn, encoder.stream());

    RewriteResult result;
    AVStream* audioOut = nullptr;
    std::unique_ptr<AacTranscoder> transcoder;
    if (audioIn) {
        if (containerHolds(out.get()->oformat, audioIn->codecpar)) {
            audioOut = out.addStream();
            if (int r = avcodec_parameters_copy(audioOut->codecpar, audioIn->codecpar); r < 0)
                fail(MediaError::Code::writeFailed, "cannot describe the audio stream", r);
            audioOut->codecpar->codec_tag = 0;
            audioOut->time_base = audioIn->time_base;
            result.audioCopied = true;
        } else {
            transcoder = std::make_unique<AacTranscoder>(audioIn, out);
            result.audioTranscoded = true;
        }
    }
    out.begin();

    BgraConverter converter;
    FramePtr decoded = makeFrame();
    const AVRational tb = videoIn->time_base;
    std::int64_t lastPts = AV_NOPTS_VALUE;
    auto drain = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(decoder.get(), decoded.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                fail(MediaError::Code::decodeFailed, "cannot decode a video frame", r);
            throwIfStopped(stop);
            std::int64_t pts = framePts(decoded.get());
            if (pts == AV_NOPTS_VALUE)
                pts = lastPts == AV_NOPTS_VALUE ? 0 : lastPts + 1;
            lastPts = pts;
            const RewriteFrame f { mediaSeconds(pts, tb.num, tb.den),
                [&] { return converter.convert(decoded.get()); } };
            if (std::optional<QImage> picture = frame(f)) {
                if (encoder.encode(*picture, pts)) {
                    ++result.framesWritten;
                    if (onFrameWritten)
                        onFrameWritten(f.seconds);
                }
            }
            av_frame_unref(decoded.get());
        }
    };

    PacketPtr packet = makePacket();
    for (;;) {
        throwIfStopped(stop);
        const int r = av_read_frame(in.format.get(), packet.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            fail(MediaError::Code::unreadable, "cannot read the video", r);
        if (packet->stream_index == in.video) {
            const int s = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (s < 0 && s != AVERROR_INVALIDDATA)
                fail(MediaError::Code::decodeFailed, "cannot decode the video", s);
            drain();
        } else if (packet->stream_index == in.audio && audioOut) {
            av_packet_rescale_ts(packet.get(), audioIn->time_base, audioOut->time_base);
            packet->stream_index = audioOut->index;
            packet->pos = -1;
            out.write(packet.get());
        } else if (packet->stream_index == in.audio && transcoder) {
            transcoder->push(packet.get());
            av_packet_unref(packet.get());
        } else {
            av_packet_unref(packet.get());
        }
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    if (result.framesWritten < 1)
        fail(MediaError::Code::noFramesWritten, "no frame was kept");
    encoder.finish();
    if (transcoder)
        transcoder->finish();
    throwIfStopped(stop);
    out.finish();
    return result;
}

} // namespace veilbrook
