/*
 * Rewrites a movie frame by frame: the video is decoded, each frame is shown to a callback that
 * decides its fate, and the result is encoded again as H.264, with the first audio stream copied
 * or transcoded alongside. AudioRoute receives audio packets while the decoder reads on for video.
 * With a kept range it holds them until the first video frame is written, because only that frame
 * fixes the zero point shared by both streams. Both streams must be added before the output
 * begins, and the encoder and audio are finished before it is closed.
 */
#include "Media/FFmpegSupport.h"
#include "Media/FrameDecoder.h"
#include "Media/H264Encoder.h"
#include "VeilbrookPlatform/MovieFiles.h"

#include <climits>
#include <deque>

namespace veilbrook {

using namespace media;

namespace {

// A millionth of a second: float noise when a range end meets a frame time.
constexpr double rangeSlack = 0.000001;
// Audio packets held until the first frame is written fixes where the output
// starts; beyond this the earliest go (they lie before any frame written).
constexpr std::size_t maxHeldAudioPackets = 4096;

// How many output ticks make one source tick: a power of two that brings the
// tick to 1/90000 s or finer, so a frame sharing its time with the one before
// can follow it unnoticed. Exact: every source time keeps its value.
int timeBaseScale(AVRational tb)
{
    // A time base of 1/600 gets the scale 256, making 1/153600, since 128 would only reach
    // 1/76800; 1/90000 stays as it is. The INT_MAX test keeps the scaled denominator within the
    // int of an AVRational.
    int scale = 1;
    while (scale < (1 << 16) && double(tb.den) * scale * 2 <= double(INT_MAX)
        && double(tb.num) / (double(tb.den) * scale) > 1.0 / 90000)
        scale *= 2;
    return scale;
}

void paintBlack(QImage& image, const std::vector<QRect>& boxes)
{
    const QRect bounds = image.rect();
    for (const QRect& box : boxes) {
        const QRect r = box.intersected(bounds);
        for (int y = r.top(); y <= r.bottom() && !r.isEmpty(); ++y) {
            auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
            // QRect's right() and bottom() are the last pixels inside, hence the + 1 here and the
            // <= above: a box 10 wide at x = 5 fills columns 5 to 14.
            std::fill(row + r.left(), row + r.right() + 1, 0xff000000u);
        }
    }
}

// The first audio stream on its way to the output: copied or re-encoded, and
// with a kept range cut to the written stretch and moved with the video.
class AudioRoute {
public:
    AudioRoute(AVStream* input, Output& out, RewriteResult& result)
        : m_input(input)
        , m_out(out)
    {
        if (containerHolds(out.get()->oformat, input->codecpar)) {
            m_copy = out.addStream();
            if (int r = avcodec_parameters_copy(m_copy->codecpar, input->codecpar); r < 0)
                fail(MediaError::Code::writeFailed, "cannot describe the audio stream", r);
            m_copy->codecpar->codec_tag = 0;
            m_copy->time_base = input->time_base;
            result.audioCopied = true;
        } else {
            m_transcoder = std::make_unique<AacTranscoder>(input, out);
            result.audioTranscoded = true;
        }
    }

    // Has to be called before the first packet arrives; without a range, packets pass straight
    // through with their times unchanged.
    void cutTo(const KeptRange& range) { m_range = range; }
    // Whether a packet past the range's end was seen: nothing later is needed.
    bool pastEnd() const { return m_pastEnd; }

    void take(AVPacket* packet)
    {
        if (!m_range) {
            deliver(packet);
            return;
        }
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (pts == AV_NOPTS_VALUE)
            return;
        const AVRational tb = m_input->time_base;
        const double start = mediaSeconds(pts, tb.num, tb.den);
        const double end = mediaSeconds(pts + std::max<std::int64_t>(packet->duration, 0), tb.num, tb.den);
        // Only packets lying wholly inside the range are kept. With an end at 2 s, a packet from
        // 1.99 to 2.01 s is dropped but does not yet set m_pastEnd; the next one, starting at 2.01
        // s, does.
        if (end > m_range->end + rangeSlack) {
            m_pastEnd = m_pastEnd || start >= m_range->end - rangeSlack;
            return;
        }
        if (start < m_range->start - rangeSlack)
            return;
        if (!m_origin) {
            PacketPtr held = makePacket();
            // Takes over the data and leaves the caller's packet blank, so it can be unreferenced
            // and read into again as usual.
            av_packet_move_ref(held.get(), packet);
            m_held.push_back(std::move(held));
            if (m_held.size() > maxHeldAudioPackets)
                m_held.pop_front();
            return;
        }
        deliverMoved(packet);
    }

