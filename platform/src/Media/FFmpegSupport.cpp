/*
 * Wraps the FFmpeg libraries for reading, describing, converting and writing media, turning their
 * error codes into MediaError. An input is opened, described and decoded from; an output collects
 * its streams, writes a header, takes packets and is finished. Output goes to a hidden temporary
 * file in the destination's folder, which is renamed into place only at the end, so a failed run
 * leaves the destination as it was. The AAC transcoder adds its own stream to an output and feeds
 * it packets.
 */
#include "Media/FFmpegSupport.h"

#include "VeilbrookPlatform/AtomicFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

namespace veilbrook::media {

std::string errorText(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return text;
}

// An averror of 0 means that FFmpeg gave no reason, and the message is then the step alone.
void fail(MediaError::Code code, const std::string& step, int averror)
{
    throw MediaError(code, averror ? step + ": " + errorText(averror) : step);
}

void quietLogs()
{
    // The log level is global to the process, so it is set once, whichever thread comes first.
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

FramePtr makeFrame()
{
    FramePtr f(av_frame_alloc());
    if (!f)
        throw std::bad_alloc();
    return f;
}

PacketPtr makePacket()
{
    PacketPtr p(av_packet_alloc());
    if (!p)
        throw std::bad_alloc();
    return p;
}

Input openInput(const QString& path)
{
    quietLogs();
    AVFormatContext* raw = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (int r = avformat_open_input(&raw, name.constData(), nullptr, nullptr); r < 0)
        fail(MediaError::Code::unreadable, "cannot open the media file", r);
    // FFmpeg frees the context itself when opening fails, so ownership is taken only after
    // success. From here on a throw closes the file.
    Input input;
    input.format.reset(raw);
    if (int r = avformat_find_stream_info(raw, nullptr); r < 0)
        fail(MediaError::Code::unreadable, "cannot read the media streams", r);
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        const AVStream* s = raw->streams[i];
        // Cover art is stored as a video stream with a single picture; without this test, a song
        // with a cover would count as a video. The first real video stream and the first audio
        // stream are chosen.
        if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)
            && input.video < 0)
            input.video = int(i);
        if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && input.audio < 0)
            input.audio = int(i);
    }
    return input;
}

// Must be called before packets are read a second time, for instance after a pass over the whole
// file.
void rewind(Input& input)
{
    AVFormatContext* fmt = input.format.get();
    const std::int64_t start = fmt->start_time != AV_NOPTS_VALUE ? fmt->start_time : 0;
    // With stream -1 the times are in AV_TIME_BASE units, as start_time is. The upper bound equals
    // the start, so the seek may land before it but not after it, which would skip the first
    // packets.
    if (avformat_seek_file(fmt, -1, std::numeric_limits<std::int64_t>::min(), start, start, 0) >= 0)
        return;
    // Some formats cannot seek by time; going to byte 0 serves those.
    if (av_seek_frame(fmt, -1, 0, AVSEEK_FLAG_BYTE) >= 0)
        return;
    fail(MediaError::Code::unreadable, "cannot read the file from its start again");
}

// Prefers the average rate and falls back to r_frame_rate. 30000/1001 gives about 29.97, while
// 90000/1 is passed over. A result of 0 means that the rate is unknown.
double nominalFrameRate(const AVStream* stream)
{
    for (AVRational r : { stream->avg_frame_rate, stream->r_frame_rate })
        if (r.num > 0 && r.den > 0) {
            const double rate = av_q2d(r);
            // A rate far beyond any real clip is a container's placeholder.
            if (std::isfinite(rate) && rate <= 1000)
                return rate;
        }
    return 0;
}

void checkFrameSize(int width, int height)
{
    if (width < 1 || height < 1)
        fail(MediaError::Code::decodeFailed, "the video has no frame size");
    // The product is computed in 64 bits so that huge sides cannot overflow it. Both limits are
    // needed, since a frame can be within the side limit and still have too many pixels.
    if (width > maxFrameSide || height > maxFrameSide || std::int64_t(width) * height > maxFramePixels)
        fail(MediaError::Code::tooLarge, "the video's frames are larger than 8192 × 4320 pixels");
}

