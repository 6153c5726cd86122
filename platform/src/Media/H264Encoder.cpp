/*
 * Encodes pictures as H.264 into a stream of an Output that the caller owns. One reusable frame
 * carries the pixels: encode() fills it from a QImage, encodeCovered() from a decoded frame with
 * boxes blacked out, and repeatLast() sends it again with a later time. All three go through
 * send(), which writes the packets that are ready. The constructor adds the stream, so it must run
 * before the output's header is written, and that header before the first picture is sent.
 * finish() then drains the encoder but does not complete the file.
 */
#include "Media/H264Encoder.h"

#include <cstring>

namespace veilbrook::media {

namespace {

// The stored size made even for 4:2:0 chroma.
int evenUp(int side)
{
    // 101 becomes 102, 100 stays 100.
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
        // Rows past the end read the last one again. A 101 × 51 picture becomes 102 × 52: column
        // 101 repeats column 100, and row 51 repeats row 50. Copying the edge keeps a dark or
        // bright seam out of the coded picture.
        const auto* from = reinterpret_cast<const quint32*>(picture.constScanLine(std::min(y, h - 1)));
        auto* to = reinterpret_cast<quint32*>(padded.scanLine(y));
        std::memcpy(to, from, std::size_t(w) * 4);
        for (int x = w; x < width; ++x)
            to[x] = from[w - 1];
    }
    return padded;
}

} // namespace

