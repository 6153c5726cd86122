#include "VeilbrookPlatform/MediaFile.h"

#include "Media/FFmpegSupport.h"

#include <sched.h>

namespace veilbrook {

double mediaSeconds(std::int64_t pts, int timeBaseNum, int timeBaseDen)
{
    if (timeBaseDen == 0)
        return 0;
    return double(pts) * timeBaseNum / timeBaseDen;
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
    return std::max(1, CPU_COUNT(&set));
}

} // namespace veilbrook