namespace {

// The end of the last video packet, for containers that state no duration:
// its presentation time (else its decoding time) plus its duration; for a
// stream without any time, the sum of the packets' durations.
double durationFromPackets(Input& input)
{
    AVFormatContext* fmt = input.format.get();
    const AVStream* stream = input.videoStream();
    std::int64_t end = AV_NOPTS_VALUE;
    std::int64_t summed = 0;
    PacketPtr packet = makePacket();
    while (av_read_frame(fmt, packet.get()) >= 0) {
        if (packet->stream_index == input.video) {
            const std::int64_t length = std::max<std::int64_t>(packet->duration, 0);
            const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            // Packets come in decoding order, so the last one read need not end last, and the
            // greatest end is kept. With ticks of 1/1000 s, a packet at 960 lasting 40 ends at
            // 1000, and a later one at 920 does not lower that.
            if (at != AV_NOPTS_VALUE && (end == AV_NOPTS_VALUE || at + length > end))
                end = at + length;
            summed += length;
        }
        av_packet_unref(packet.get());
    }
    // The loop has read to the end of the file; callers expect to read packets from the start
    // afterwards.
    rewind(input);
    if (end == AV_NOPTS_VALUE)
        end = summed;
    return std::max(0.0, mediaSeconds(end, stream->time_base.num, stream->time_base.den));
}

// Turns FFmpeg's counter-clockwise angle into clockwise degrees, rounded to the nearest of 0, 90,
// 180 and 270. An angle of 90 becomes -90, then 270, and stays 270; an angle of 10 becomes 350,
// which rounds to 360 and wraps to 0. A matrix without a usable angle gives NaN and counts as 0.
int normalisedRotation(double counterClockwise)
{
    if (!std::isfinite(counterClockwise))
        return 0;
    int clockwise = int(std::lround(-counterClockwise)) % 360;
    if (clockwise < 0)
        clockwise += 360;
    return (clockwise + 45) / 90 * 90 % 360;
}

} // namespace

// May read through the whole file when no duration is stated, and rewinds it afterwards. Without a
// video stream it returns early, leaving the duration and the other video fields at their
// defaults.
MediaInfo describe(Input& input)
{
    MediaInfo info;
    AVFormatContext* fmt = input.format.get();
    if (const AVStream* a = input.audioStream()) {
        info.hasAudio = true;
        info.audioCodec = QString::fromLatin1(avcodec_get_name(a->codecpar->codec_id));
    }
    for (unsigned i = 0; i < fmt->nb_streams; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++info.audioStreamCount;
    const AVStream* v = input.videoStream();
    if (!v)
        return info;
    info.hasVideo = true;
    // These are the stored dimensions, before the rotation read below is applied.
    info.width = v->codecpar->width;
    info.height = v->codecpar->height;
    info.frameRate = nominalFrameRate(v);
    info.videoCodec = QString::fromLatin1(avcodec_get_name(v->codecpar->codec_id));
    // A duration guessed from the bit rate is no duration: the packets tell.
    const bool guessed = fmt->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE;
    // The container's duration is in AV_TIME_BASE units, so 2500000 is 2.5 seconds; the stream's
    // own is in ticks of its time base.
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0 && !guessed)
        info.duration = double(fmt->duration) / AV_TIME_BASE;
    else if (v->duration != AV_NOPTS_VALUE && v->duration > 0 && !guessed)
        info.duration = mediaSeconds(v->duration, v->time_base.num, v->time_base.den);
    else
        info.duration = durationFromPackets(input);
    if (const auto* m
        = reinterpret_cast<const int32_t*>(av_stream_get_side_data(v, AV_PKT_DATA_DISPLAYMATRIX, nullptr))) {
        // a b u / c d v / x y w, the first four and x, y in 16.16 fixed point.
        auto fixed = [](int32_t value) { return double(value) / 65536.0; };
        // QTransform takes the matrix row by row without its third column, hence the skipped
        // indices 2, 5 and 8. A value of 65536 becomes 1.0.
        info.displayTransform
            = QTransform(fixed(m[0]), fixed(m[1]), fixed(m[3]), fixed(m[4]), fixed(m[6]), fixed(m[7]));
        info.rotation = normalisedRotation(av_display_rotation_get(m));
    }
    return info;
}

