/*
 * Moves the packets of a movie into a new container without decoding the video. Both remuxMovie()
 * and trimMovie() first let mapStreams() decide what becomes of each input stream, then begin the
 * output and loop over the packets, sending each to its copied stream or its AAC transcoder. The
 * transcoders are finished before the output is closed. trimMovie() additionally seeks, drops
 * packets outside the range and shifts times so that the range's start becomes zero.
 */
#include "Media/FFmpegSupport.h"
#include "VeilbrookPlatform/MovieFiles.h"

#include <cmath>
#include <map>

namespace veilbrook {

using namespace media;

namespace {

// How each input stream reaches the output: copied to a stream, re-encoded,
// or left out.
struct StreamMap {
    // Both maps are keyed by the input stream's index, and an index stands in at most one of them;
    // a stream in neither is left out.
    std::map<int, AVStream*> copied;
    std::map<int, std::unique_ptr<AacTranscoder>> transcoded;
};

// Video streams (not cover pictures) and audio streams; with `firstOnly`
// only the first video stream and the audio streams.
StreamMap mapStreams(const Input& in, Output& out)
{
    StreamMap map;
    AVFormatContext* fmt = in.format.get();
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        AVStream* s = fmt->streams[i];
        const bool video = s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && int(i) == in.video;
        const bool audio = s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
        if (!video && !audio) {
            // Tells the demuxer to drop this stream's packets, so the read loops are not handed
            // them.
            s->discard = AVDISCARD_ALL;
            continue;
        }
        if (containerHolds(out.get()->oformat, s->codecpar)) {
            AVStream* o = out.addStream();
            if (int r = avcodec_parameters_copy(o->codecpar, s->codecpar); r < 0)
                fail(MediaError::Code::writeFailed, "cannot describe a stream", r);
            // The tag belongs to the source's container and may be invalid in this one; zero lets
            // the muxer pick its own.
            o->codecpar->codec_tag = 0;
            // Only a wish: the muxer may settle on another time base when the header is written,
            // which is why copyPacket() rescales every packet.
            o->time_base = s->time_base;
            o->sample_aspect_ratio = s->sample_aspect_ratio;
            if (video)
                copyDisplayMatrix(s, o);
            map.copied[int(i)] = o;
        } else if (audio) {
            map.transcoded[int(i)] = std::make_unique<AacTranscoder>(s, out);
        } else {
            fail(MediaError::Code::unsupported, "the container cannot hold the video's codec");
        }
    }
    return map;
}

void copyPacket(AVPacket* packet, const AVStream* from, AVStream* to, Output& out)
{
    av_packet_rescale_ts(packet, from->time_base, to->time_base);
    packet->stream_index = to->index;
    // The byte position refers to the source file; -1 marks it as unknown.
    packet->pos = -1;
    out.write(packet);
}

std::int64_t toStreamTime(double seconds, AVRational tb)
{
    // Rounds to the nearest tick: 1.5 s in a time base of 1/600 gives 900.
    return std::llround(seconds * tb.den / double(std::max(1, tb.num)));
}

} // namespace

