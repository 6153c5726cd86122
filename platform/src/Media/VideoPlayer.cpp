/*
 * Plays the first video stream of a file in step with a wall clock, and also reads still pictures
 * from one at given times. The player's methods only change a small state under a lock and wake
 * one decoding thread, which owns the decoder, picks the frame for the clock or the latest seek,
 * converts it and leaves the picture for the getters. Signals are queued to the player's own
 * thread. Decoding and conversion run outside the lock, so callers don't wait for them. The
 * thumbnail reader uses the same decoder directly on the calling thread.
 */
#include "VeilbrookPlatform/VideoPlayer.h"

#include "Media/FFmpegSupport.h"
#include "VeilbrookPlatform/Parallel.h"

#include <QMetaObject>
#include <QTransform>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace veilbrook {

using namespace media;
using Clock = std::chrono::steady_clock;

namespace {

// Decoding threads of one player: playback of one clip needs only a few.
constexpr int decodeThreads = 2;

// A decoded frame kept with its presentation time.
struct TimedFrame {
    FramePtr frame = makeFrame();
    double seconds = 0;
    bool held = false;

    void take(AVFrame* from, double at)
    {
        // av_frame_move_ref overwrites its destination without releasing it, so the old picture
        // must be unreferenced first. The move leaves `from` blank and ready for the next decode,
        // with no pixels copied.
        av_frame_unref(frame.get());
        av_frame_move_ref(frame.get(), from);
        seconds = at;
        held = true;
    }
    void drop()
    {
        av_frame_unref(frame.get());
        held = false;
    }
};

// Decodes one file's first video stream from wherever it was sought.
struct Decoder {
    Input input;
    MediaInfo info;
    CodecPtr codec;
    PacketPtr packet = makePacket();
    FramePtr decoded = makeFrame();
    bool inputEnded = false;
    std::int64_t lastPts = AV_NOPTS_VALUE;
    double lastSeconds = 0;

    void open(const QString& path)
    {
        input = openInput(path);
        info = describe(input);
        if (!info.hasVideo)
            fail(MediaError::Code::noVideoStream, "the file has no video");
        checkFrameSize(info.width, info.height);
        // Packets of the other streams are dropped while demuxing, which spares reading audio that
        // nobody decodes. feed() still checks the stream index, as discarding is only a request to
        // the demuxer.
        for (unsigned i = 0; i < input.format->nb_streams; ++i)
            if (int(i) != input.video)
                input.format->streams[i]->discard = AVDISCARD_ALL;
        codec = openDecoder(input.videoStream(), decodeThreads);
    }

    // The next decoded frame into `decoded`, its time into `seconds` (from
    // mediaSeconds); false at the end of the stream.
    bool decodeNext(double& seconds)
    {
        const AVStream* stream = input.videoStream();
        for (;;) {
            av_frame_unref(decoded.get());
            // The decoder is drained before it is fed: it may hold several frames from earlier
            // packets, and only EAGAIN says that it needs another one. Feeding only then means
            // that a packet is not refused for want of room.
            const int r = avcodec_receive_frame(codec.get(), decoded.get());
            if (r == 0) {
                std::int64_t pts = framePts(decoded.get());
                if (pts == AV_NOPTS_VALUE) {
                    // A frame without any time follows its predecessor by one frame.
                    const AVRational tb = stream->time_base;
                    // One frame's length in stream ticks: 0.04 s at a time base of 1/90000 gives
                    // 3600. The lower bound of 1 keeps made-up times rising even when the frame
                    // duration rounds to nothing.
                    const std::int64_t step
                        = std::max<std::int64_t>(1, std::llround(info.frameDuration() * tb.den / std::max(1, tb.num)));
                    pts = lastPts == AV_NOPTS_VALUE ? 0 : lastPts + step;
                }
                lastPts = pts;
                seconds = mediaSeconds(pts, stream->time_base.num, stream->time_base.den);
                lastSeconds = seconds;
                return true;
            }
            if (r == AVERROR_EOF)
                return false;
            if (r != AVERROR(EAGAIN))
                fail(MediaError::Code::decodeFailed, "cannot decode a video frame", r);
            // Once the closing null packet has been sent, no more input may follow until seek()
            // flushes the decoder.
            if (inputEnded)
                return false;
            feed();
        }
    }

