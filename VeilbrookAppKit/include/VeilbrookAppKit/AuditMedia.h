#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

namespace veilbrook {

// The kind of material an audit entry describes; its stored name is the
// entry's `inputType`.
enum class AuditMedia { text, image, video, document };

QString rawValue(AuditMedia media);
template <> std::optional<AuditMedia> fromRawValue<AuditMedia>(const QString& raw);

} // namespace veilbrook