void remuxMovie(const QString& source, const QString& destination, MovieContainer container, std::stop_token stop)
{
    Input in = openInput(source);
    if (in.video < 0)
        fail(MediaError::Code::noVideoStream, "the file has no video");
    Output out(destination, container == MovieContainer::mpeg4 ? "mp4" : "mov");
    StreamMap map = mapStreams(in, out);
    out.begin();
    const AVStream* video = in.videoStream();
    const AVRational rate
        = video->avg_frame_rate.num > 0 && video->avg_frame_rate.den > 0 ? video->avg_frame_rate : video->r_frame_rate;
    // One frame's length in the video's own ticks: 30 fps at 1/600 gives 20. Zero means the rate
    // is unknown, and lengths are then left as read.
    const std::int64_t frameTicks
        = rate.num > 0 && rate.den > 0 ? av_rescale_q(1, av_inv_q(rate), video->time_base) : 0;
    PacketPtr packet = makePacket();
    for (;;) {
        throwIfStopped(stop);
        const int r = av_read_frame(in.format.get(), packet.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            fail(MediaError::Code::unreadable, "cannot read the movie", r);
        const int index = packet->stream_index;
        // A frame read without a length lasts one frame: the MP4 takes its
        // last sample's length from the packet, and a last frame of no length
        // is not shown.
        if (index == in.video && packet->duration <= 0 && frameTicks > 0)
            packet->duration = frameTicks;
        if (auto c = map.copied.find(index); c != map.copied.end())
            copyPacket(packet.get(), in.format->streams[index], c->second, out);
        else if (auto t = map.transcoded.find(index); t != map.transcoded.end())
            t->second->push(packet.get());
        av_packet_unref(packet.get());
    }
    for (auto& [index, transcoder] : map.transcoded)
        transcoder->finish();
    out.finish();
}

void trimMovie(const QString& source, const QString& destination, double start, double end, std::stop_token stop)
{
    // Written as a negation so that a NaN at either end is refused too.
    if (!(end > start))
        fail(MediaError::Code::noFramesWritten, "the range is empty");
    Input in = openInput(source);
    if (in.video < 0)
        fail(MediaError::Code::noVideoStream, "the file has no video");
    Output out(destination, "mov");
    StreamMap map = mapStreams(in, out);
    out.begin();

    AVFormatContext* fmt = in.format.get();
    const AVStream* video = in.videoStream();
    // From the key frame at or before the start; the frames before the start
    // get negative times, which the movie's edit list skips.
    if (av_seek_frame(fmt, in.video, toStreamTime(start, video->time_base), AVSEEK_FLAG_BACKWARD) < 0)
        rewind(in);

    std::map<int, bool> finished;
    bool keyFrameSeen = false;
    int videoPackets = 0;
    PacketPtr packet = makePacket();
    for (;;) {
        throwIfStopped(stop);
        const int r = av_read_frame(fmt, packet.get());
        if (r == AVERROR_EOF)
            break;
        if (r < 0)
            fail(MediaError::Code::unreadable, "cannot read the movie", r);
        const int index = packet->stream_index;
        const AVStream* s = fmt->streams[index];
        // Streams tick at different rates, so the range is converted anew for the stream each
        // packet belongs to.
        const std::int64_t startTs = toStreamTime(start, s->time_base);
        const std::int64_t endTs = toStreamTime(end, s->time_base);
        // Either time stands in for the other when one is missing; both stay AV_NOPTS_VALUE only
        // when the packet has neither.
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        bool keep = false;
        if (index == in.video) {
            // Video packets ahead of the first key frame depend on pictures that were not read, so
            // they are dropped.
            keyFrameSeen = keyFrameSeen || (packet->flags & AV_PKT_FLAG_KEY);
            // The end is judged by decode time, the order in which packets arrive; with reordered
            // frames the presentation time jumps back and forth and could end the stream too
            // early.
            if (dts != AV_NOPTS_VALUE && dts >= endTs)
                finished[index] = true;
            else
                keep = keyFrameSeen && pts != AV_NOPTS_VALUE;
        } else if (pts != AV_NOPTS_VALUE) {
            // Audio is kept as soon as part of it reaches past the start: with a start of 1 s, a
            // packet at 0.99 s lasting 0.02 s stays and is written at -0.01 s.
            if (pts >= endTs)
                finished[index] = true;
            else
                keep = pts + std::max<std::int64_t>(packet->duration, 0) > startTs;
        }
        if (keep) {
            packet->pts = pts - startTs;
            packet->dts = dts - startTs;
            if (auto c = map.copied.find(index); c != map.copied.end()) {
                videoPackets += index == in.video;
                copyPacket(packet.get(), s, c->second, out);
            } else if (auto t = map.transcoded.find(index); t != map.transcoded.end()) {
                t->second->push(packet.get());
            }
        }
        av_packet_unref(packet.get());
        // Stops early once every mapped stream has passed the end. A stream that runs out sooner
        // never gets an entry, and reading then goes on to the end of the file.
        if (finished.size() == map.copied.size() + map.transcoded.size())
            break;
    }
    if (videoPackets == 0)
        fail(MediaError::Code::noFramesWritten, "no frame lies in the range");
    for (auto& [index, transcoder] : map.transcoded)
        transcoder->finish();
    out.finish();
}

} // namespace veilbrook