    // The first written frame's source time: the audio starts there too.
    void startAt(std::int64_t videoPts, AVRational videoTimeBase)
    {
        // Does nothing without a range, and only the first call counts: the zero point must not
        // move once packets have been written against it.
        if (!m_range || m_origin)
            return;
        m_origin = av_rescale_q(videoPts, videoTimeBase, m_input->time_base);
        // Held packets go out in the order they came, ahead of those that take() delivers directly
        // from now on.
        for (PacketPtr& held : m_held)
            deliverMoved(held.get());
        m_held.clear();
    }

    void finish()
    {
        if (m_transcoder)
            m_transcoder->finish();
    }

private:
    void deliverMoved(AVPacket* packet)
    {
        const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        // A packet that starts before the first frame is dropped whole, as a copied packet cannot
        // be cut. With an origin of 48000, a packet at 47500 goes and one at 48524 is written at
        // 524.
        if (pts < *m_origin)
            return;
        packet->pts = packet->pts != AV_NOPTS_VALUE ? packet->pts - *m_origin : AV_NOPTS_VALUE;
        packet->dts = packet->dts != AV_NOPTS_VALUE ? packet->dts - *m_origin : AV_NOPTS_VALUE;
        deliver(packet);
    }

    void deliver(AVPacket* packet)
    {
        if (m_copy) {
            av_packet_rescale_ts(packet, m_input->time_base, m_copy->time_base);
            packet->stream_index = m_copy->index;
            packet->pos = -1;
            m_out.write(packet);
        } else {
            m_transcoder->push(packet);
        }
    }

