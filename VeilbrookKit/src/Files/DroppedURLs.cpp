/*
 * Sorts dropped locations into videos, folders and loose files, testing for video first; any
 * folder sets the loose files aside, leaving only their number.
 */
#include "VeilbrookKit/DroppedURLs.h"

#include <algorithm>

namespace veilbrook {

DroppedURLRoute DroppedURLs::route(const QStringList& locations, int limit, const Test& isVideo, const Test& isFolder)
{
    DroppedURLRoute result;
    QStringList loose;
    for (const QString& location : locations) {
        if (isVideo(location))
            result.videos.append(location);
        else if (isFolder(location))
            result.folders.append(location);
        else
            loose.append(location);
    }
    if (!result.folders.isEmpty()) {
        result.looseIgnored = static_cast<int>(loose.size());
        return result;
    }
    // A negative limit counts as zero. With limit 3 and five loose files, `foundCount` is 5 and
    // the first three are kept.
    const int kept = std::max(limit, 0);
    if (loose.size() > kept) {
        result.foundCount = static_cast<int>(loose.size());
        result.files = loose.mid(0, kept);
        return result;
    }
    result.files = loose;
    return result;
}

} // namespace veilbrook
