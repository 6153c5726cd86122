/*
 * Maps the two audit enums to their raw names and back, with one constant table per enum serving
 * both directions, so the two conversions cannot drift apart.
 */
#include "VeilbrookAppKit/AuditAction.h"
#include "VeilbrookAppKit/AuditMedia.h"

#include <array>
#include <utility>

namespace veilbrook {

namespace {

template <typename E, std::size_t N>
QString nameOf(const std::array<std::pair<E, const char*>, N>& table, E value)
{
    for (const auto& [v, name] : table)
        if (v == value)
            return QString::fromLatin1(name);
    // A value without a row gives a null string.
    return {};
}

template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, const char*>, N>& table, const QString& raw)
{
    // The match is exact and case-sensitive: "copy" gives AuditAction::copy, while "Copy" gives
    // nothing.
    for (const auto& [v, name] : table)
        if (raw == QLatin1String(name))
            return v;
    return std::nullopt;
}

// The length is spelled out, so a new row also needs a larger count. The enumerator is export_
// because export is a C++ keyword; its raw name has no underscore.
constexpr std::array<std::pair<AuditAction, const char*>, 6> kActions{{
    {AuditAction::redact, "redact"},
    {AuditAction::copy, "copy"},
    {AuditAction::export_, "export"},
    {AuditAction::capture, "capture"},
    {AuditAction::record, "record"},
    {AuditAction::cleared, "cleared"},
}};

constexpr std::array<std::pair<AuditMedia, const char*>, 4> kMedia{{
    {AuditMedia::text, "text"},
    {AuditMedia::image, "image"},
    {AuditMedia::video, "video"},
    {AuditMedia::document, "document"},
}};

} // namespace

QString rawValue(AuditAction action) { return nameOf(kActions, action); }
template <>
std::optional<AuditAction> fromRawValue<AuditAction>(const QString& raw)
{
    return valueOf(kActions, raw);
}

QString rawValue(AuditMedia media) { return nameOf(kMedia, media); }
template <>
std::optional<AuditMedia> fromRawValue<AuditMedia>(const QString& raw)
{
    return valueOf(kMedia, raw);
}


} // namespace veilbrook
