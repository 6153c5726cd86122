#pragma once

#include "Media/FFmpegSupport.h"

#include <functional>
#include <optional>

namespace veilbrook::media {

// Decodes the video stream of an opened input in presentation order and gives
// every frame its time, the same way for every reader of the file: the
// frame's own presentation time, else its predecessor's plus one nominal frame
// duration (0 for the first). Packets of the other streams that are not
// discarded go to a handler as they are demuxed.
class FrameDecoder {
public:
    // Throws MediaError (decodeFailed) when the stream has no decoder.
    FrameDecoder(Input& input, const MediaInfo& info, int threads);

    using PacketHandler = std::function<void(AVPacket* packet)>;
    // The next frame; false after the last one. `otherPackets` takes the
    // packets of other streams (they are dropped when it is empty). Throws
    // MediaError when the file cannot be read or a frame cannot be decoded.
    bool next(const PacketHandler& otherPackets = {});

    AVFrame* frame() const { return m_frame.get(); }
    bool hasFrame() const { return m_hasFrame; }
    // Time of the current frame in the stream's time base, and in seconds
    // (mediaSeconds).
    std::int64_t pts() const { return m_pts; }
    double seconds() const { return m_seconds; }
    AVRational timeBase() const { return m_stream->time_base; }
    AVCodecContext* codec() const { return m_decoder.get(); }

    // To the key frame at or before `timestamp` (stream time base), or to the
    // start. The time of a frame without its own time then counts from 0.
    void seekTo(std::optional<std::int64_t> timestamp);

    // Frames whose packets are stamped before `seconds` and that no other
    // frame is decoded from are left undecoded from now on: next() does not
    // give them. Once a packet of the stream comes without a time, every
    // frame is decoded again (a frame without a time takes its
    // predecessor's, which a frame left out would change).
    void skipUnreferencedBefore(double seconds);
    double skippingBefore() const { return m_skipBefore; }

private:
    void feed(const PacketHandler& otherPackets);

    Input& m_input;
    AVStream* m_stream;
    std::int64_t m_step;
    CodecPtr m_decoder;
    PacketPtr m_packet = makePacket();
    FramePtr m_frame = makeFrame();
    bool m_hasFrame = false;
    bool m_inputEnded = false;
    bool m_decoderEnded = false;
    std::int64_t m_pts = AV_NOPTS_VALUE;
    double m_seconds = 0;
    double m_skipBefore = -1;
    bool m_everyPacketTimed = true;
};

} // namespace veilbrook::media