CodecPtr openDecoder(const AVStream* stream, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        fail(MediaError::Code::decodeFailed, "no decoder for the stream");
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx)
        throw std::bad_alloc();
    if (int r = avcodec_parameters_to_context(ctx.get(), stream->codecpar); r < 0)
        fail(MediaError::Code::decodeFailed, "cannot set up the decoder", r);
    // Tells the decoder the unit of the packet times, which it cannot learn from the codec
    // parameters.
    ctx->pkt_timebase = stream->time_base;
    // 0 lets FFmpeg choose the number of threads; negative requests are treated the same way.
    ctx->thread_count = std::max(0, threads);
    if (int r = avcodec_open2(ctx.get(), codec, nullptr); r < 0)
        fail(MediaError::Code::decodeFailed, "cannot open the decoder", r);
    return ctx;
}

std::int64_t framePts(const AVFrame* frame)
{
    return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
}

QImage BgraConverter::convert(const AVFrame* frame)
{
    checkFrameSize(frame->width, frame->height);
    // The scaler is costly to set up, so it is kept until the frame's size or format changes. If
    // creation fails, m_sws is left null and the next frame tries again.
    if (!m_sws || frame->width != m_width || frame->height != m_height || frame->format != m_format) {
        // Bicubic, as the ffmpeg tool converts: the same frame gives the same bytes.
        m_sws.reset(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
            frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_sws)
            fail(MediaError::Code::decodeFailed, "cannot convert the frame's pixel format");
        m_width = frame->width;
        m_height = frame->height;
        m_format = frame->format;
    }
    QImage image(frame->width, frame->height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        fail(MediaError::Code::decodeFailed, "no memory for the frame");
    uint8_t* planes[4] = { image.bits(), nullptr, nullptr, nullptr };
    // QImage decides its own line length, so the scaler must use that rather than assume width
    // times 4.
    int strides[4] = { int(image.bytesPerLine()), 0, 0, 0 };
    if (sws_scale(m_sws.get(), frame->data, frame->linesize, 0, frame->height, planes, strides) != frame->height)
        fail(MediaError::Code::decodeFailed, "cannot convert the frame");
    return image;
}

namespace {

bool isTemporaryName(const QString& name)
{
    // Stricter than the wildcard used for listing: ".clip.mp4.00000000000000ff.part" matches,
    // while ".notes.part" belongs to someone else and is left alone. It must stay in step with the
    // names built in TemporaryBeside.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-f]{16}\\.part$"));
    return pattern.match(name).hasMatch();
}

} // namespace

void sweepAbandonedTemporaries(const QString& folder)
{
    const QDir dir(folder);
    const QStringList names = dir.entryList({ QStringLiteral(".*.part") }, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (!isTemporaryName(name))
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        // O_NOFOLLOW refuses symbolic links, and O_NONBLOCK keeps a named pipe with a matching
        // name from blocking the sweep.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st { };
        // A writer that still runs holds its file locked.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

// Creates the file in the destination's own folder so that the later rename stays within one file
// system. Leftovers of earlier runs are swept first.
TemporaryBeside::TemporaryBeside(const QString& destination)
    : m_destination(QFileInfo(destination).absoluteFilePath())
{
    const QFileInfo info(m_destination);
    sweepAbandonedTemporaries(info.absolutePath());
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The number is padded to 16 hexadecimal digits, so 255 becomes 00000000000000ff, as
        // isTemporaryName requires.
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(info.fileName())
                                 .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(info.dir().filePath(name));
        const int fd = ::open(path.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            // Held until the file is committed or removed: a sweep by another
            // writer leaves it alone.
            ::flock(fd, LOCK_EX | LOCK_NB);
            m_lock = fd;
            m_temp = path.toStdString();
            return;
        }
        // Only a name that is already taken is worth another attempt; a missing folder or a
        // refused permission would fail every time.
        if (errno != EEXIST)
            fail(MediaError::Code::writeFailed,
                std::string("cannot create a file beside the destination: ") + std::strerror(errno));
    }
    fail(MediaError::Code::writeFailed, "cannot create a file beside the destination");
}

TemporaryBeside::~TemporaryBeside()
{
    // The file is removed before the lock is released by closing its descriptor.
    if (!m_committed && !m_temp.empty())
        ::unlink(m_temp.c_str());
    if (m_lock >= 0)
        ::close(m_lock);
}

// The data must already have been handed to the system by whoever wrote it. Syncing before the
// rename matters: otherwise a crash could leave the new name pointing at incomplete contents.
void TemporaryBeside::commit()
{
    // A second descriptor serves to sync, because fsync acts on the file, not on who wrote it.
    // Closing it does not drop the lock, since flock belongs to the open made in the constructor.
    const int fd = ::open(m_temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        // Saved at once, as close may overwrite errno.
        const int err = errno;
        if (fd >= 0)
            ::close(fd);
        fail(MediaError::Code::writeFailed, std::string("cannot write the file: ") + std::strerror(err));
    }
    ::close(fd);
    if (::rename(m_temp.c_str(), QFile::encodeName(m_destination).constData()) != 0)
        fail(MediaError::Code::writeFailed, std::string("cannot put the file in place: ") + std::strerror(errno));
    // From here the destructor must not unlink the temporary name, which no longer refers to this
    // file.
    m_committed = true;
    try {
        syncDirectory(QFileInfo(m_destination).absolutePath());
    } catch (const Error&) {
        // The file is in place; a folder that cannot be synced loses nothing now.
    }
}

// If this throws, the destructor of Output does not run, but the one of m_file does and removes
// the temporary file.
Output::Output(const QString& destination, const char* formatName)
    : m_file(destination)
{
    quietLogs();
    if (int r = avformat_alloc_output_context2(&m_format, nullptr, formatName, m_file.path().c_str());
        r < 0 || !m_format)
        fail(MediaError::Code::writeFailed, "cannot set up the output", r);
}

Output::~Output()
{
    // The file is closed here, before m_file is destroyed and, if not committed, deletes it.
    if (m_open)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
}

AVStream* Output::addStream()
{
    AVStream* s = avformat_new_stream(m_format, nullptr);
    if (!s)
        throw std::bad_alloc();
    return s;
}

// All streams must have been added by now, since the header describes them. The muxer may also
// change their time bases here.
void Output::begin(AVDictionary** options)
{
    if (int r = avio_open(&m_format->pb, m_file.path().c_str(), AVIO_FLAG_WRITE); r < 0)
        fail(MediaError::Code::writeFailed, "cannot open the output", r);
    // Set before the header is written, so that a refusal by the container still closes the file.
    m_open = true;
    if (int r = avformat_write_header(m_format, options); r < 0)
        fail(MediaError::Code::unsupported, "the container refuses the streams", r);
    m_started = true;
}

// FFmpeg takes over the packet's contents and leaves it blank, so the caller can reuse it. Packets
// of different streams are buffered and ordered by decoding time.
void Output::write(AVPacket* packet)
{
    if (int r = av_interleaved_write_frame(m_format, packet); r < 0)
        fail(MediaError::Code::writeFailed, "cannot write the output", r);
}

// The order is fixed: the trailer completes the container, closing flushes the buffered bytes, and
// only then is the file synced and renamed. A throw before the commit leaves the temporary file to
// be removed.
void Output::finish()
{
    if (int r = av_write_trailer(m_format); r < 0)
        fail(MediaError::Code::writeFailed, "cannot finish the output", r);
    if (int r = avio_closep(&m_format->pb); r < 0)
        fail(MediaError::Code::writeFailed, "cannot close the output", r);
    m_open = false;
    m_file.commit();
}

namespace {

// A seekable output that keeps nothing.
struct NullSink {
    std::int64_t position = 0;
    std::int64_t size = 0;
};

// Reports every byte as written. The size grows only past the old end: after 100 bytes, seeking to
// 20 and writing 10 moves the position to 30 and leaves the size at 100.
int nullWrite(void* opaque, uint8_t*, int size)
{
    auto* sink = static_cast<NullSink*>(opaque);
    sink->position += size;
    sink->size = std::max(sink->size, sink->position);
    return size;
}

std::int64_t nullSeek(void* opaque, std::int64_t offset, int whence)
{
    auto* sink = static_cast<NullSink*>(opaque);
    // This is a question about the size, not a move, so the position stays.
    if (whence & AVSEEK_SIZE)
        return sink->size;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        sink->position = offset;
        break;
    case SEEK_CUR:
        sink->position += offset;
        break;
    case SEEK_END:
        sink->position = sink->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    return sink->position;
}

} // namespace

// Tries the stream out by writing a real header to a sink that discards it, because a muxer may
// refuse parameters that its codec table lets through. Any failure on the way, even lack of
// memory, counts as no.
bool containerHolds(const AVOutputFormat* format, const AVCodecParameters* stream)
{
    // The query can also answer with a negative code for "not known", which is treated as no.
    if (avformat_query_codec(format, stream->codec_id, FF_COMPLIANCE_NORMAL) != 1)
        return false;
    AVFormatContext* ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, format, nullptr, nullptr) < 0 || !ctx)
        return false;
    NullSink sink;
    constexpr int bufferSize = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    AVIOContext* pb = buffer ? avio_alloc_context(buffer, bufferSize, 1, &sink, nullptr, nullWrite, nullSeek) : nullptr;
    bool holds = false;
    AVStream* s = pb ? avformat_new_stream(ctx, nullptr) : nullptr;
    if (s && avcodec_parameters_copy(s->codecpar, stream) >= 0) {
        // The tag comes from the source container and may be invalid in this one; 0 lets the muxer
        // choose its own.
        s->codecpar->codec_tag = 0;
        s->time_base = AVRational { 1, stream->sample_rate > 0 ? stream->sample_rate : 90000 };
        pb->seekable = AVIO_SEEKABLE_NORMAL;
        ctx->pb = pb;
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        holds = avformat_write_header(ctx, nullptr) >= 0;
        // A trailer may only follow a header that succeeded; it lets the muxer release what the
        // header set up.
        if (holds)
            av_write_trailer(ctx);
    }
    if (pb) {
        // Freed through the context because FFmpeg may have replaced the buffer allocated above.
        // The context does not free it by itself.
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    } else {
        av_free(buffer);
    }
    avformat_free_context(ctx);
    return holds;
}