    AVStream* m_input;
    Output& m_out;
    AVStream* m_copy = nullptr;
    std::unique_ptr<AacTranscoder> m_transcoder;
    std::optional<KeptRange> m_range;
    // In the input audio's time base; empty until the first video frame has been written, and
    // take() holds packets for as long.
    std::optional<std::int64_t> m_origin;
    std::deque<PacketPtr> m_held;
    // Once set it stays set; rewriteMovie() uses it to end its last read loop.
    bool m_pastEnd = false;
};

} // namespace

RewriteResult rewriteMovie(const QString& source, const QString& destination,
    const std::function<RewriteOutput(const RewriteFrame&)>& frame, const RewriteOptions& options)
{
    const std::stop_token stop = options.stop;
    const std::optional<KeptRange> range = options.keptRange;
    // The negated comparison also refuses a range with a NaN end.
    if (range && !(range->end > range->start))
        fail(MediaError::Code::noFramesWritten, "the range is empty");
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

    FrameDecoder decoder(in, info, 0);
    const QTransform turn = info.uprightTurn();
    const bool quarterTurn = turn.m11() == 0;
    const QSize shown = info.displaySize();

    Output out(destination, "mov");
    const AVRational tb = videoIn->time_base;
    const int scale = timeBaseScale(tb);
    H264EncoderSetup setup;
    setup.width = shown.width();
    setup.height = shown.height();
    setup.keepOddSides = true;
    // Output ticks are finer than the source's by a whole factor, so a source time is converted by
    // multiplying, without rounding.
    setup.timeBase = AVRational { tb.num, tb.den * scale };
    if (videoIn->avg_frame_rate.num > 0 && videoIn->avg_frame_rate.den > 0)
        setup.frameRate = videoIn->avg_frame_rate;
    const AVRational aspect = videoIn->codecpar->sample_aspect_ratio;
    // A quarter turn swaps width and height, so the pixel shape is inverted with them: 4:3 becomes
    // 3:4. An unset ratio is passed on untouched, which avoids a zero denominator.
    setup.sampleAspectRatio = quarterTurn && aspect.num > 0 ? AVRational { aspect.den, aspect.num } : aspect;
    setup.colorSpace = videoIn->codecpar->color_space;
    setup.colorPrimaries = videoIn->codecpar->color_primaries;
    setup.colorTransfer = videoIn->codecpar->color_trc;
    setup.settings = options.settings;
    H264Encoder encoder(out, setup);

    RewriteResult result;
    result.size = encoder.storedSize();
    std::unique_ptr<AudioRoute> audio;
    if (audioIn) {
        audio = std::make_unique<AudioRoute>(audioIn, out, result);
        if (range)
            audio->cutTo(*range);
    }
    AVDictionary* muxing = nullptr;
    if (range) {
        // A cut file starts with its first frame: no edit list hides or
        // shifts anything, the encoder's reordering is stored as negative
        // composition offsets instead.
        av_dict_set(&muxing, "movflags", "+negative_cts_offsets", 0);
        av_dict_set(&muxing, "use_editlist", "0", 0);
    }
    try {
        out.begin(&muxing);
    } catch (...) {
        // The dictionary is freed by hand on both paths, since begin() may throw and leave entries
        // in it.
        av_dict_free(&muxing);
        throw;
    }
    av_dict_free(&muxing);

    BgraConverter converter;
    std::optional<std::int64_t> origin;
    std::int64_t previousPts = AV_NOPTS_VALUE;
    std::int64_t lastWritten = AV_NOPTS_VALUE;
    // Handing this to decoder.next() lets video and audio come from a single pass over the file.
    const FrameDecoder::PacketHandler audioPackets = [&](AVPacket* packet) {
        if (audio && packet->stream_index == in.audio)
            audio->take(packet);
    };
    bool reachedEnd = false;
    while (decoder.next(audioPackets)) {
        throwIfStopped(stop);
        const std::int64_t pts = decoder.pts();
        const double seconds = decoder.seconds();
        const bool sharesTime = previousPts != AV_NOPTS_VALUE && pts == previousPts;
        // Updated before any frame is skipped, so sharesTime compares with the frame decoded just
        // before, even if that one lay ahead of the range or was left out.
        previousPts = pts;
        if (range && seconds < range->start - rangeSlack)
            continue;
        if (range && seconds >= range->end - rangeSlack) {
            reachedEnd = true;
            break;
        }
        std::optional<QImage> upright;
        // Converts and turns the frame on first use and keeps the result for this frame; a
        // callback that never asks for the picture costs no conversion.
        const auto image = [&]() -> QImage {
            if (!upright) {
                QImage picture = converter.convert(decoder.frame());
                if (!turn.isIdentity())
                    picture = picture.transformed(turn);
                if (picture.isNull())
                    fail(MediaError::Code::decodeFailed, "no memory for the frame");
                upright = std::move(picture);
            }
            return *upright;
        };
        RewriteOutput output = frame(RewriteFrame { seconds, sharesTime, image });
        // With nothing written yet there is no picture to repeat, so such a request counts as
        // leaving the frame out.
        if (output.kind == RewriteOutput::Kind::leaveOut
            || (output.kind == RewriteOutput::Kind::repeatLast && result.framesWritten == 0))
            continue;

        // Without a range, times keep their distance from zero; with one, the first written frame
        // lands on zero. Until that frame is written, each candidate is measured from its own
        // time.
        const std::int64_t start = origin.value_or(range ? pts : 0);
        std::int64_t when = (pts - start) * scale;
        const bool retimed = lastWritten != AV_NOPTS_VALUE && when <= lastWritten;
        // Output times must strictly increase. With a scale of 256 and an origin of 1200, a frame
        // at 1220 gets 5120; a second frame at 1220 would get the same and is moved to 5121, far
        // less than one source tick.
        if (retimed)
            when = lastWritten + 1;
        bool written = false;
        switch (output.kind) {
        case RewriteOutput::Kind::leaveOut:
            break;
        case RewriteOutput::Kind::repeatLast:
            written = encoder.repeatLast(when);
            break;
        case RewriteOutput::Kind::coverBoxes:
            // The shortcut spares the trip through BGRA and back. It needs an identity turn
            // because the boxes are then in the same coordinates as the stored frame.
            if (turn.isIdentity() && encoder.takesAsIs(decoder.frame())) {
                written = encoder.encodeCovered(decoder.frame(), output.boxes, when);
            } else {
                QImage picture = image();
                // The pixels are shared with the cached picture and any copy the callback kept;
                // the boxes must be painted on a copy of their own.
                picture.detach();
                paintBlack(picture, output.boxes);
                written = encoder.encode(picture, when);
            }
            break;
        case RewriteOutput::Kind::picture:
            written = encoder.encode(output.picture, when);
            break;
        }
        // A frame the encoder refused leaves the origin, the last time and the counts as they
        // were.
        if (!written)
            continue;
        // Fixed only after a successful write, so the audio is lined up with a frame that really
        // is in the output. This also releases the audio held so far.
        if (range && !origin) {
            origin = pts;
            if (audio)
                audio->startAt(pts, tb);
        }
        lastWritten = when;
        ++result.framesWritten;
        result.framesRetimed += retimed ? 1 : 0;
        // Reports the time in the source, not the shifted time in the output.
        if (options.onFrameWritten)
            options.onFrameWritten(seconds);
    }
    // Past the range's end only the audio up to it is still wanted.
    if (reachedEnd && audio) {
        PacketPtr packet = makePacket();
        // Reads the demuxer directly, as no more video has to be decoded; audioPackets ignores the
        // video packets that still turn up. The loop ends at the first audio packet starting at or
        // past the range's end, or with the file.
        while (!audio->pastEnd()) {
            throwIfStopped(stop);
            const int r = av_read_frame(in.format.get(), packet.get());
            if (r == AVERROR_EOF)
                break;
            if (r < 0)
                fail(MediaError::Code::unreadable, "cannot read the video", r);
            audioPackets(packet.get());
            av_packet_unref(packet.get());
        }
    }
    if (result.framesWritten < 1)
        fail(MediaError::Code::noFramesWritten, "no frame was kept");
    // The encoder may still hold frames, and the transcoder samples, so both are finished while
    // the output can take packets.
    encoder.finish();
    if (audio)
        audio->finish();
    // The last point at which a stop request is honoured before the movie is closed.
    throwIfStopped(stop);
    out.finish();
    return result;
}

} // namespace veilbrook
