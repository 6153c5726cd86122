/*
 * Hashes a shadow from its three values, with a fixed seed.
 */
#include "VeilbrookAppKit/Shadow.h"

#include <QHash>

namespace veilbrook {

std::size_t Shadow::hash() const
{
    return qHashMulti(0, yOffsetRatio, blurRatio, opacity);
}

} // namespace veilbrook
