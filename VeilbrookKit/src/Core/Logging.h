#pragma once

// The library's logging categories, named "com.quorvat.veilbrook.<area>" like
// every category of the application. Never log identifiers, text or secrets.

#include <QLoggingCategory>

namespace veilbrook {

Q_DECLARE_LOGGING_CATEGORY(lcNames)
Q_DECLARE_LOGGING_CATEGORY(lcImage)

} // namespace veilbrook