    // Sends the decoder exactly one packet of the video stream, skipping others, or the end mark
    // when the file runs out.
    void feed()
    {
        for (;;) {
            const int r = av_read_frame(input.format.get(), packet.get());
            if (r == AVERROR_EOF) {
                inputEnded = true;
                // The null packet starts draining: frames held back for reordering still come out,
                // and then avcodec_receive_frame reports AVERROR_EOF.
                avcodec_send_packet(codec.get(), nullptr);
                return;
            }
            if (r < 0)
                fail(MediaError::Code::unreadable, "cannot read the video", r);
            if (packet->stream_index != input.video) {
                av_packet_unref(packet.get());
                continue;
            }
            const int s = avcodec_send_packet(codec.get(), packet.get());
            // The decoder keeps its own reference to the data, so ours is released before the
            // result is looked at and does not leak when fail() throws.
            av_packet_unref(packet.get());
            // A damaged packet is the decoder's to conceal; a refused one is a failure.
            if (s < 0 && s != AVERROR_INVALIDDATA)
                fail(MediaError::Code::decodeFailed, "cannot decode the video", s);
            return;
        }
    }

    // To the key frame at or before `seconds`, or to the start.
    void seek(std::optional<double> seconds)
    {
        const AVRational tb = input.videoStream()->time_base;
        bool sought = false;
        if (seconds) {
            // Seconds become ticks of the stream's time base: 2 s at 1/90000 is tick 180000.
            const std::int64_t ts = std::llround(*seconds * tb.den / double(std::max(1, tb.num)));
            sought = av_seek_frame(input.format.get(), input.video, ts, AVSEEK_FLAG_BACKWARD) >= 0;
        }
        if (!sought)
            rewind(input);
        // Without the flush, frames from before the seek would still come out, and a decoder
        // already drained to its end would take no new packets.
        avcodec_flush_buffers(codec.get());
        inputEnded = false;
        lastPts = AV_NOPTS_VALUE;
    }

    // The picture as displayed: the display matrix applied.
    QImage displayed(QImage stored) const
    {
        // Most clips need no turning, and returning early spares them a pass over the pixels.
        if (info.displayTransform.isIdentity())
            return stored;
        return stored.transformed(info.displayTransform);
    }
};

} // namespace

// State shared by the player's methods and the decoding thread. `owner` and `path` are set before
// the thread starts and not changed afterwards; the fields from `stop` to `failure` are read and
// written under `lock`.
struct VideoPlayer::Shared {
    VideoPlayer* owner = nullptr;
    QString path;

    mutable std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool playing = false;
    // Holds only the latest request: a new seek overwrites one not yet taken, so a dragged slider
    // does not queue up work.
    std::optional<double> seekTarget;
    // The clock: media time `anchorMedia` at wall time `anchorWall`.
    double anchorMedia = 0;
    Clock::time_point anchorWall = Clock::now();
    double duration = 0;
    // The last frame of the stream was decoded; its end bounds the clock
    // when the file states no duration.
    bool streamEnded = false;
    double streamEnd = 0;
    QImage frame;
    std::optional<double> frameTime;
    std::optional<QString> failure;

    WorkerThreads thread;

    // Touched only by the decoding thread.
    Decoder decoder;
    BgraConverter converter;

    // The caller must hold `lock`. Paused, the clock stands at the anchor; playing, it adds the
    // wall time since. Anchored at 4.0 and played for 2.5 s it reads 6.5, or 6.0 if the duration
    // is 6.0.
    double clockLocked() const
    {
        double at = anchorMedia;
        if (playing)
            at += std::chrono::duration<double>(Clock::now() - anchorWall).count();
        double limit = std::numeric_limits<double>::infinity();
        if (duration > 0)
            limit = duration;
        else if (streamEnded)
            limit = streamEnd;
        return std::max(0.0, std::min(at, limit));
    }

    // Body of the decoding thread. An exception must not leave it, as that would end the program;
    // it is kept as text for failure(), and the thread then finishes, so no later frame appears.
    void run()
    {
        try {
            open();
            loop();
        } catch (const std::exception& e) {
            {
                std::lock_guard guard(lock);
                failure = QString::fromUtf8(e.what());
            }
            QMetaObject::invokeMethod(
                owner, [player = owner] { emit player->failed(); }, Qt::QueuedConnection);
        }
    }

    void open()
    {
        decoder.open(path);
        // The file is opened before the lock is taken, so that a slow disk doesn't hold up the
        // getters.
        std::lock_guard guard(lock);
        duration = decoder.info.duration;
    }

