/*
 * Converts hot key actions to and from text through one shared table, so a name written by one
 * direction is understood by the other.
 */
#include "VeilbrookAppKit/HotKeyAction.h"

#include <utility>

namespace veilbrook {

namespace {
// These names are the member names of the overrides JSON; after a rename, overrides() would skip
// entries stored under the old one.
constexpr std::array<std::pair<HotKeyAction, const char*>, 6> kNames { {
    { HotKeyAction::redactClipboard, "redactClipboard" },
    { HotKeyAction::captureArea, "captureArea" },
    { HotKeyAction::captureWindow, "captureWindow" },
    { HotKeyAction::captureFullscreen, "captureFullscreen" },
    { HotKeyAction::captureScrolling, "captureScrolling" },
    { HotKeyAction::record, "record" },
} };
} // namespace

QString rawValue(HotKeyAction action)
{
    for (const auto& [value, name] : kNames)
        if (value == action)
            return QString::fromLatin1(name);
    return {};
}

template <> std::optional<HotKeyAction> fromRawValue<HotKeyAction>(const QString& raw)
{
    for (const auto& [value, name] : kNames)
        if (raw == QLatin1String(name))
            return value;
    return std::nullopt;
}

} // namespace veilbrook
