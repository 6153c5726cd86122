/*
 * Maps the kinds of audited media to their stored words and back. The reverse direction compares
 * against rawValue, so the words stand in one place; a new kind must join both the switch and the
 * list below.
 */
#include "VeilbrookAppKit/AuditMedia.h"

namespace veilbrook {

QString rawValue(AuditMedia media)
{
    switch (media) {
    case AuditMedia::text:
        return QStringLiteral("text");
    case AuditMedia::image:
        return QStringLiteral("image");
    case AuditMedia::video:
        return QStringLiteral("video");
    case AuditMedia::document:
        return QStringLiteral("document");
    }
    return {};
}

template <> std::optional<AuditMedia> fromRawValue<AuditMedia>(const QString& raw)
{
    for (AuditMedia media : { AuditMedia::text, AuditMedia::image, AuditMedia::video, AuditMedia::document })
        if (raw == rawValue(media))
            return media;
    return std::nullopt;
}

} // namespace veilbrook
