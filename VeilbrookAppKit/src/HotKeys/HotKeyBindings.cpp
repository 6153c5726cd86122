/*
 * Works out which key chord triggers each action by laying the user's stored overrides over
 * built-in defaults. overrides() and encodeOverrides() translate between JSON text and a map in
 * which an action may hold a chord or an explicit nothing; effective() merges that map with the
 * defaults, and actionBound() searches a merged map for conflicts.
 */
#include "VeilbrookAppKit/HotKeyBindings.h"

#include "VeilbrookKit/Json.h"

#include <limits>

namespace veilbrook::HotKeyBindings {

namespace {

constexpr HotKeyModifiers kShiftCommand = HotKeyModifiers::shift() | HotKeyModifiers::command();
constexpr HotKeyModifiers kOptionCommand = HotKeyModifiers::option() | HotKeyModifiers::command();

// An unsigned 32-bit integer, written as an integer (or a float with no fraction).
std::optional<std::uint32_t> unsigned32(const nlohmann::json& value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
        return std::nullopt;
    }
    // The parser keeps non-negative integers as unsigned, so a number from parsed text gets here
    // only with a minus sign, and -1 is refused.
    if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= std::numeric_limits<std::uint32_t>::max())
            return static_cast<std::uint32_t>(number);
        return std::nullopt;
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // The range is tested before the cast because converting an out-of-range double to an
        // unsigned integer is undefined. The cast then exposes fractions: 18.0 gives 18, while
        // 18.5 becomes 18, differs and is refused.
        if (number >= 0 && number <= double(std::numeric_limits<std::uint32_t>::max())
            && number == double(static_cast<std::uint32_t>(number)))
            return static_cast<std::uint32_t>(number);
    }
    return std::nullopt;
}

std::optional<HotKeySpec> decodeSpec(const nlohmann::json& value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto keyCode = value.find("keyCode");
    const auto modifiers = value.find("modifiers");
    if (keyCode == value.end() || modifiers == value.end())
        return std::nullopt;
    const auto code = unsigned32(*keyCode);
    const auto bits = unsigned32(*modifiers);
    if (!code || !bits)
        return std::nullopt;
    return HotKeySpec { *code, HotKeyModifiers { *bits } };
}

} // namespace

const HotKeyBindingMap& defaultsByAction()
{
    // Full screen capture and recording share key code 19; only the option modifier tells them
    // apart.
    static const HotKeyBindingMap defaults {
        { HotKeyAction::redactClipboard, { 15, kOptionCommand } },
        { HotKeyAction::captureArea, { 18, kShiftCommand } },
        { HotKeyAction::captureWindow, { 22, kShiftCommand } },
        { HotKeyAction::captureFullscreen, { 19, kShiftCommand } },
        { HotKeyAction::captureScrolling, { 26, kShiftCommand } },
        { HotKeyAction::record, { 19, HotKeyModifiers::option() | kShiftCommand } },
    };
    return defaults;
}

const std::set<HotKeySpec>& systemReserved()
{
    // Holds three shift-command chords and the print key under eight modifier combinations,
    // including none. Built once, on first use.
    static const std::set<HotKeySpec> reserved = [] {
        std::set<HotKeySpec> specs { { 20, kShiftCommand }, { 21, kShiftCommand }, { 23, kShiftCommand } };
        for (const HotKeyModifiers modifiers : { HotKeyModifiers {}, HotKeyModifiers::shift(),
                 HotKeyModifiers::option(), HotKeyModifiers::command(), kShiftCommand, kOptionCommand,
                 HotKeyModifiers::control(), HotKeyModifiers::control() | HotKeyModifiers::shift() })
            specs.insert({ printKeyCode, modifiers });
        return specs;
    }();
    return reserved;
}

HotKeyOverrideMap overrides(const QString& json)
{
    const QByteArray bytes = json.toUtf8();
    // With exceptions turned off, malformed text yields a discarded value instead of a throw, so
    // it ends as no overrides.
    const auto document = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return {};
    HotKeyOverrideMap result;
    for (const auto& [name, value] : document.items()) {
        // Left empty for a JSON null, which records that the action was switched off.
        std::optional<HotKeySpec> spec;
        if (!value.is_null()) {
            spec = decodeSpec(value);
            // One malformed member spoils the whole stored value.
            if (!spec)
                return {};
        }
        // An unknown name is skipped, but only after its value has decoded, so a malformed value
        // under an unknown name still empties the result.
        if (const auto action = fromRawValue<HotKeyAction>(QString::fromStdString(name)))
            result[*action] = spec;
    }
    return result;
}

QString encodeOverrides(const HotKeyOverrideMap& overrides)
{
    try {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [action, spec] : overrides) {
            const std::string name = rawValue(action).toStdString();
            if (spec)
                object[name] = { { "keyCode", spec->keyCode }, { "modifiers", spec->modifiers.rawValue } };
            else
                object[name] = nullptr;
        }
        return QString::fromUtf8(writeJsonBytes(object, JsonStyle { .pretty = false, .sortedKeys = true }));
    } catch (const std::exception&) {
        return {};
    }
}

// An action missing from the overrides takes its default, one with a chord takes that chord, and
// one stored as null is left out of the result. With {"record": null}, record has no entry and the
// other actions keep their defaults.
HotKeyBindingMap effective(const QString& overridesJson)
{
    const HotKeyOverrideMap changes = overrides(overridesJson);
    HotKeyBindingMap result;
    for (const HotKeyAction action : allHotKeyActions) {
        if (const auto it = changes.find(action); it != changes.end()) {
            if (it->second)
                result[action] = *it->second;
            continue;
        }
        result[action] = defaultsByAction().at(action);
    }
    return result;
}

// Passing the action being rebound as excluding keeps its own current chord from counting as a
// conflict. With no exclusion every binding is compared, and the first match in map order is
// returned.
std::optional<HotKeyAction> actionBound(
    const HotKeySpec& spec, const HotKeyBindingMap& bindings, std::optional<HotKeyAction> excluding)
{
    for (const auto& [action, bound] : bindings)
        if (action != excluding && bound == spec)
            return action;
    return std::nullopt;
}

} // namespace veilbrook::HotKeyBindings
