/*
 * Writes an animated GIF in two passes over the pictures, with one palette shared by the whole
 * animation. In the first pass addPaletteFrame() feeds a filter graph that gathers colours. The
 * first addFrame() ends that pass, takes the palette, and opens the mapping graph, the encoder and
 * the output. From then on each picture is mapped to the palette, encoded and muxed, and the
 * palette takes no more frames. finish() drains filters and encoder in that order before the file
 * is completed. Times in both passes come from startOf(), in centiseconds.
 */
#include "VeilbrookPlatform/GifWriter.h"

#include "Media/FFmpegSupport.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>

namespace veilbrook {

using namespace media;

namespace {

struct GraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;

// Creates a filter inside the graph, which owns it: the returned pointer must not be freed and
// ends with the graph. An empty `args` leaves the filter its defaults.
AVFilterContext* addFilter(AVFilterGraph* graph, const char* filter, const char* name, const std::string& args)
{
    AVFilterContext* ctx = nullptr;
    const AVFilter* f = avfilter_get_by_name(filter);
    if (!f)
        fail(MediaError::Code::encodeFailed, std::string("no filter ") + filter);
    if (int r = avfilter_graph_create_filter(&ctx, f, name, args.empty() ? nullptr : args.c_str(), nullptr, graph);
        r < 0)
        fail(MediaError::Code::encodeFailed, std::string("cannot set up the filter ") + filter, r);
    return ctx;
}

// Joins the first output of `from` to input `pad` of `to`. Only the mapping filter needs a second
// pad: pictures come in on 0, the palette on 1.
void link(AVFilterContext* from, AVFilterContext* to, unsigned pad = 0)
{
    if (int r = avfilter_link(from, 0, to, pad); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot link the filters", r);
}

std::string bufferArgs(int width, int height, const char* format)
{
    return "video_size=" + std::to_string(width) + "x" + std::to_string(height) + ":pix_fmt=" + format
        + ":time_base=1/100:pixel_aspect=1/1";
}

} // namespace

struct GifWriter::Impl {
    int width;
    int height;
    // Frame i starts at the whole centisecond nearest i × num / den.
    std::int64_t num;
    std::int64_t den;
    Output out;
    GraphPtr paletteGraph { avfilter_graph_alloc() };
    AVFilterContext* paletteIn = nullptr;
    AVFilterContext* paletteOut = nullptr;
    // Stays empty until startMapping(), because its palette input is described by the size and
    // pixel format of the finished palette.
    GraphPtr mapGraph;
    AVFilterContext* mapIn = nullptr;
    AVFilterContext* mapPaletteIn = nullptr;
    AVFilterContext* mapOut = nullptr;
    CodecPtr encoder;
    AVStream* stream = nullptr;
    FramePtr palette = makeFrame();
    FramePtr mapped = makeFrame();
    PacketPtr packet = makePacket();
    int paletteFrames = 0;
    int written = 0;
    // Packets received from the encoder. Counted apart from `written`, since a frame can still be
    // inside the filters or the encoder.
    int encoded = 0;
    bool started = false;

