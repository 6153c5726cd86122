#pragma once

#include "VeilbrookKit/Error.h"
#include "VeilbrookPlatform/MovieFiles.h"

#include <QString>

#include <stop_token>

namespace veilbrook {

class VideoRemuxerError : public Error {
public:
    enum class Code { sessionUnavailable };
    explicit VideoRemuxerError(Code code);
    Code code() const { return m_code; }
    friend bool operator==(const VideoRemuxerError& a, const VideoRemuxerError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

class VideoTrimmerError : public Error {
public:
    enum class Code { exportSessionUnavailable, emptyRange };
    explicit VideoTrimmerError(Code code);
    Code code() const { return m_code; }
    friend bool operator==(const VideoTrimmerError& a, const VideoTrimmerError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// Copies a whole movie into another container without re-encoding its video.
namespace VideoRemuxer {
// Blocking. Writes `destination` whole or not at all; an audio codec the
// container cannot hold is re-encoded as AAC. Throws VideoRemuxerError
// (sessionUnavailable: the container cannot hold the video), MediaError,
// Cancelled.
void remux(const QString& source, const QString& destination, MovieContainer fileType, std::stop_token stop = {});
} // namespace VideoRemuxer

// Copies one time range of a movie into a QuickTime movie without
// re-encoding.
namespace VideoTrimmer {
// The shortest range kept: anything not longer than this is refused.
inline constexpr double minimumLength = 0.01;
// Blocking. The range is clamped to 0 and the movie's duration, then must be
// longer than 0.01 s. Playback of the result begins with the frame presented
// at `start`. Writes `destination` whole or not at all. Throws
// VideoTrimmerError, MediaError, Cancelled.
void trim(const QString& source, const QString& destination, double start, double end, std::stop_token stop = {});
} // namespace VideoTrimmer

} // namespace veilbrook
