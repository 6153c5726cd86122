/*
 * Defines the logging category under which the audit code reports its warnings.
 */
#include "Audit/AuditLogging.h"

namespace veilbrook {
Q_LOGGING_CATEGORY(lcAudit, "com.quorvat.veilbrook.audit")
} // namespace veilbrook
