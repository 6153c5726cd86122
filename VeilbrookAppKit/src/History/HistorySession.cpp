/*
 * Derives an entry's kind from its fields: pages outrank isImage, which outranks videoFilename.
 */
#include "VeilbrookAppKit/HistorySession.h"

namespace veilbrook {

HistorySession::Kind HistorySession::kind() const
{
    if (pages)
        return Kind::document;
    if (!isImage)
        return Kind::text;
    if (videoFilename)
        return Kind::video;
    return Kind::image;
}

} // namespace veilbrook
