/*
 * Maps audit actions to the fixed words stored for them and back through one shared table, so both
 * directions agree. An action outside the table gives an empty string, and a word that differs
 * even in case gives no action.
 */
#include "VeilbrookAppKit/AuditAction.h"

#include <array>
#include <utility>

namespace veilbrook {

namespace {
constexpr std::array<std::pair<AuditAction, const char*>, 6> kActions { {
    { AuditAction::redact, "redact" },
    { AuditAction::copy, "copy" },
    { AuditAction::export_, "export" },
    { AuditAction::capture, "capture" },
    { AuditAction::record, "record" },
    { AuditAction::cleared, "cleared" },
} };
} // namespace

QString rawValue(AuditAction action)
{
    for (const auto& [value, name] : kActions)
        if (value == action)
            return QString::fromLatin1(name);
    return {};
}

template <> std::optional<AuditAction> fromRawValue<AuditAction>(const QString& raw)
{
    for (const auto& [value, name] : kActions)
        if (raw == QLatin1String(name))
            return value;
    return std::nullopt;
}

} // namespace veilbrook