// Carries the rotation over to a stream whose pixels are copied unturned. The matrix is nine
// 32-bit values, 36 bytes; a missing or shorter one is ignored.
void copyDisplayMatrix(const AVStream* from, AVStream* to)
{
    std::size_t size = 0;
    const uint8_t* data = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return;
    uint8_t* copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(int32_t));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, data, 9 * sizeof(int32_t));
}

// ---- AAC ----

AacTranscoder::AacTranscoder(const AVStream* input, Output& output)
    : m_output(output)
    , m_inputTimeBase(input->time_base)
    , m_decoded(makeFrame())
    , m_packet(makePacket())
{
    m_decoder = openDecoder(input, 1);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        fail(MediaError::Code::encodeFailed, "no AAC encoder");
    m_encoder.reset(avcodec_alloc_context3(aac));
    if (!m_encoder)
        throw std::bad_alloc();
    AVCodecContext* enc = m_encoder.get();
    enc->sample_fmt = AV_SAMPLE_FMT_FLTP;
    int rate = m_decoder->sample_rate > 0 ? m_decoder->sample_rate : 48000;
    // The encoder's own list of rates; anything else is resampled to 48 kHz.
    bool supported = false;
    for (const int* r = aac->supported_samplerates; r && *r; ++r)
        supported = supported || *r == rate;
    // 44100 is in the encoder's list and stays; a rate such as 50000 is not and becomes 48000.
    enc->sample_rate = supported ? rate : 48000;
    // Mono stays mono, and anything above two channels is mixed down to stereo. At 96000 bits per
    // second for each channel, stereo gets 192000.
    const int channels = std::clamp(m_decoder->ch_layout.nb_channels, 1, 2);
    av_channel_layout_default(&enc->ch_layout, channels);
    enc->bit_rate = 96000 * channels;
    // One tick is one sample, so timestamps can be advanced by counting samples.
    enc->time_base = AVRational { 1, enc->sample_rate };
    // Such containers keep the codec's setup data in their header instead of in the packets. The
    // encoder must know this before it is opened.
    if (output.get()->oformat->flags & AVFMT_GLOBALHEADER)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int r = avcodec_open2(enc, aac, nullptr); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot open the AAC encoder", r);
    m_stream = output.addStream();
    m_stream->time_base = enc->time_base;
    if (int r = avcodec_parameters_from_context(m_stream->codecpar, enc); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot describe the AAC stream", r);
    SwrContext* swr = nullptr;
    AVChannelLayout inLayout;
    if (m_decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || m_decoder->ch_layout.nb_channels < 1)
        av_channel_layout_default(&inLayout, std::max(1, m_decoder->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &m_decoder->ch_layout);
    const int r = swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &inLayout,
        m_decoder->sample_fmt, m_decoder->sample_rate > 0 ? m_decoder->sample_rate : enc->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    // Ownership is taken before the checks, so a failure below frees the resampler.
    m_resampler.reset(swr);
    if (r < 0 || !swr || swr_init(swr) < 0)
        fail(MediaError::Code::encodeFailed, "cannot set up the audio resampler", r);
    m_fifo.reset(av_audio_fifo_alloc(enc->sample_fmt, channels, enc->frame_size > 0 ? enc->frame_size : 1024));
    if (!m_fifo)
        throw std::bad_alloc();
}

AacTranscoder::~AacTranscoder() = default;

// Decodes one packet, resamples the frames it yields and encodes as much as fills whole AAC
// frames. A null packet drains the decoder. Each call takes out all frames that are ready, so the
// decoder has room for the next packet.
void AacTranscoder::push(const AVPacket* packet)
{
    if (int r = avcodec_send_packet(m_decoder.get(), packet); r < 0 && r != AVERROR_EOF)
        fail(MediaError::Code::decodeFailed, "cannot decode the audio", r);
    AVCodecContext* enc = m_encoder.get();
    for (;;) {
        const int r = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            fail(MediaError::Code::decodeFailed, "cannot decode the audio", r);
        // Only the first frame's time is used, so the audio keeps its offset against the video;
        // after that the count of samples carries the time. A start at 90000 in ticks of 1/90000 s
        // becomes 48000 at 48 kHz.
        if (m_nextPts == AV_NOPTS_VALUE) {
            const std::int64_t pts = framePts(m_decoded.get());
            m_nextPts = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, m_inputTimeBase, enc->time_base);
        }
        // An upper bound that includes samples the resampler still holds from earlier frames.
        const int capacity = swr_get_out_samples(m_resampler.get(), m_decoded->nb_samples);
        uint8_t** buffers = nullptr;
        if (av_samples_alloc_array_and_samples(
                &buffers, nullptr, enc->ch_layout.nb_channels, std::max(capacity, 1), enc->sample_fmt, 0)
            < 0)
            throw std::bad_alloc();
        const int got = swr_convert(m_resampler.get(), buffers, capacity,
            const_cast<const uint8_t**>(m_decoded->extended_data), m_decoded->nb_samples);
        if (got > 0)
            av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(buffers), got);
        // Both the samples and the pointer array are freed before the result is checked, so that
        // the throw below leaks nothing.
        av_freep(&buffers[0]);
        av_freep(&buffers);
        av_frame_unref(m_decoded.get());
        if (got < 0)
            fail(MediaError::Code::encodeFailed, "cannot resample the audio", got);
        encodeAvailable(false);
    }
}

