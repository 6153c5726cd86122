/*
 * Turns a detection tier into fixed English display text; a value matching neither case yields a
 * null QString.
 */
#include "VeilbrookKit/DetectionTier.h"

namespace veilbrook {

QString displayName(DetectionTier tier)
{
    switch (tier) {
    case DetectionTier::deterministic:
        return QStringLiteral("On-device rules");
    case DetectionTier::foundationModel:
        return QStringLiteral("On-device rules + Apple Intelligence");
    }
    return {};
}

} // namespace veilbrook
