#pragma once

#include "VeilbrookKit/Error.h"

#include <QSize>
#include <QString>
#include <QTransform>

#include <functional>
#include <optional>
#include <stop_token>

namespace veilbrook {

class GIFEncoderError : public Error {
public:
    enum class Code { noVideoTrack, readFailed, encodeFailed };
    explicit GIFEncoderError(Code code);
    Code code() const { return m_code; }
    friend bool operator==(const GIFEncoderError& a, const GIFEncoderError& b) { return a.m_code == b.m_code; }

private:
    Code m_code;
};

// Turns a movie into an endlessly looping animated GIF: frames kept at a fixed
// rate, turned the way the movie is shown, scaled so the longer side fits a
// maximum, each frame starting at the whole centisecond nearest its time (the
// delays alternate where the rate does not divide 100, so the animation keeps
// the clip's length). Does not redact.
namespace GIFEncoder {

using Progress = std::function<void(double fraction)>;

// The nominal delay of a frame: 100 / rate centiseconds rounded to the
// nearest whole one, at least 2 (players show shorter delays as 10). So 12
// frames a second are about 8 cs apart, 24 about 4, 8 about 13.
int delayCentiseconds(int framesPerSecond);

// The output size of a frame of `storedSize` shown through `display`, its
// longer side at most max(1, maxSide), never enlarged, each side at least 1.
QSize outputSize(QSize storedSize, const QTransform& display, int maxSide);

// Blocking. Decodes the source twice (the first pass makes the palette) and
// writes the GIF whole or not at all. Progress runs 0–0.5 over the first pass
// and 0.5–1 over the second. `clipSize`: the size of the clip the movie was
// made from, when the movie's sides were padded to even ones; frames are cut
// back to it. Throws GIFEncoderError, MediaError, Cancelled.
void encode(const QString& source, const QString& destination, int framesPerSecond, int maxWidth,
    const Progress& onProgress = {}, std::stop_token stop = {}, std::optional<QSize> clipSize = std::nullopt);

} // namespace GIFEncoder

} // namespace veilbrook
