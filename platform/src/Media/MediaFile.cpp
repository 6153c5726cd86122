/*
 * Answers basic questions about a media file and the machine: times in seconds, the turn that
 * brings stored frames upright, the size they then have, and how many processors may be used.
 */
#include "VeilbrookPlatform/MediaFile.h"

#include "Media/FFmpegSupport.h"

#include <sched.h>

#include <cmath>

namespace veilbrook {

double mediaSeconds(std::int64_t pts, int timeBaseNum, int timeBaseDen)
{
    if (timeBaseDen == 0)
        return 0;
    // The product is formed in double, so large times cannot overflow: 45000 ticks of 1/90000 s
    // give 0.5.
    return double(pts) * timeBaseNum / timeBaseDen;
}

QTransform MediaInfo::uprightTurn() const
{
    // Each of the four entries snapped to -1, 0 or 1; a signed permutation is
    // the turn itself, anything else falls back to the stated rotation.
    auto snap = [](double v) { return std::abs(v) < 0.25 ? 0.0 : (v > 0 ? 1.0 : -1.0); };
    const double a = snap(displayTransform.m11()), b = snap(displayTransform.m12());
    const double c = snap(displayTransform.m21()), d = snap(displayTransform.m22());
    const bool permutation = (a != 0 && d != 0 && b == 0 && c == 0) || (a == 0 && d == 0 && b != 0 && c != 0);
    if (permutation)
        return QTransform(a, b, c, d, 0, 0);
    QTransform turn;
    turn.rotate(rotation);
    return turn;
}

QSize MediaInfo::displaySize() const
{
    const QTransform turn = uprightTurn();
    // A zero m11 means a quarter turn, which swaps the sides: 1920x1080 is shown as 1080x1920.
    return turn.m11() == 0 ? QSize(height, width) : QSize(width, height);
}

MediaInfo probeMedia(const QString& path)
{
    media::Input input = media::openInput(path);
    return media::describe(input);
}

int activeProcessorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    // Counts the processors the scheduler allows here, which can be fewer than the machine has.
    return std::max(1, CPU_COUNT(&set));
}

} // namespace veilbrook