// Decoded frames rarely have the length the encoder wants, so samples wait in the FIFO. With
// frames of 1024, 2500 samples give two frames and leave 452, which go out only when flush is set.
// A short frame is accepted only as the last one.
void AacTranscoder::encodeAvailable(bool flush)
{
    AVCodecContext* enc = m_encoder.get();
    const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
    while (av_audio_fifo_size(m_fifo.get()) >= frameSize || (flush && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo.get()));
        FramePtr frame = makeFrame();
        frame->nb_samples = n;
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
        av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->data), n);
        frame->pts = m_nextPts;
        m_nextPts += n;
        writeEncoded(frame.get());
    }
}

// Sends one frame and writes out the packets that are ready; the encoder may return none at first.
// A null frame tells it that no more will come and releases the packets it holds back.
void AacTranscoder::writeEncoded(AVFrame* frame)
{
    if (int r = avcodec_send_frame(m_encoder.get(), frame); r < 0 && r != AVERROR_EOF)
        fail(MediaError::Code::encodeFailed, "cannot encode the audio", r);
    for (;;) {
        const int r = avcodec_receive_packet(m_encoder.get(), m_packet.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return;
        if (r < 0)
            fail(MediaError::Code::encodeFailed, "cannot encode the audio", r);
        // The muxer may have replaced the stream's time base when the header was written, so the
        // times are converted to whatever it is now.
        av_packet_rescale_ts(m_packet.get(), m_encoder->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        m_output.write(m_packet.get());
    }
}

// Each step feeds the next: the decoder's last frames go into the FIFO, its remainder goes to the
// encoder, and the encoder is drained last. Call it once, after the last push and before the
// output's own finish, which writes the trailer.
void AacTranscoder::finish()
{
    push(nullptr);
    encodeAvailable(true);
    writeEncoded(nullptr);
}

} // namespace veilbrook::media
