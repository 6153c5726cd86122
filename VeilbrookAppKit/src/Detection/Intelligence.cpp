/*
 * Defines one function with an empty body; calling it has no effect.
 */
#include "VeilbrookAppKit/Intelligence.h"

namespace veilbrook::Intelligence {

void openSystemSettings()
{
}

} // namespace veilbrook::Intelligence
