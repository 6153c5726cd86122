#pragma once

#include "Media/FFmpegSupport.h"
#include "VeilbrookPlatform/MovieFiles.h"

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace veilbrook::media {

struct H264EncoderSetup {
    // Size of the frames handed in; the stored size is made even for 4:2:0
    // chroma by repeating the last column or row, unless odd sides are kept.
    int width = 0;
    int height = 0;
    // A frame with an odd side is stored at its own size in 4:4:4 chroma
    // (4:2:0 cannot hold an odd side); even frames stay 4:2:0.
    bool keepOddSides = false;
    AVRational timeBase { 1, 30 }; // of the times given to encode()
    AVRational frameRate { 0, 1 }; // nominal rate; 0/1 when unknown
    AVRational sampleAspectRatio { 0, 1 };
    H264Settings settings;
    QString tune; // x264 tune ("zerolatency"); empty: none
    // Colour tags of the pictures (a decoded source's, so its own frames
    // handed in keep their meaning); unspecified by default.
    AVColorSpace colorSpace = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries colorPrimaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic colorTransfer = AVCOL_TRC_UNSPECIFIED;
};

// libx264 in yuv420p (yuv444p for odd sides kept) into one new stream of an
// output, frames given as 32-bit BGRA pictures with strictly increasing times.
class H264Encoder {
public:
    // Adds the stream. Throws MediaError (encodeFailed).
    H264Encoder(Output& output, const H264EncoderSetup& setup);

    AVStream* stream() const { return m_stream; }

    // False when the time does not follow the last one (the frame is left
    // out). Throws MediaError for a frame of another size or a failed encode.
    bool encode(const QImage& picture, std::int64_t pts);
    // The size of the pictures stored in the stream.
    QSize storedSize() const;
    // Whether a decoded frame can be handed in as it is: 8-bit 4:2:0 in
    // limited range, of the encoder's own size, to a 4:2:0 stream.
    bool takesAsIs(const AVFrame* frame) const;
    // Encodes the pixels of a decoded frame that takesAsIs() accepts, first
    // painting the rectangles (whole pixels of the frame, clipped to it)
    // opaque black; nothing else of the frame (its side data) goes along.
    // Same answer and failures as encode().
    bool encodeCovered(const AVFrame* frame, const std::vector<QRect>& blackBoxes, std::int64_t pts);
    // The last encoded picture again at a later time; false when none was
    // encoded or the time does not follow.
    bool repeatLast(std::int64_t pts);
    // Drains the encoder. Throws MediaError.
    void finish();

private:
    void send(const AVFrame* frame);

    Output& m_output;
    CodecPtr m_encoder;
    AVStream* m_stream = nullptr;
    PacketPtr m_packet;
    FramePtr m_frame;
    SwsPtr m_sws;
    int m_storedWidth = 0;
    int m_storedHeight = 0;
    std::int64_t m_lastPts = AV_NOPTS_VALUE;
    bool m_hasPicture = false;
};

} // namespace veilbrook::media