H264Encoder::H264Encoder(Output& output, const H264EncoderSetup& setup)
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
    // The size incoming pictures must have, before any padding; the coded size is in `m_frame`.
    m_storedWidth = setup.width;
    m_storedHeight = setup.height;
    const bool odd = (setup.width & 1) || (setup.height & 1);
    // Full chroma lets the stream crop to a single pixel, so an odd frame
    // keeps its size; every other frame is stored as before.
    const AVPixelFormat format = setup.keepOddSides && odd ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    enc->width = format == AV_PIX_FMT_YUV444P ? setup.width : evenUp(setup.width);
    enc->height = format == AV_PIX_FMT_YUV444P ? setup.height : evenUp(setup.height);
    enc->pix_fmt = format;
    enc->time_base = setup.timeBase;
    if (setup.frameRate.num > 0 && setup.frameRate.den > 0)
        enc->framerate = setup.frameRate;
    enc->sample_aspect_ratio = setup.sampleAspectRatio;
    enc->colorspace = setup.colorSpace;
    enc->color_primaries = setup.colorPrimaries;
    enc->color_trc = setup.colorTransfer;
    enc->color_range = AVCOL_RANGE_MPEG;
    enc->thread_count = 0;
    // Some containers keep the codec's parameter sets in the file header instead of the stream.
    // The flag has to be set before the encoder is opened.
    if (output.get()->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", setup.settings.preset.toLatin1().constData(), 0);
    av_dict_set_int(&options, "crf", setup.settings.crf, 0);
    if (!setup.tune.isEmpty())
        av_dict_set(&options, "tune", setup.tune.toLatin1().constData(), 0);
    const int r = avcodec_open2(enc, x264, &options);
    // Freed before the result is checked, so a failed opening does not leak the options.
    av_dict_free(&options);
    if (r < 0)
        fail(MediaError::Code::encodeFailed, "cannot open the H.264 encoder", r);
    m_stream = output.addStream();
    m_stream->time_base = enc->time_base;
    m_stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    if (setup.frameRate.num > 0 && setup.frameRate.den > 0) {
        m_stream->avg_frame_rate = setup.frameRate;
        m_stream->r_frame_rate = setup.frameRate;
    }
    // Comes after opening, because the parameter sets copied here exist only from then on.
    if (int e = avcodec_parameters_from_context(m_stream->codecpar, enc); e < 0)
        fail(MediaError::Code::encodeFailed, "cannot describe the video stream", e);

    m_frame->format = enc->pix_fmt;
    m_frame->width = enc->width;
    m_frame->height = enc->height;
    if (av_frame_get_buffer(m_frame.get(), 0) < 0)
        throw std::bad_alloc();
    // Source and target have the same size: only the pixel format changes, with chroma reduced
    // when it is 4:2:0.
    m_sws.reset(sws_getContext(enc->width, enc->height, AV_PIX_FMT_BGRA, enc->width, enc->height, enc->pix_fmt,
        SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_sws)
        fail(MediaError::Code::encodeFailed, "cannot convert frames for the encoder");
}

bool H264Encoder::encode(const QImage& picture, std::int64_t pts)
{
    if (picture.width() != m_storedWidth || picture.height() != m_storedHeight)
        fail(MediaError::Code::encodeFailed, "a frame of another size");
    // Times must rise strictly. A picture at or before the last time is dropped and reported by
    // false, not by an exception: after 5, another 5 is refused and 6 is taken.
    if (m_lastPts != AV_NOPTS_VALUE && pts <= m_lastPts)
        return false;
    const QImage bgra = picture.format() == QImage::Format_ARGB32_Premultiplied
            || picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage even = padToEven(bgra, m_frame->width, m_frame->height);
    // The encoder may still hold the buffer of an earlier picture. This gives the frame a buffer
    // of its own in that case, so that new pixels do not overwrite a queued picture.
    if (av_frame_make_writable(m_frame.get()) < 0)
        throw std::bad_alloc();
    const uint8_t* planes[4] = { even.constBits(), nullptr, nullptr, nullptr };
    const int strides[4] = { int(even.bytesPerLine()), 0, 0, 0 };
    sws_scale(m_sws.get(), planes, strides, 0, even.height(), m_frame->data, m_frame->linesize);
    m_frame->pts = pts;
    m_lastPts = pts;
    m_hasPicture = true;
    send(m_frame.get());
    return true;
}

// The coded size with padding: 102 × 52 for 101 × 51 pictures, unless full chroma keeps the odd
// sides.
QSize H264Encoder::storedSize() const
{
    return { m_frame->width, m_frame->height };
}

// True when a decoded frame can be copied plane by plane, without a trip through BGRA. Full-range
// frames are refused because the stream is marked as limited range, and odd sizes because they
// would need padding. A null frame gives false.
bool H264Encoder::takesAsIs(const AVFrame* frame) const
{
    return frame && frame->format == AV_PIX_FMT_YUV420P && m_frame->format == AV_PIX_FMT_YUV420P
        && frame->color_range != AVCOL_RANGE_JPEG && frame->width == m_frame->width && frame->height == m_frame->height
        && frame->width == m_storedWidth && frame->height == m_storedHeight;
}

bool H264Encoder::encodeCovered(const AVFrame* frame, const std::vector<QRect>& blackBoxes, std::int64_t pts)
{
    if (!takesAsIs(frame))
        fail(MediaError::Code::encodeFailed, "a frame the encoder cannot take as it is");
    if (m_lastPts != AV_NOPTS_VALUE && pts <= m_lastPts)
        return false;
    if (av_frame_make_writable(m_frame.get()) < 0)
        throw std::bad_alloc();
    // Copies the pixels only, so the time is still set below.
    if (int r = av_frame_copy(m_frame.get(), frame); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot copy a frame", r);
    const QRect bounds(0, 0, m_frame->width, m_frame->height);
    for (const QRect& box : blackBoxes) {
        // Clipped first, since the fills below write straight into the planes and a box may reach
        // outside the picture.
        const QRect r = box.intersected(bounds);
        if (r.isEmpty())
            continue;
        // Luma 16 over the box; neutral chroma over every 2 × 2 block it
        // touches, so no colour of the text survives at its edge.
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(
                m_frame->data[0] + std::ptrdiff_t(y) * m_frame->linesize[0] + r.left(), 16, std::size_t(r.width()));
        // Both ends are inclusive. A box over columns 3 to 6 gives chroma columns 1 to 3, which
        // cover luma columns 2 to 7.
        const int cx0 = r.left() / 2, cx1 = r.right() / 2, cy0 = r.top() / 2, cy1 = r.bottom() / 2;
        for (int plane = 1; plane <= 2; ++plane)
            for (int y = cy0; y <= cy1; ++y)
                std::memset(m_frame->data[plane] + std::ptrdiff_t(y) * m_frame->linesize[plane] + cx0, 128,
                    std::size_t(cx1 - cx0 + 1));
    }
    m_frame->pts = pts;
    m_lastPts = pts;
    m_hasPicture = true;
    send(m_frame.get());
    return true;
}

// The frame still holds the last picture, boxes included, so only its time changes. False when
// nothing was encoded yet or the time does not rise.
bool H264Encoder::repeatLast(std::int64_t pts)
{
    if (!m_hasPicture || pts <= m_lastPts)
        return false;
    m_frame->pts = pts;
    m_lastPts = pts;
    send(m_frame.get());
    return true;
}

// A null frame starts the drain. The encoder takes no pictures afterwards, and a second call
// throws.
void H264Encoder::finish()
{
    send(nullptr);
}

void H264Encoder::send(const AVFrame* frame)
{
    if (int r = avcodec_send_frame(m_encoder.get(), frame); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot encode a frame", r);
    // The encoder looks ahead, so a picture may give no packet at first and a later one several.
    // The loop empties it each time.
    for (;;) {
        const int r = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            fail(MediaError::Code::encodeFailed, "cannot encode a frame", r);
        // Writing the header may have changed the stream's time base, so packet times are
        // converted from the encoder's.
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        m_output.write(m_packet.get());
    }
}

} // namespace veilbrook::media
