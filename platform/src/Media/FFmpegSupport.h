#pragma once

// The one place FFmpeg's headers are included (with the Media sources).

#include "VeilbrookPlatform/MediaFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <QString>

#include <memory>
#include <string>

namespace veilbrook::media {

[[noreturn]] void fail(MediaError::Code code, const std::string& step, int averror = 0);
std::string errorText(int averror);

// Silences the libraries' own logging once per process: failures reach the
// caller as MediaError.
void quietLogs();

struct FormatInputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrDeleter {
    void operator()(SwrContext* c) const { swr_free(&c); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

FramePtr makeFrame();
PacketPtr makePacket();

// An opened input with its first video and first audio stream (-1 when none).
struct Input {
    InputPtr format;
    int video = -1;
    int audio = -1;
    AVStream* videoStream() const { return video >= 0 ? format->streams[video] : nullptr; }
    AVStream* audioStream() const { return audio >= 0 ? format->streams[audio] : nullptr; }
};
// Throws MediaError (unreadable).
Input openInput(const QString& path);

// Back to the first packet. Throws MediaError (unreadable) when the file
// cannot be read from its start again.
void rewind(Input& input);

// Nominal rate of a video stream: average, else base rate, else 0.
double nominalFrameRate(const AVStream* stream);
// Throws MediaError (tooLarge) beyond the accepted frame size.
void checkFrameSize(int width, int height);
MediaInfo describe(Input& input);

// A decoder for a stream. Throws MediaError (decodeFailed).
CodecPtr openDecoder(const AVStream* stream, int threads);

// Presentation time of a decoded frame in its stream's time base, or
// AV_NOPTS_VALUE.
std::int64_t framePts(const AVFrame* frame);

// Converts decoded frames to BGRA images, reusing one scaler.
class BgraConverter {
public:
    // Throws MediaError (decodeFailed).
    QImage convert(const AVFrame* frame);

private:
    SwsPtr m_sws;
    int m_width = 0, m_height = 0, m_format = -1;
};

// A file written beside its destination and renamed over it on commit().
// Created exclusively with mode 0600 as ".<name>.<16 hex digits>.part" and
// held under a lock while it lives; removed by the destructor unless
// committed. Before it is made, the leftovers of writers that were killed are
// removed from the folder: files of that pattern, of this user, that no
// writer holds locked.
class TemporaryBeside {
public:
    // Throws MediaError (writeFailed) when the folder refuses a new file.
    explicit TemporaryBeside(const QString& destination);
    ~TemporaryBeside();
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    const std::string& path() const { return m_temp; }
    // fsync, rename over the destination, fsync the folder. Throws MediaError.
    void commit();

private:
    QString m_destination;
    std::string m_temp;
    int m_lock = -1;
    bool m_committed = false;
};

// Removes the abandoned files of TemporaryBeside in a folder (see there).
void sweepAbandonedTemporaries(const QString& folder);

// An output file being muxed into a TemporaryBeside.
class Output {
public:
    // Throws MediaError.
    Output(const QString& destination, const char* formatName);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    AVFormatContext* get() const { return m_format; }
    AVStream* addStream();
    // Opens the file and writes the header. Throws MediaError.
    void begin(AVDictionary** options = nullptr);
    // Interleaved write; takes the packet's contents. Throws MediaError.
    void write(AVPacket* packet);
    // Writes the trailer, closes and renames. Throws MediaError.
    void finish();

private:
    TemporaryBeside m_file;
    AVFormatContext* m_format = nullptr;
    bool m_open = false;
    bool m_started = false;
};

// Re-encodes one audio stream as AAC into an output stream, packets written in
// the order they come.
class AacTranscoder {
public:
    // Adds the output stream. Throws MediaError.
    AacTranscoder(const AVStream* input, Output& output);
    ~AacTranscoder();
    int outputIndex() const { return m_stream->index; }
    // Decodes, resamples and encodes; writes what is ready. Throws MediaError.
    void push(const AVPacket* packet);
    void finish();

private:
    void encodeAvailable(bool flush);
    void writeEncoded(AVFrame* frame);

    Output& m_output;
    AVStream* m_stream = nullptr;
    AVRational m_inputTimeBase;
    CodecPtr m_decoder;
    CodecPtr m_encoder;
    SwrPtr m_resampler;
    FifoPtr m_fifo;
    FramePtr m_decoded;
    PacketPtr m_packet;
    std::int64_t m_nextPts = AV_NOPTS_VALUE;
};

// Whether a container can hold a stream of that kind as it is: the muxer is
// asked to write a header for it (into nothing), since its table of codecs
// alone does not tell (Opus in a QuickTime movie passes it, then fails).
bool containerHolds(const AVOutputFormat* format, const AVCodecParameters* stream);

// Copies the display matrix of one stream to another.
void copyDisplayMatrix(const AVStream* from, AVStream* to);

} // namespace veilbrook::media
