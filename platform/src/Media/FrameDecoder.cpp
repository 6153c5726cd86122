/*
 * Turns the packets of one video stream into timed frames, one for each successful next(). It
 * first asks the decoder for a finished frame and calls feed() only when the decoder wants input.
 * feed() then reads on until one video packet has gone in, passing packets of other streams to the
 * handler on the way. At the end of the file it sends a null packet, which makes the decoder give
 * up the frames it held back. Only seekTo() clears the end state again.
 */
#include "Media/FrameDecoder.h"

#include <cmath>

namespace veilbrook::media {

FrameDecoder::FrameDecoder(Input& input, const MediaInfo& info, int threads)
    : m_input(input)
    , m_stream(input.videoStream())
{
    if (!m_stream)
        fail(MediaError::Code::noVideoStream, "the file has no video");
    const AVRational tb = m_stream->time_base;
    // One nominal frame in time base units: 0.04 s at 1/12800 gives 512. At least 1, so that
    // untimed frames still move forward.
    m_step = std::max<std::int64_t>(1, std::llround(info.frameDuration() * tb.den / std::max(1, tb.num)));
    m_decoder = openDecoder(m_stream, threads);
}

bool FrameDecoder::next(const PacketHandler& otherPackets)
{
    m_hasFrame = false;
    if (m_decoderEnded)
        return false;
    for (;;) {
        av_frame_unref(m_frame.get());
        const int r = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (r == 0) {
            std::int64_t pts = framePts(m_frame.get());
            // A frame without any time follows its predecessor by one frame.
            if (pts == AV_NOPTS_VALUE)
                pts = m_pts == AV_NOPTS_VALUE ? 0 : m_pts + m_step;
            m_pts = pts;
            m_seconds = mediaSeconds(pts, m_stream->time_base.num, m_stream->time_base.den);
            m_hasFrame = true;
            return true;
        }
        if (r == AVERROR_EOF) {
            m_decoderEnded = true;
            return false;
        }
        if (r != AVERROR(EAGAIN))
            fail(MediaError::Code::decodeFailed, "cannot decode a video frame", r);
        // A draining decoder gives frames or its end. Without this check a request for more input
        // would keep the loop running.
        if (m_inputEnded)
            fail(MediaError::Code::decodeFailed, "the decoder stopped without its last frames");
        feed(otherPackets);
    }
}

void FrameDecoder::feed(const PacketHandler& otherPackets)
{
    for (;;) {
        const int r = av_read_frame(m_input.format.get(), m_packet.get());
        if (r == AVERROR_EOF) {
            m_inputEnded = true;
            avcodec_send_packet(m_decoder.get(), nullptr);
            return;
        }
        if (r < 0)
            fail(MediaError::Code::unreadable, "cannot read the video", r);
        if (m_packet->stream_index != m_input.video) {
            if (otherPackets)
                otherPackets(m_packet.get());
            av_packet_unref(m_packet.get());
            continue;
        }
        // One untimed packet turns skipping off for good: seekTo() does not set the flag again.
        if (m_packet->pts == AV_NOPTS_VALUE)
            m_everyPacketTimed = false;
        const bool skippable = m_everyPacketTimed
            && mediaSeconds(m_packet->pts, m_stream->time_base.num, m_stream->time_base.den) < m_skipBefore;
        m_decoder->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int s = avcodec_send_packet(m_decoder.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        // A damaged packet is the decoder's to conceal; a refused one is a failure.
        if (s < 0 && s != AVERROR_INVALIDDATA)
            fail(MediaError::Code::decodeFailed, "cannot decode the video", s);
        return;
    }
}

void FrameDecoder::skipUnreferencedBefore(double seconds)
{
    m_skipBefore = seconds;
}

void FrameDecoder::seekTo(std::optional<std::int64_t> timestamp)
{
    if (!timestamp || av_seek_frame(m_input.format.get(), m_input.video, *timestamp, AVSEEK_FLAG_BACKWARD) < 0)
        rewind(m_input);
    // Drops what was buffered before the jump and, after a drain, lets the decoder take packets
    // again.
    avcodec_flush_buffers(m_decoder.get());
    m_inputEnded = false;
    m_decoderEnded = false;
    m_hasFrame = false;
    m_pts = AV_NOPTS_VALUE;
}

} // namespace veilbrook::media