    bool stopping()
    {
        std::lock_guard guard(lock);
        return stop;
    }
    // Also true on stop, so that a long decode towards a target does not hold up the destructor.
    bool seekWaiting()
    {
        std::lock_guard guard(lock);
        return stop || seekTarget.has_value();
    }

    void seekStream(std::optional<double> seconds)
    {
        decoder.seek(seconds);
        std::lock_guard guard(lock);
        // Lets loop() decode again after the end was reached; while this stays set, playing alone
        // does not wake it.
        streamEnded = false;
    }

    void markEnded(double lastFrame)
    {
        std::lock_guard guard(lock);
        streamEnded = true;
        // The last frame stays up for its own length: stamped 9.96 s at 25 frames a second, it
        // ends the stream at 10.0 s.
        streamEnd = lastFrame + decoder.info.frameDuration();
    }

    void publish(const AVFrame* frame, double seconds)
    {
        QImage image = decoder.displayed(converter.convert(frame));
        {
            std::lock_guard guard(lock);
            this->frame = std::move(image);
            frameTime = seconds;
        }
        // Queued with the owner as context, the signal is emitted in the owner's thread, and Qt
        // discards it if the owner is destroyed first.
        QMetaObject::invokeMethod(
            owner, [player = owner] { emit player->frameChanged(); }, Qt::QueuedConnection);
    }

    // Shows the frame presented at `target`; keeps the one after it in
    // `next` for playback. Gives up early for a newer seek.
    void seekTo(double target, TimedFrame& next)
    {
        next.drop();
        // Key frames before the target by a margin, so that a frame stamped a
        // little late is still reached from before it.
        seekStream(target - 3 * decoder.info.frameDuration());
        TimedFrame shown;
        bool fromStart = false;
        double seconds = 0;
        double last = 0;
        for (;;) {
            if (seekWaiting())
                return;
            if (!decoder.decodeNext(seconds)) {
                markEnded(last);
                break;
            }
            last = seconds;
            // Each frame up to the target replaces the one before, and the first one past it ends
            // the search. At 25 frames a second a target of 0.10 passes 0, 0.04 and 0.08, shows
            // 0.08 and keeps 0.12 in `next`.
            if (seconds <= target) {
                shown.take(decoder.decoded.get(), seconds);
                continue;
            }
            if (!shown.held && !fromStart && target > 0) {
                // The seek landed past the target: read from the very start.
                fromStart = true;
                seekStream(std::nullopt);
                continue;
            }
            // Nothing lies at or before the target even from the start, so the stream's first
            // frame is shown instead. A negative target ends here too.
            if (!shown.held)
                shown.take(decoder.decoded.get(), seconds);
            else
                next.take(decoder.decoded.get(), seconds);
            break;
        }
        if (shown.held)
            publish(shown.frame.get(), shown.seconds);
    }

    void loop()
    {
        TimedFrame next;
        for (;;) {
            std::optional<double> target;
            {
                std::unique_lock guard(lock);
                // Sleeps while paused or past the end. `playing` stays true after the last frame,
                // so without the `streamEnded` test the thread would spin there.
                wake.wait(guard, [&] { return stop || seekTarget || (playing && !streamEnded); });
                if (stop)
                    return;
                target = seekTarget;
                // Taken and cleared under one lock, so that a seek arriving from now on is seen as
                // a new one.
                seekTarget.reset();
            }
            if (target) {
                seekTo(*target, next);
                continue;
            }
            if (!next.held) {
                double seconds = 0;
                if (!decoder.decodeNext(seconds)) {
                    markEnded(decoder.lastSeconds);
                    continue;
                }
                next.take(decoder.decoded.get(), seconds);
            }
            // Wait for the frame's time on the clock; a frame already behind
            // the clock by more than a frame is skipped unseen.
            bool due = false;
            bool late = false;
            {
                std::unique_lock guard(lock);
                // The wall time at which the clock reaches the frame: with the anchor at 2.0 s, a
                // frame stamped 2.04 is due 40 ms after `anchorWall`.
                const auto dueAt = anchorWall
                    + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(next.seconds - anchorMedia));
                wake.wait_until(guard, dueAt, [&] { return stop || seekTarget || !playing; });
                // `next` stays held here: after a pause the same frame is waited for again, while
                // a seek drops it itself.
                if (stop || seekTarget || !playing)
                    continue;
                due = true;
                // At 25 frames a second a frame stamped 1.00 is skipped once the clock passes
                // 1.04, which spares its conversion and lets decoding catch up.
                late = clockLocked() > next.seconds + decoder.info.frameDuration();
            }
            if (due && !late)
                publish(next.frame.get(), next.seconds);
            next.drop();
        }
    }
};

