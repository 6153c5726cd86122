/*
 * Defines the logging categories once; other sources use the header's declarations.
 */
#include "Core/Logging.h"

namespace veilbrook {

Q_LOGGING_CATEGORY(lcNames, "com.quorvat.veilbrook.names")
Q_LOGGING_CATEGORY(lcImage, "com.quorvat.veilbrook.image")

} // namespace veilbrook
