/*
 * Turns pictures handed over one by one into an H.264 QuickTime movie while they are still being
 * produced. openLiveMovieWriter() checks the settings and builds the writer, whose constructor
 * sets up the encoder and begins the output, so frames can follow at once. Each append() brings
 * the picture to the fixed frame size and passes it to the encoder with its tick as the time;
 * finish() drains the encoder and closes the output, after which append() throws.
 */
#include "VeilbrookPlatform/LiveMovieWriter.h"

#include "Media/FFmpegSupport.h"
#include "Media/H264Encoder.h"

#include <optional>

namespace veilbrook {

using namespace media;

namespace {

// Ample for any screen; larger requests are refused before anything is allocated.
constexpr int maxFps = 240;

class H264LiveMovieWriter final : public LiveMovieWriter {
public:
    H264LiveMovieWriter(const QString& destination, const Settings& settings)
        : m_size(settings.frameSize)
        , m_output(destination, "mov")
    {
        H264EncoderSetup setup;
        setup.width = m_size.width();
        setup.height = m_size.height();
        // One tick is one frame period: at 30 fps, tick 45 is shown at 1.5 s.
        setup.timeBase = AVRational { 1, settings.fps };
        setup.frameRate = AVRational { settings.fps, 1 };
        setup.sampleAspectRatio = AVRational { 1, 1 };
        setup.settings = settings.h264;
        // No look-ahead: a frame is encoded as it comes, so the queue in front
        // of the writer never waits for frames yet to be grabbed.
        setup.tune = QStringLiteral("zerolatency");
        // The encoder adds its stream to the output on construction, so it has to come before
        // begin().
        m_encoder.emplace(m_output, setup);
        m_output.begin();
    }

    bool append(const QImage& frame, std::int64_t tick) override
    {
        if (m_finished)
            fail(MediaError::Code::encodeFailed, "the movie is finished");
        if (frame.isNull())
            fail(MediaError::Code::encodeFailed, "an empty frame");
        if (frame.size() == m_size)
            return m_encoder->encode(frame, tick);
        // The proportions are not kept: a 1000x500 picture is squeezed to fill a 500x500 movie.
        return m_encoder->encode(frame.scaled(m_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), tick);
    }

    void finish() override
    {
        if (m_finished)
            return;
        // Set before draining, so a second call does nothing even when the first one threw.
        m_finished = true;
        m_encoder->finish();
        m_output.finish();
    }

private:
    QSize m_size;
    Output m_output;
    std::optional<H264Encoder> m_encoder;
    bool m_finished = false;
};

} // namespace

std::unique_ptr<LiveMovieWriter> openLiveMovieWriter(
    const QString& destination, const LiveMovieWriter::Settings& settings)
{
    if (settings.fps < 1 || settings.fps > maxFps)
        throw MediaError(MediaError::Code::unsupported, "a frame rate outside 1 to 240");
    if (settings.frameSize.isEmpty())
        throw MediaError(MediaError::Code::unsupported, "an empty frame size");
    checkFrameSize(settings.frameSize.width(), settings.frameSize.height());
    return std::make_unique<H264LiveMovieWriter>(destination, settings);
}

} // namespace veilbrook