    Impl(const QString& destination, int w, int h, std::int64_t centisecondsNum, std::int64_t centisecondsDen)
        : width(w)
        , height(h)
        , num(centisecondsNum)
        , den(centisecondsDen)
        , out(destination, "gif")
    {
        if (!paletteGraph)
            throw std::bad_alloc();
        paletteIn = addFilter(paletteGraph.get(), "buffer", "in", bufferArgs(w, h, "bgra"));
        // One palette for the whole animation, made from every frame's colours.
        AVFilterContext* gen = addFilter(paletteGraph.get(), "palettegen", "palette", "stats_mode=full");
        paletteOut = addFilter(paletteGraph.get(), "buffersink", "out", "");
        link(paletteIn, gen);
        link(gen, paletteOut);
        if (int r = avfilter_graph_config(paletteGraph.get(), nullptr); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot set up the palette", r);
    }

    // Rounds to the nearest centisecond in whole numbers by adding half of `den` first. At 30
    // frames a second (100 / 30), frames 0 to 3 start at 0, 3, 7 and 10.
    std::int64_t startOf(std::int64_t frame) const { return (2 * frame * num + den) / (2 * den); }
    // Taken as the difference of two rounded starts, so rounding errors do not add up: at 30
    // frames a second the delays run 3, 4, 3. Both constructors keep num / den at 1 or more, so no
    // delay is 0 and the times given to the filters rise strictly.
    std::int64_t delayOf(std::int64_t frame) const { return startOf(frame + 1) - startOf(frame); }

    FramePtr frameOf(const QImage& image) const
    {
        if (image.width() != width || image.height() != height)
            fail(MediaError::Code::encodeFailed, "a frame of another size");
        // These three formats already hold 32-bit pixels in the layout the row copy below expects;
        // others are converted first.
        const QImage bgra = image.format() == QImage::Format_ARGB32_Premultiplied
                || image.format() == QImage::Format_ARGB32 || image.format() == QImage::Format_RGB32
            ? image
            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        FramePtr frame = makeFrame();
        frame->format = AV_PIX_FMT_BGRA;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            throw std::bad_alloc();
        // Copied row by row, because the frame's line size may include padding that the image's
        // rows do not have.
        for (int y = 0; y < height; ++y) {
            auto* row = reinterpret_cast<quint32*>(frame->data[0] + std::ptrdiff_t(y) * frame->linesize[0]);
            std::memcpy(row, bgra.constScanLine(y), std::size_t(width) * 4);
            // Opaque: the palette keeps no slot for see-through pixels.
            for (int x = 0; x < width; ++x)
                row[x] |= 0xff000000u;
        }
        return frame;
    }

    // Switches from gathering colours to writing pictures. The order matters: the palette must
    // exist before the mapping graph can be described, and the encoder must be open before its
    // parameters are copied to the stream, which has to be there when the header is written.
    void startMapping()
    {
        // A null frame marks the end of the input. The palette filter gives its picture only then,
        // as any later frame could still change the colours.
        if (int r = av_buffersrc_add_frame_flags(paletteIn, nullptr, 0); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot finish the palette", r);
        if (int r = av_buffersink_get_frame(paletteOut, palette.get()); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot make the palette", r);

        mapGraph.reset(avfilter_graph_alloc());
        if (!mapGraph)
            throw std::bad_alloc();
        mapIn = addFilter(mapGraph.get(), "buffer", "in", bufferArgs(width, height, "bgra"));
        mapPaletteIn = addFilter(mapGraph.get(), "buffer", "palette",
            bufferArgs(palette->width, palette->height, av_get_pix_fmt_name(AVPixelFormat(palette->format))));
        AVFilterContext* use = addFilter(mapGraph.get(), "paletteuse", "use", "dither=sierra2_4a");
        mapOut = addFilter(mapGraph.get(), "buffersink", "out", "");
        link(mapIn, use, 0);
        link(mapPaletteIn, use, 1);
        link(use, mapOut);
        if (int r = avfilter_graph_config(mapGraph.get(), nullptr); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot set up the palette mapping", r);
        palette->pts = 0;
        // The flag leaves `palette` with its own reference; with flags 0 the filter source would
        // take the frame over.
        if (int r = av_buffersrc_add_frame_flags(mapPaletteIn, palette.get(), AV_BUFFERSRC_FLAG_KEEP_REF); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot use the palette", r);
        // Ending the palette input tells the mapping filter that no second palette follows, so it
        // uses this one for all pictures and does not wait for more.
        if (int r = av_buffersrc_add_frame_flags(mapPaletteIn, nullptr, 0); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot use the palette", r);

        const AVCodec* gif = avcodec_find_encoder(AV_CODEC_ID_GIF);
        if (!gif)
            fail(MediaError::Code::encodeFailed, "no GIF encoder");
        encoder.reset(avcodec_alloc_context3(gif));
        if (!encoder)
            throw std::bad_alloc();
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = AV_PIX_FMT_PAL8;
        encoder->time_base = AVRational { 1, 100 };
        if (int r = avcodec_open2(encoder.get(), gif, nullptr); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot open the GIF encoder", r);
        stream = out.addStream();
        stream->time_base = encoder->time_base;
        if (int r = avcodec_parameters_from_context(stream->codecpar, encoder.get()); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot describe the GIF", r);
        AVDictionary* options = nullptr;
        av_dict_set(&options, "loop", "0", 0); // repeat forever
        // The last frame's delay is set once the frame count is known.
        av_dict_set_int(&options, "final_delay", delayOf(0), 0);
        out.begin(&options);
        av_dict_free(&options);
        started = true;
    }

    // Passes on whatever the mapping graph has ready. Having nothing yet and having ended both
    // return quietly; only other errors throw.
    void pullMapped()
    {
        for (;;) {
            const int r = av_buffersink_get_frame(mapOut, mapped.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                fail(MediaError::Code::encodeFailed, "cannot map a frame to the palette", r);
            encode(mapped.get());
            // The encoder keeps its own reference if it needs one, so this one is released before
            // the frame is filled again.
            av_frame_unref(mapped.get());
        }
    }

    // Sends one frame, or null to drain the encoder, then writes the packets that are ready.
    void encode(const AVFrame* frame)
    {
        if (int r = avcodec_send_frame(encoder.get(), frame); r < 0)
            fail(MediaError::Code::encodeFailed, "cannot encode a GIF frame", r);
        for (;;) {
            const int r = avcodec_receive_packet(encoder.get(), packet.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r < 0)
                fail(MediaError::Code::encodeFailed, "cannot encode a GIF frame", r);
            // Times are set anew from the packet count, so they do not depend on what the filters
            // and the encoder did to them. This relies on one packet for each picture, in order.
            packet->pts = startOf(encoded);
            packet->dts = packet->pts;
            packet->duration = delayOf(encoded);
            ++encoded;
            // The muxer may have changed the stream's time base while writing the header, so the
            // times are converted from the encoder's.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            out.write(packet.get());
        }
    }
};

GifWriter::GifWriter(const QString& destination, int width, int height, int delayCentiseconds)
{
    quietLogs();
    // GIF stores its sides in 16 bits. Checked before Impl is made, since that already creates the
    // temporary file.
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        fail(MediaError::Code::encodeFailed, "a GIF size out of range");
    d = std::make_unique<Impl>(destination, width, height, std::max(1, delayCentiseconds), 1);
}

// Keeps the rate as a fraction instead of one rounded delay: 25 gives 4 cs for each frame, while
// 30 alternates between 3 and 4. A rate above 50 is written as 50, one below 1 as 1.
GifWriter::GifWriter(const QString& destination, int width, int height, FrameRate rate)
{
    quietLogs();
    if (width < 1 || height < 1 || width > 65535 || height > 65535)
        fail(MediaError::Code::encodeFailed, "a GIF size out of range");
    // Players show delays below 2 cs as 10: at most 50 frames a second.
    d = std::make_unique<Impl>(destination, width, height, 100, std::clamp(rate.framesPerSecond, 1, 50));
}

// Defined here because Impl is complete only in this file. A writer destroyed without finish()
// leaves no file at the destination.
GifWriter::~GifWriter() = default;

void GifWriter::addPaletteFrame(const QImage& frame)
{
    if (d->started)
        fail(MediaError::Code::encodeFailed, "the palette is already made");
    FramePtr f = d->frameOf(frame);
    f->pts = d->startOf(d->paletteFrames++);
    if (int r = av_buffersrc_add_frame_flags(d->paletteIn, f.get(), 0); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot collect the palette", r);
}

// The first call closes the palette, so every addPaletteFrame() has to come before it. At least
// one must have been made, or there would be no colours to map to.
void GifWriter::addFrame(const QImage& frame)
{
    if (!d->started) {
        if (d->paletteFrames == 0)
            fail(MediaError::Code::encodeFailed, "no frame was shown to the palette");
        d->startMapping();
    }
    FramePtr f = d->frameOf(frame);
    f->pts = d->startOf(d->written++);
    if (int r = av_buffersrc_add_frame_flags(d->mapIn, f.get(), 0); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot map a frame to the palette", r);
    d->pullMapped();
}

int GifWriter::framesWritten() const
{
    return d->written;
}

// Without a written frame this throws before the output is touched. Otherwise the mapping graph is
// ended first, since it may still hand pictures to the encoder, and only then is the encoder
// drained.
void GifWriter::finish()
{
    if (!d->started || d->written == 0)
        fail(MediaError::Code::noFramesWritten, "no frame was written");
    if (int r = av_buffersrc_add_frame_flags(d->mapIn, nullptr, 0); r < 0)
        fail(MediaError::Code::encodeFailed, "cannot finish the GIF", r);
    d->pullMapped();
    d->encode(nullptr);
    // Replaces the value given with the header, which was the first frame's delay. With two frames
    // at 30 a second that was 3, but the last frame needs 4. It must be set before the trailer is
    // written.
    av_opt_set_int(d->out.get()->priv_data, "final_delay", d->delayOf(d->written - 1), 0);
    d->out.finish();
}

} // namespace veilbrook
