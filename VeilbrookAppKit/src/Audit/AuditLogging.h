#pragma once

#include <QLoggingCategory>

namespace veilbrook {
// Never logs entries, fingerprints or keys: only what happened to the trail.
Q_DECLARE_LOGGING_CATEGORY(lcAudit)
} // namespace veilbrook
