#include "Media/FFmpegSupport.h"
#include "VeilbrookPlatform/MovieFiles.h"

#include <cstring>

namespace veilbrook {

using namespace media;

namespace {

// The stored size made even for 4:2:0 chroma.
int evenUp(int side)
{
    return side + (side & 1);
}

// Copies a BGRA picture into a frame of even size, repeating its last column
// and row into the padding.
QImage padToEven(const QImage& picture, int width, int height)
{
    if (picture.width() == width && picture.height() == height)
        return picture;
    QImage padded(width, height, QImage::Format_ARGB32_Premultiplied);
    if (padded.isNull())
        fail(MediaError::Code::encodeFailed, "no memory for the frame");
    const int w = picture.width();
    const int h = picture.height();
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const quint32*>(picture.constScanLine(std::min(y, h - 1)));
        auto* to = reinterpret_cast<quint32*>(padded.scanLine(y));
        std::memcpy(to, from, std::size_t(w) * 4);
        for (int x = w; x < width; ++x)
            to[x] = from[w - 1];
    }
    return padded;
}

class VideoEncoder {
public:
    VideoEncoder(const AVStream* input, const MediaInfo& info, Output& output, const H264Settings& settings)
        : m_output(output)
        , m_packet(makePacket())
        , m_frame(makeFrame())
    {
        const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
        if (!x264)
            fail(MediaError::Code::encodeFailed, "no H.264 encoder");
        m_encoder.reset(avcodec_alloc_context3(x264));
        if (!m_encoder)
            throw std::bad_alloc();
        AVCodecContext* enc = m_encoder.get();
        m_storedWidth = info.width;
        m_storedHeight = info.height;
        enc->width = evenUp(info.width);
        enc->height = evenUp(info.height);
        enc->pix_fmt = AV_PIX_FMT_YUV420P;
        // The source's own time base, so every frame keeps its exact time.
        enc->time_base = input->time_base;
        if (input->avg_frame_rate.num > 0 && input->avg_frame_rate.den > 0)
            enc->framerate = input->avg_frame_rate;
        enc->sample_aspect_ratio = input->codecpar->sample_aspect_ratio;
        enc->thread_count = 0;
        if (output.get()->oformat->flags & AVFMT_GLOBALHEADER)
            enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", settings.preset.toLatin1().constData(), 0);
        av_dict_set_int(&options, "crf", settings.crf, 0);
        const int r = avcodec_open2(enc, x264, &options);
        av_dict_free(&options);
        if (r < 0)
            fail(MediaError::Code::encodeFailed, "cannot open the H.264 encoder", r);
        m_stream = output.addStream();
        m_stream->time_base = enc->time_base;
        m_stream->sample_aspect_ratio = enc->sample_aspect_ratio;
        if (int e = avcodec_parameters_from_context(m_stream->codecpar, enc); e < 0)
            fail(MediaError::Code::encodeFailed, "cannot describe the video stream", e);
        copyDisplayMatrix(input, m_stream);

        m_frame->format = enc->pix_fmt;
        m_frame->width = enc->width;
        m_frame->height = enc->height;
        if (av_frame_get_buffer(m_frame.get(), 0) < 0)
            throw std::bad_alloc();
        m_sws.reset(sws_getContext(enc->width, enc->height, AV_PIX_FMT_BGRA, enc->width, enc->height,
            AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_sws)
            fail(MediaError::Code::encodeFailed, "cannot convert frames for the encoder");
    }

    // False when the time does not follow the last one (the frame is left out).
    bool encode(const QImage& picture, std::int64_t pts)
    {
        if (picture.width() != m_storedWidth || picture.height() != m_storedHeight)
            fail(MediaError::Code::encodeFailed, "a frame of another size");
        if (m_lastPts != AV_NOPTS_VALUE && pts <= m_lastPts)
            return false;
        const QImage bgra = picture.format() == QImage::Format_ARGB32_Premultiplied
                || picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
            ? picture
            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const QImage even = padToEven(bgra, m_frame->width, m_frame->height);
        if (av_frame_make_writable(m_frame.get()) < 0)
            throw std::bad_alloc();
        const uint8_t* planes[4] = { even.constBits(), nullptr, nullptr, nullptr };
        const int strides[4] = { int(even.bytesPerLine()), 0, 0, 0 };
        sws_scale(m_sws.get(), planes, strides, 0, even.height(), m_frame->data, m_frame->linesize);
        m_frame->pts = pts;
        m_lastPts = pts;
        send(m_frame.get());
        return true;
    }

    void finish() { send(nullptr); }

private:
    void send(const AVFrame* frame)
    {
        if (int r = avcodec_send_frame(m_encoder.get(), frame); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot encode a frame", r);
        for (;;) {
            const int r = avcodec_receive_packet(m_encoder.get(), m_packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                fail(MediaError::Code::encodeFailed, "cannot encode a frame", r);
            av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            m_output.write(m_packet.get());
        }
    }

    Output& m_output;
    CodecPtr m_encoder;
    AVStream* m_stream = nullptr;
    PacketPtr m_packet;
    FramePtr m_frame;
    SwsPtr m_sws;
    int m_storedWidth = 0;
    int m_storedHeight = 0;
    std::int64_t m_lastPts = AV_NOPTS_VALUE;
};

} // namespace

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
    VideoEncoder encoder(videoIn, info, out, settings);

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
