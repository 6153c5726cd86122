#pragma once

#include "VeilbrookKit/RawValue.h"

#include <QString>

#include <array>
#include <cstdint>

namespace veilbrook {

// The six things a global shortcut can start, stored by name. The order is
// fixed: each action's registration number is its index plus one.
enum class HotKeyAction { redactClipboard, captureArea, captureWindow, captureFullscreen, captureScrolling, record };

// Every action, in declaration order.
inline constexpr std::array<HotKeyAction, 6> allHotKeyActions { HotKeyAction::redactClipboard,
    HotKeyAction::captureArea, HotKeyAction::captureWindow, HotKeyAction::captureFullscreen,
    HotKeyAction::captureScrolling, HotKeyAction::record };

// 1 for redactClipboard up to 6 for record.
inline constexpr std::uint32_t registrationNumber(HotKeyAction action)
{
    return static_cast<std::uint32_t>(action) + 1;
}

QString rawValue(HotKeyAction action);
template <> std::optional<HotKeyAction> fromRawValue<HotKeyAction>(const QString& raw);

} // namespace veilbrook
