#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

namespace veilbrook {

// What an audit entry records. Stored by name; entries keep the name as text,
// so an entry with an action unknown to this version still loads and shows.
// `export_` is the case stored as "export" (a reserved word in C++).
enum class AuditAction { redact, copy, export_, capture, record, cleared };

QString rawValue(AuditAction action);
template <> std::optional<AuditAction> fromRawValue<AuditAction>(const QString& raw);

} // namespace veilbrook
