/*
 * Hands a movie to remuxMovie for another container, or a checked time range of it to trimMovie,
 * and turns selected MediaError codes into the error types defined here; other failures pass
 * through unchanged.
 */
#include "VeilbrookAppKit/VideoRemuxer.h"

#include <cmath>

namespace veilbrook {

VideoRemuxerError::VideoRemuxerError(Code)
    : Error("the movie cannot be copied into that container")
    , m_code(Code::sessionUnavailable)
{
}

VideoTrimmerError::VideoTrimmerError(Code code)
    : Error(code == Code::emptyRange ? "the range is empty" : "the movie cannot be copied")
    , m_code(code)
{
}

namespace VideoRemuxer {

void remux(const QString& source, const QString& destination, MovieContainer fileType, std::stop_token stop)
{
    try {
        remuxMovie(source, destination, fileType, stop);
    } catch (const MediaError& e) {
        if (e.code() == MediaError::Code::unsupported || e.code() == MediaError::Code::noVideoStream)
            throw VideoRemuxerError(VideoRemuxerError::Code::sessionUnavailable);
        throw;
    }
}

} // namespace VideoRemuxer

namespace VideoTrimmer {

void trim(const QString& source, const QString& destination, double start, double end, std::stop_token stop)
{
    using Code = VideoTrimmerError::Code;
    const double duration = probeMedia(source).duration;
    const double from = start >= 0 ? start : 0; // also for a start that is not a number
    // With a 10-second clip, start -2 and end 15 become 0 to 10. An end that is not a number stays
    // so and fails the next check.
    const double to = duration < end ? duration : end;
    // Negated so that a NaN length is refused too, as is one of exactly minimumLength.
    if (!(to - from > minimumLength))
        throw VideoTrimmerError(Code::emptyRange);
    try {
        trimMovie(source, destination, from, to, stop);
    } catch (const MediaError& e) {
        if (e.code() == MediaError::Code::unsupported || e.code() == MediaError::Code::noVideoStream)
            throw VideoTrimmerError(Code::exportSessionUnavailable);
        // A range long enough to pass the check above can still yield no frames; callers see the
        // same emptyRange.
        if (e.code() == MediaError::Code::noFramesWritten)
            throw VideoTrimmerError(Code::emptyRange);
        throw;
    }
}

} // namespace VideoTrimmer

} // namespace veilbrook