VideoPlayer::VideoPlayer(const QString& path, QObject* parent)
    : QObject(parent)
    , m_path(path)
    , d(std::make_shared<Shared>())
{
    d->owner = this;
    d->path = path;
    // An initial seek to the start shows the first frame without play() being called.
    d->seekTarget = 0.0;
    Shared* shared = d.get();
    d->thread.start(1, [shared] { shared->run(); });
}

VideoPlayer::~VideoPlayer()
{
    {
        std::lock_guard guard(d->lock);
        // Set under the lock so that the thread cannot test its wait condition, miss the change
        // and then sleep through the notification. The join comes before `d` and the QObject part
        // go, since the thread uses both.
        d->stop = true;
    }
    d->wake.notify_all();
    d->thread.join();
}

void VideoPlayer::play()
{
    {
        std::lock_guard guard(d->lock);
        if (d->playing)
            return;
        // The clock must be read before `playing` is set; otherwise the whole time spent paused
        // would count as played.
        d->anchorMedia = d->clockLocked();
        d->anchorWall = Clock::now();
        d->playing = true;
    }
    d->wake.notify_all();
}

void VideoPlayer::pause()
{
    {
        std::lock_guard guard(d->lock);
        if (!d->playing)
            return;
        // Freezes the clock by folding the played time into the anchor, again before `playing`
        // changes, or that time would be lost.
        d->anchorMedia = d->clockLocked();
        d->playing = false;
    }
    d->wake.notify_all();
}

bool VideoPlayer::isPlaying() const
{
    std::lock_guard guard(d->lock);
    return d->playing;
}

void VideoPlayer::seek(double seconds)
{
    // NaN and infinities would spoil the clock and the tick arithmetic, so they mean the start.
    if (!std::isfinite(seconds))
        seconds = 0;
    {
        std::lock_guard guard(d->lock);
        d->seekTarget = seconds;
        // The clock moves at once, before the frame is decoded, so currentTime() already answers
        // with the new position.
        d->anchorMedia = std::max(0.0, seconds);
        d->anchorWall = Clock::now();
    }
    d->wake.notify_all();
}

double VideoPlayer::currentTime() const
{
    std::lock_guard guard(d->lock);
    return d->clockLocked();
}

QImage VideoPlayer::currentFrame() const
{
    std::lock_guard guard(d->lock);
    return d->frame;
}

std::optional<double> VideoPlayer::currentFrameTime() const
{
    std::lock_guard guard(d->lock);
    return d->frameTime;
}

std::optional<QString> VideoPlayer::failure() const
{
    std::lock_guard guard(d->lock);
    return d->failure;
}

} // namespace veilbrook

namespace veilbrook {

// Returns one picture per time, in the same order; a picture stays null where the file won't open,
// the time isn't finite or no frame lies within the tolerance. Each time is sought on its own, so
// they need not be sorted.
std::vector<QImage> readVideoThumbnails(
    const QString& path, const std::vector<double>& times, int maxSide, double tolerance, std::stop_token stop)
{
    std::vector<QImage> pictures(times.size());
    Decoder decoder;
    try {
        decoder.open(path);
    } catch (const MediaError&) {
        return pictures;
    }
    BgraConverter converter;
    for (std::size_t i = 0; i < times.size(); ++i) {
        throwIfStopped(stop);
        const double target = times[i];
        if (!std::isfinite(target))
            continue;
        try {
            decoder.seek(target);
            double seconds = 0;
            while (decoder.decodeNext(seconds)) {
                throwIfStopped(stop);
                // Takes the first frame inside the window. For 5.0 with a tolerance of 0.5, a
                // frame at 4.48 is passed over and one at 4.52 is taken; a first frame beyond 5.5
                // leaves the picture null.
                if (seconds > target + tolerance)
                    break;
                if (seconds >= target - tolerance) {
                    const QImage picture = decoder.displayed(converter.convert(decoder.decoded.get()));
                    // Fits the picture into a square of `maxSide`: 1920 by 1080 with 256 becomes
                    // 256 by 144. Smaller pictures are enlarged.
                    pictures[i] = picture.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
                    break;
                }
            }
        } catch (const MediaError&) {
            // This one is left out; the others may still read.
        }
    }
    return pictures;
}

} // namespace veilbrook
