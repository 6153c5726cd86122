#pragma once

// Real movies for the tests of the clip's export and copy, made and read back
// with the ffmpeg tools.

#include <QImage>
#include <QRect>
#include <QString>

#include <vector>

namespace veilbrook::test {

// Where the clips of makeBoxClip() show their white box.
inline constexpr QRect clipBox { 40, 40, 80, 60 };

// A dark 320×240 H.264 QuickTime movie at 30 frames a second, `seconds`
// long, with a white box at clipBox in every frame and, unless told
// otherwise, a second white box at `secondBox`. Empty when ffmpeg failed.
QString makeBoxClip(const QString& path, double seconds, QRect secondBox = {});

// Every frame of the first video stream, as the ffmpeg tool decodes it.
std::vector<QImage> decodedFrames(const QString& path);

// The brightest channel value inside `box`, a few pixels in from its edges
// (clear of the encoder's blur at the border).
int brightestInside(const QImage& frame, QRect box);

// The brightest of brightestInside() over every frame; -1 without frames.
int brightestInsideAnyFrame(const QString& path, QRect box);

// ffprobe's container duration in seconds; -1 when it has none.
double probeDuration(const QString& path);
// ffprobe's container name list, e.g. "mov,mp4,m4a,3gp,3g2,mj2" or "gif".
QString probeFormatName(const QString& path);

} // namespace veilbrook::test
