#pragma once

#include "VeilbrookAppKit/AuditEntry.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veilbrook {

// The texts of one row of the audit list. Pure functions over the entry's
// stored texts, so entries with names unknown to this version still show.
namespace AuditPresentation {

QString actionLabel(const QString& action);
QString subjectLabel(const AuditEntry& entry);
QString summaryLine(const AuditEntry& entry, std::int64_t total);
std::optional<QString> breakdown(const AuditEntry& entry);
QString tooltip(const AuditEntry& entry);

// The suggested name of the exported log: "veilbrook-audit.json" when there are
// no entries, else "veilbrook-audit_<earliest>_to_<latest>.json" with both
// times in UTC as 2025-01-31T142530Z.
QString auditFileName(const std::vector<AuditEntry>& entries);

} // namespace AuditPresentation
} // namespace veilbrook
